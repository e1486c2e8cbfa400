#pragma once
// The thin HTTP layer: cpp-httplib on a thread pool, one POST route per script under a base
// path, GET /healthz. Everything else is Service::Handle.
#include <memory>
#include <string>
#include <thread>

#include "engine/core/clock.hpp"
#include "server/service.hpp"

namespace vorkan::server {

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 8080;               // 0: any free port
  std::string base_path = "/";   // scripts are served at base_path + "manageuser.php", ...
  int threads = 256;             // pool size; each keep-alive connection holds one thread
  int keep_alive_seconds = 2;    // an idle connection gives its thread back after this
  size_t max_payload = 1 << 20;  // beyond this httplib answers 413 without reading
};

// Service seconds (since 2020-01-01T00:00:00Z) of a clock.
int64_t ServiceNow(const engine::Clock& clock);

class HttpServer {
 public:
  // `service` and `clock` outlive the server.
  HttpServer(Service& service, const engine::Clock& clock, HttpOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds (throws std::runtime_error when it cannot) and serves on a background thread.
  void Start();
  // Stops accepting; requests in flight finish; returns when the pool is idle. Idempotent.
  void Stop();

  int port() const { return port_; }
  // "http://HOST:PORT/BASE/"
  std::string Url() const;

 private:
  struct Impl;
  Service& service_;
  const engine::Clock& clock_;
  HttpOptions options_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vorkan::server
