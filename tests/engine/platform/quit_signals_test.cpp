// SIGINT and SIGTERM raise the device's quit flag once; the handler then gives way to the
// default action, so a second signal ends a quit path that hangs.
#include "engine/platform/quit_signals.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "engine/platform/device.hpp"
#include "tests/engine/platform/temp_dir.hpp"

namespace vorkan::engine {
namespace {

bool DefaultAction(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_DFL;
}

TEST(QuitSignals, EachSignalAsksOnceThenGivesWayToTheDefault) {
  for (int sig : {SIGINT, SIGTERM}) {
    testing::TempDir dir;
    Device device(dir.path());
    ASSERT_TRUE(InstallQuitSignals(device));
    EXPECT_FALSE(DefaultAction(sig));
    EXPECT_FALSE(device.quitRequested());
    std::raise(sig);  // delivered to this thread before raise returns
    EXPECT_TRUE(device.quitRequested()) << sig;
    EXPECT_TRUE(DefaultAction(sig)) << sig;
    RestoreQuitSignals();
    EXPECT_TRUE(DefaultAction(SIGINT));
    EXPECT_TRUE(DefaultAction(SIGTERM));
  }
}

}  // namespace
}  // namespace vorkan::engine
