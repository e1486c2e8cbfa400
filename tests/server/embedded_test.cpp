// The in-process service the game starts when no service URL is configured.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "server/embedded.hpp"

namespace vorkan::server {
namespace {

// A built-in service over a database in a folder of its own, removed afterwards.
struct ServiceInTempDir {
  explicit ServiceInTempDir(int bots) {
    char tmpl[] = "/tmp/vorkan-embedded-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    EmbeddedOptions options;
    options.db_url = "sqlite:" + (dir / "service.db").string();
    options.bots = bots;
    service = EmbeddedService::Start(options);
    url = service->Url();
  }
  ~ServiceInTempDir() {
    service.reset();
    std::filesystem::remove_all(dir);
  }
  int Port() const { return std::stoi(url.substr(17)); }

  std::filesystem::path dir;
  std::unique_ptr<EmbeddedService> service;
  std::string url;
};

TEST(EmbeddedServiceTest, StartsOnLoopbackWithAFreePortAndStops) {
  ServiceInTempDir s(2);
  ASSERT_EQ(s.url.rfind("http://127.0.0.1:", 0), 0u) << s.url;
  ASSERT_EQ(s.url.back(), '/');
  const int port = s.Port();
  EXPECT_GT(port, 0);
  {
    httplib::Client cl("127.0.0.1", port);
    auto r = cl.Post("/version.php?tick=7", "localID=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "20200408");
  }
  s.service->Stop();
  s.service->Stop();  // idempotent
  httplib::Client cl("127.0.0.1", port);
  EXPECT_FALSE(cl.Get("/healthz"));
}

// A headless game polls once per game second, many times per real second: its own service
// must not refuse it.
TEST(EmbeddedServiceTest, AnswersItsGameAtAnyRequestRate) {
  ServiceInTempDir s(0);
  httplib::Client cl("127.0.0.1", s.Port());
  for (int i = 0; i < 100; ++i) {
    auto r = cl.Post("/version.php?tick=" + std::to_string(i), "localID=x",
                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << "request " << i;
    ASSERT_EQ(r->status, 200) << "request " << i;
  }
}

}  // namespace
}  // namespace vorkan::server
