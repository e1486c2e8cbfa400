// The tutorial played by input alone, headless, against the built-in service, from a first
// start: the first run selects a vehicle, moves it, box-selects and moves a group, clears the
// selection and beats the enemy wave (step 8); the game restarts on the same data, and the
// second run builds a parking and then a generator, whose first confirm against the command
// center is refused by the red ghost without holding the tutorial back (step 14). The step is
// read from the game's "Z.tutorial:N" lines and from the service's stored account.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>

#include "server/store.hpp"
#include "tests/game/app/headless_game_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using vorkan::test::CountOf;
using vorkan::test::ReadFile;

class TutorialRun : public vorkan::test::HeadlessGameTest {};

int LastStep(const std::string& log) {
  int step = -1;
  const std::string key = "info Z.tutorial:";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    step = std::atoi(log.c_str() + at + key.size());
  }
  return step;
}

// Disabled until it follows the game's log instead of fixed frame numbers: after the parking
// (step 11) the generator's placement sometimes comes too early for the game and never
// happens (2 runs in 5 on this machine), and a test that fails by chance hides real faults.
// Run it by hand with --gtest_also_run_disabled_tests.
TEST_F(TutorialRun, DISABLED_FirstStartToTheGeneratorByInputWithARefusedPlacement) {
  const std::string scripts = std::string(VORKAN_SOURCE_DIR) + "/tests/game/app/data/";
  // The wave is fought by the battle workers in real time, so its length in frames varies: the
  // run goes on well past its usual end.
  const fs::path first = dir / "first.txt";
  ASSERT_EQ(RunGame({"--script", scripts + "tutorial_run_first.json", "--frames", "6000"}, first),
            0)
      << ReadFile(first);
  const std::string log1 = ReadFile(first);
  // The service raised the new player to step 1; each lesson then moved it on by one.
  for (int step = 1; step <= 8; ++step) {
    EXPECT_EQ(CountOf(log1, "info Z.tutorial:" + std::to_string(step) + "\n"), 1)
        << "step " << step << "\n"
        << log1;
  }
  EXPECT_EQ(LastStep(log1), 8) << log1;
  {
    auto store = Store();
    auto tx = store->Begin(vorkan::server::TxMode::Read);
    const auto account = tx->FindAccount(Identity());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->tutorial, 8);
    EXPECT_TRUE(tx->ListBuildings(account->id).empty());
  }

  const fs::path second = dir / "second.txt";
  ASSERT_EQ(RunGame({"--script", scripts + "tutorial_run_base.json", "--frames", "6000"}, second),
            0)
      << ReadFile(second);
  const std::string log2 = ReadFile(second);
  EXPECT_EQ(LastStep(log2), 14) << log2;
  auto store = Store();
  auto tx = store->Begin(vorkan::server::TxMode::Read);
  const auto account = tx->FindAccount(Identity());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->tutorial, 14);
  const auto buildings = tx->ListBuildings(account->id);
  // The parking and the generator on free ground; the refused confirm never became a request.
  ASSERT_EQ(buildings.size(), 2u) << log2;
  EXPECT_EQ(buildings[0].model, 5);
  EXPECT_EQ(buildings[1].model, 0);
  EXPECT_EQ(buildings[1].x, -60);
  EXPECT_EQ(buildings[1].z, 40);
}

}  // namespace
