// Where the game's service lives: the command line beats the configuration, a bad address is
// passed over, and with neither the built-in service runs with its database in the data
// directory; "play offline" reuses the one running.
#include "game/app/service_host.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/log.hpp"

namespace vorkan {
namespace {

namespace fs = std::filesystem;

class ServiceHostTest : public ::testing::Test {
 protected:
  fs::path data = fs::path(::testing::TempDir()) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::path content = fs::path(VORKAN_SOURCE_DIR) / "content";
  void SetUp() override {
    fs::remove_all(data);
    fs::create_directories(data);
  }
};

TEST_F(ServiceHostTest, TheCommandLineBeatsTheConfigurationAndBadAddressesArePassedOver) {
  struct Case {
    const char* cli;
    const char* config;
    const char* url;  // "" = the built-in service
  };
  const Case cases[] = {
      {"http://a.example/v/", "https://b.example/", "http://a.example/v/"},
      {"", "https://b.example/game", "https://b.example/game/"},  // the final "/" is added
      {"ftp://a.example/", "https://b.example/", "https://b.example/"},
      {"not an address", "", ""},
  };
  for (const Case& c : cases) {
    ServiceHost host(data, content);
    engine::log::Capture capture;
    host.Choose(c.cli, c.config);
    if (*c.url) {
      EXPECT_EQ(host.link().url, c.url) << c.cli;
      EXPECT_FALSE(host.link().embedded);
      EXPECT_FALSE(host.embeddedRunning());
    } else {
      EXPECT_TRUE(host.link().embedded) << c.cli;
      EXPECT_EQ(host.link().url.rfind("http://127.0.0.1:", 0), 0u) << host.link().url;
    }
    if (std::string(c.cli).rfind("http", 0) != 0 && *c.cli) {
      EXPECT_TRUE(capture.Contains("not an http(s) address")) << c.cli;
    }
  }
}

TEST_F(ServiceHostTest, TheBuiltInServiceKeepsItsDatabaseInTheDataDirectory) {
  ServiceHost host(data, content);
  host.Choose("", "");
  ASSERT_TRUE(host.embeddedRunning());
  EXPECT_TRUE(fs::exists(data / "service.db"));
  // "Play offline" on a game already offline reuses the running service.
  const std::string url = host.link().url;
  EXPECT_EQ(host.link().startEmbedded(), url);
  host.Stop();
  host.Stop();  // idempotent
  EXPECT_FALSE(host.embeddedRunning());
}

TEST_F(ServiceHostTest, ABuiltInServiceThatCannotStartLeavesNoAddress) {
  ServiceHost host(data, data / "no-content-here");
  engine::log::Capture capture;
  host.Choose("", "");
  EXPECT_TRUE(host.link().url.empty());
  EXPECT_FALSE(host.link().embedded);
  EXPECT_TRUE(capture.Contains("cannot start"));
  // Offered later as "play offline", it fails the same way and says so.
  EXPECT_TRUE(host.link().startEmbedded().empty());
}

}  // namespace
}  // namespace vorkan
