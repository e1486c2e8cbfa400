#pragma once
// The thin HTTP layer: an event-driven server (epoll, a pool of polling threads sized to the
// processors) with one POST route per script under a base path, GET /healthz and GET
// /metrics. Idle and slow connections cost no thread; each address may hold only so many
// connections; a connection that says nothing for the time-out is closed; a body declared
// over the limit is refused with 413 before it is read. Everything else is Service::Handle.
#include <cstddef>
#include <memory>
#include <string>

#include "engine/core/clock.hpp"
#include "server/metrics.hpp"
#include "server/service.hpp"

namespace vorkan::server {

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 8080;              // 0: any free port
  std::string base_path = "/";  // scripts are served at base_path + "manageuser.php", ...
  int threads = 0;              // polling threads; 0: one per processor
  // Every connection costs a file descriptor and at most `connection_memory` bytes.
  int max_connections = 16384;
  // Players behind one address translator share it; an attacker's sockets stop here.
  int max_connections_per_address = 256;
  int timeout_seconds = 15;  // a connection silent this long is closed
  // Buffer for one connection's headers and answer; a body streams through it. The library
  // clears it for every request, so it is kept to what a request needs.
  size_t connection_memory = 16 * 1024;
  int listen_backlog = 4096;
};

// Service seconds (since 2020-01-01T00:00:00Z) of a clock.
int64_t ServiceNow(const engine::Clock& clock);

class HttpServer {
 public:
  // `service` and `clock` outlive the server. `wal_bytes` (optional) reports the store's
  // write-ahead log size for /metrics.
  HttpServer(Service& service, const engine::Clock& clock, HttpOptions options,
             const Store* store = nullptr);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds (throws std::runtime_error when it cannot) and serves on the polling threads.
  void Start();
  // Stops accepting and closes the connections once the requests being handled are
  // answered. Idempotent.
  void Stop();

  int port() const { return port_; }
  // "http://HOST:PORT/BASE/"
  std::string Url() const;
  const HttpMetrics& metrics() const { return metrics_; }

  struct Impl;  // the event loop's callbacks reach the server through it

 private:
  Service& service_;
  const engine::Clock& clock_;
  HttpOptions options_;
  const Store* store_;
  HttpMetrics metrics_;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace vorkan::server
