// The in-process service the game starts when no service URL is configured.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>

#include "server/embedded.hpp"

namespace vorkan::server {
namespace {

TEST(EmbeddedServiceTest, StartsOnLoopbackWithAFreePortAndStops) {
  char tmpl[] = "/tmp/vorkan-embedded-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  EmbeddedOptions options;
  options.db_url = "sqlite:" + (dir / "service.db").string();
  options.bots = 2;
  auto service = EmbeddedService::Start(options);
  const std::string url = service->Url();
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  ASSERT_EQ(url.back(), '/');
  const int port = std::stoi(url.substr(17));
  EXPECT_GT(port, 0);
  {
    httplib::Client cl("127.0.0.1", port);
    auto r = cl.Post("/version.php?tick=7", "localID=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "20200408");
  }
  service->Stop();
  service->Stop();  // idempotent
  httplib::Client cl("127.0.0.1", port);
  EXPECT_FALSE(cl.Get("/healthz"));
  service.reset();
  std::filesystem::remove_all(dir);
}

// A headless game polls once per game second, many times per real second: its own service
// must not refuse it.
TEST(EmbeddedServiceTest, AnswersItsGameAtAnyRequestRate) {
  char tmpl[] = "/tmp/vorkan-embedded-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  EmbeddedOptions options;
  options.db_url = "sqlite:" + (dir / "service.db").string();
  options.bots = 0;
  auto service = EmbeddedService::Start(options);
  const std::string url = service->Url();
  httplib::Client cl("127.0.0.1", std::stoi(url.substr(17)));
  for (int i = 0; i < 100; ++i) {
    auto r = cl.Post("/version.php?tick=" + std::to_string(i), "localID=x",
                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << "request " << i;
    ASSERT_EQ(r->status, 200) << "request " << i;
  }
  service.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorkan::server
