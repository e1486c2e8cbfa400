/*
 * Decides which game service the program talks to and owns the built-in one if it runs. An address
 * from the command line or the configuration is preferred; otherwise a local server is started on
 * a database in the data folder. The result is published through the link, which can also start
 * the built-in service later.
 */
#include "game/app/service_host.hpp"

#include <exception>

#include "engine/core/log.hpp"
#include "engine/platform/web_address.hpp"
#include "server/embedded.hpp"

namespace vorkan {

std::string NormalisedServiceUrl(const std::string& url) {
  if (!engine::IsWebAddress(url)) return {};
  // A missing final slash is added, so both spellings give the same base address.
  return url.back() == '/' ? url : url + "/";
}

ServiceHost::ServiceHost(std::filesystem::path dataDir, std::filesystem::path contentDir,
                         double clockRate)
    : data_dir_(std::move(dataDir)), content_dir_(std::move(contentDir)), clock_rate_(clockRate) {
  // The callback captures this object, so the host must stay in place and outlive any use of it.
  link_.startEmbedded = [this] { return StartEmbedded(); };
}

ServiceHost::~ServiceHost() {
  Stop();
}

void ServiceHost::Choose(const std::string& cliUrl, const std::string& configUrl) {
  // The command line is tried first. An invalid address is skipped, so a bad --service still lets
  // a good service_url win.
  for (const auto& [url, where] : {std::pair{cliUrl, "--service"}, {configUrl, "service_url"}}) {
    if (url.empty()) continue;
    const std::string normal = NormalisedServiceUrl(url);
    if (normal.empty()) {
      engine::log::Error("{} \"{}\" is not an http(s) address; ignored", where, url);
      continue;
    }
    link_.url = normal;
    link_.embedded = false;
    engine::log::Info("game service: {} (from {})", normal, where);
    return;
  }
  link_.url = StartEmbedded();
  // A failed start leaves the address empty, and the link is then not marked as embedded.
  link_.embedded = !link_.url.empty();
}

std::string ServiceHost::StartEmbedded() {
  // A repeated call returns the running server's address instead of opening the same database
  // twice.
  if (embedded_) return embedded_->Url();
  server::EmbeddedOptions options;
  options.db_url = "sqlite:" + (data_dir_ / "service.db").string();
  options.content_dir = content_dir_;
  // A handful of request threads: one player talks to it.
  options.threads = 4;
  options.clock_rate = clock_rate_;
  try {
    embedded_ = server::EmbeddedService::Start(options);
  } catch (const std::exception& e) {
    engine::log::Error("the built-in game service cannot start: {}", e.what());
    return {};
  }
  engine::log::Info("game service: built in, {} (database {})", embedded_->Url(),
                    (data_dir_ / "service.db").string());
  if (clock_rate_ != 1.0) engine::log::Info("game service: its clock runs {}x", clock_rate_);
  return embedded_->Url();
}

void ServiceHost::Stop() {
  // The quit path and the destructor both come here; the second call finds nothing left to stop.
  if (!embedded_) return;
  embedded_->Stop();
  embedded_.reset();
  engine::log::Info("game service: built-in service stopped");
}

}  // namespace vorkan
