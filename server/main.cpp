// vorkan-server: the game service.
//   vorkan-server --listen 127.0.0.1:8080 --db sqlite:PATH | --db postgresql://... [--version N]
//   [--bots N]
// SIGTERM or SIGINT: stop accepting, finish the requests in flight, close the store.
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "engine/core/clock.hpp"
#include "engine/core/log.hpp"
#include "server/content.hpp"
#include "server/data_dir.hpp"
#include "server/http_server.hpp"
#include "server/service.hpp"
#include "server/store.hpp"

namespace elog = vorkan::engine::log;
using namespace vorkan::server;

int main(int argc, char** argv) {
  CLI::App app{"Vorkan game service"};
  std::string listen = "127.0.0.1:8080";
  std::string db;
  int64_t version = 20200408;
  int bots = 10;
  // Polling threads run the handlers; idle connections hold none. 0: one per processor.
  int threads = 0;
  HttpOptions http;
  int db_connections = 32;
  std::string base_path = "/";
  std::string content_dir = DefaultContentDir().string();
  int rate_limit = 0;
  app.add_option("--listen", listen, "HOST:PORT to listen on (port 0: any free port)");
  app.add_option("--db", db,
                 "sqlite:PATH or postgresql://... (default: a SQLite file in the data directory)");
  app.add_option("--version", version, "current game version answered by version.php");
  app.add_option("--bots", bots, "bot bases of graded strength to seed")
      ->check(CLI::Range(0, 1000));
  app.add_option("--threads", threads,
                 "request threads (default: one per processor, two with PostgreSQL)")
      ->check(CLI::Range(0, 1024));
  app.add_option("--max-connections", http.max_connections,
                 "client connections held at once (each costs a descriptor and some memory)")
      ->check(CLI::Range(1, 1000000));
  app.add_option("--max-connections-per-address", http.max_connections_per_address,
                 "client connections one address may hold")
      ->check(CLI::Range(1, 1000000));
  app.add_option("--timeout", http.timeout_seconds,
                 "seconds of silence after which a client connection is closed")
      ->check(CLI::Range(1, 3600));
  app.add_option("--db-connections", db_connections, "store connections")
      ->check(CLI::Range(1, 1024));
  app.add_option("--base-path", base_path, "path under which the scripts are served");
  app.add_option("--content", content_dir, "content directory (tables/, server/)");
  app.add_option("--rate-limit", rate_limit,
                 "requests per identity per second (default: content/server/rules.json)")
      ->check(CLI::Range(1, 1000000));
  CLI11_PARSE(app, argc, argv);

  const auto colon = listen.rfind(':');
  try {
    if (colon == std::string::npos) throw std::invalid_argument("no port");
    http.host = listen.substr(0, colon);
    if (http.host.size() > 2 && http.host.front() == '[' && http.host.back() == ']')
      http.host = http.host.substr(1, http.host.size() - 2);
    http.port = std::stoi(listen.substr(colon + 1));
    if (http.port < 0 || http.port > 65535) throw std::invalid_argument("port");
  } catch (const std::exception&) {
    std::cerr << "--listen wants HOST:PORT, got " << listen << "\n";
    return 2;
  }
  if (db.empty()) db = "sqlite:" + (DataDir() / "service.db").string();
  // A PostgreSQL request waits on the database's round trip, so a thread per processor would
  // leave the processors idle; two per processor keep them busy. More only queue for a store
  // connection (each wait a sleep and a wake-up) and add database processes that compete with
  // the service and each other for the same processors.
  const bool postgres = db.rfind("postgres", 0) == 0;
  if (threads == 0)
    threads =
        static_cast<int>(std::max(1u, std::thread::hardware_concurrency()) * (postgres ? 2 : 1));
  http.threads = threads;
  http.base_path = base_path;

  // Signals go to a waiting thread, not to whichever thread they interrupt.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    Content content = LoadContent(content_dir);
    if (rate_limit > 0) content.requests_per_second = rate_limit;
    auto store = OpenStore(db, static_cast<size_t>(std::min(threads, db_connections)));
    elog::Info("store {} at schema version {}", store->Describe(), store->SchemaVersion());
    vorkan::engine::SystemClock clock;
    Service service(*store, content, ServiceOptions{version});
    service.SeedBots(bots, ServiceNow(clock));
    HttpServer server(service, clock, http, store.get());
    server.Start();
    std::printf("listening on %s\n", server.Url().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    elog::Info("signal {}: finishing requests in flight", sig);
    server.Stop();
    store.reset();
    elog::Info("store closed");
  } catch (const std::exception& e) {
    elog::Error("vorkan-server: {}", e.what());
    return 1;
  }
  return 0;
}
