#include "server/embedded.hpp"

#include <algorithm>

#include "engine/core/clock.hpp"
#include "server/content.hpp"
#include "server/data_dir.hpp"
#include "server/http_server.hpp"
#include "server/service.hpp"
#include "server/store.hpp"

namespace vorkan::server {

struct EmbeddedService::Parts {
  engine::SystemClock system;
  engine::ScaledClock clock;
  const engine::Clock* active = &clock;  // the clock the service runs on
  Content content;

  explicit Parts(double rate) : clock(system, rate) {}
  std::unique_ptr<Store> store;
  std::unique_ptr<Service> service;
  std::unique_ptr<HttpServer> http;
};

EmbeddedService::EmbeddedService(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

EmbeddedService::~EmbeddedService() {
  Stop();
}

std::unique_ptr<EmbeddedService> EmbeddedService::Start(const EmbeddedOptions& options) {
  auto p = std::make_unique<Parts>(options.clock_rate);
  if (options.clock) p->active = options.clock;
  p->content = LoadContent(options.content_dir.empty() ? DefaultContentDir() : options.content_dir);
  // The built-in service answers one game on loopback. The request limits guard a shared
  // service against hostile clients; here they only refused the game itself whenever its
  // seconds ran faster than real ones (headless runs, a faster game speed).
  p->content.requests_per_second = 1'000'000;
  const std::string url =
      options.db_url.empty() ? "sqlite:" + (DataDir() / "service.db").string() : options.db_url;
  p->store = OpenStore(url, static_cast<size_t>(std::min(options.threads, 8)));
  p->service = std::make_unique<Service>(*p->store, p->content);
  p->service->SeedBots(options.bots, ServiceNow(*p->active));
  HttpOptions http;
  http.host = "127.0.0.1";
  http.port = 0;
  http.threads = options.threads;
  p->http = std::make_unique<HttpServer>(*p->service, *p->active, http, p->store.get());
  p->http->Start();
  return std::unique_ptr<EmbeddedService>(new EmbeddedService(std::move(p)));
}

std::string EmbeddedService::Url() const {
  return parts_ && parts_->http ? parts_->http->Url() : "";
}

void EmbeddedService::Stop() {
  if (!parts_) return;
  if (parts_->http) parts_->http->Stop();
  parts_->http.reset();
  parts_->service.reset();
  parts_->store.reset();
}

}  // namespace vorkan::server
