#pragma once
// The game service in-process on 127.0.0.1 with a free port, for a game that has no service
// URL configured: Start, Url, Stop.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/clock.hpp"

namespace vorkan::server {

struct EmbeddedOptions {
  std::string db_url;                 // empty: sqlite:<data dir>/service.db
  std::filesystem::path content_dir;  // empty: the build's content directory
  int bots = 10;
  int threads = 16;  // request threads; the store uses at most 8 connections
  // Service seconds per real second: above 1, build and training times pass that much faster
  // (scripted runs); 1 is the real clock.
  double clock_rate = 1.0;
  // The service's time instead (clock_rate unused); a test steps it with its frames.
  const engine::Clock* clock = nullptr;
};

class EmbeddedService {
 public:
  // Opens the store, seeds the bots and starts serving; throws std::runtime_error on failure.
  static std::unique_ptr<EmbeddedService> Start(const EmbeddedOptions& options = {});
  ~EmbeddedService();

  // "http://127.0.0.1:PORT/", the service base URL.
  std::string Url() const;
  // Finishes requests in flight, then closes the store. Idempotent.
  void Stop();

  struct Parts;

 private:
  explicit EmbeddedService(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace vorkan::server
