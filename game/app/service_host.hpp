#pragma once
// Where the game service lives for this run, and the embedded service when it is the one:
// `--service URL` first, then service_url of vorkan.toml; with neither, the game service runs
// inside the game on 127.0.0.1 (a free port) with its database in the data directory, so a
// new player plays at once, offline. The loading scene's "play offline" switches to it later
// through ServiceLink::startEmbedded. Main thread only.
#include <filesystem>
#include <memory>
#include <string>

#include "game/net/service_link.hpp"

namespace vorkan::server {
class EmbeddedService;
}

namespace vorkan {

class ServiceHost {
 public:
  // `dataDir` holds the embedded service's database (service.db); `contentDir` its rules.
  // `clockRate`: the embedded service's seconds per real second (--service-clock-rate).
  ServiceHost(std::filesystem::path dataDir, std::filesystem::path contentDir,
              double clockRate = 1.0);
  ~ServiceHost();  // Stop()
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // Decides the link: `cliUrl` (from --service), else `configUrl`, else the embedded service,
  // started here. An address that is not http(s) is refused (logged) and the next choice
  // taken. When the embedded service cannot start (logged) the link has no URL: the loading
  // scene then shows that it cannot connect and keeps retrying.
  void Choose(const std::string& cliUrl, const std::string& configUrl);
  // The link handed to the engine (ServiceLink service) and read by Internet.
  ServiceLink& link() { return link_; }

  // Starts the embedded service when it is not running and returns its base URL ("" when it
  // cannot start, logged). ServiceLink::startEmbedded calls this.
  std::string StartEmbedded();
  bool embeddedRunning() const { return embedded_ != nullptr; }
  // Finishes the embedded service's requests in flight and closes its database. Idempotent.
  void Stop();

 private:
  std::filesystem::path data_dir_;
  std::filesystem::path content_dir_;
  double clock_rate_ = 1.0;
  ServiceLink link_;
  std::unique_ptr<server::EmbeddedService> embedded_;
};

// A service base URL as the requests need it: "http://" or "https://" with a host, ending in
// "/" (added when missing). None (empty) for anything else.
std::string NormalisedServiceUrl(const std::string& url);

}  // namespace vorkan
