// Commanding the base, headless, against the built-in service: the player opens the command
// center, places a generator (first against the command center, where the red ghost refuses
// it, then on free ground), is refused a parking for lack of metal, finishes the generator
// with gems, drags a box over five units, orders them with a right click and a double tap,
// stores them as group 1, selects another unit and recalls the group. The real game program
// replays the input script frame by frame; the service's store tells what reached it.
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

class CommandRun : public vorkan::test::HeadlessGameTest {};

TEST_F(CommandRun, BuildRefuseFinishSelectOrderAndRecall) {
  // A first start makes the account; the player then has finished the tutorial, has metal for
  // one generator (1200) but not a parking after it (500), gems, and six units.
  ASSERT_EQ(RunGame({"--frames", "60"}, dir / "first.txt"), 0) << ReadFile(dir / "first.txt");
  {
    auto store = Store();
    auto tx = store->Begin(vorkan::server::TxMode::Write);
    auto account = tx->FindAccount(Identity());
    ASSERT_TRUE(account);
    account->tutorial = 28;
    account->metal = 1300;
    account->gems = 2000;
    account->army = "0;-30;-50*0;-15;-50*0;0;-50*1;15;-50*1;30;-50*3;0;-70*";
    tx->UpdateAccount(*account);
    tx->Commit();
  }
  const std::string script =
      std::string(VORKAN_SOURCE_DIR) + "/tests/game/app/data/command_run.json";
  const fs::path out = dir / "run.txt";
  ASSERT_EQ(RunGame({"--script", script, "--frames", "1440"}, out), 0) << ReadFile(out);
  const std::string log = ReadFile(out);

  auto store = Store();
  auto tx = store->Begin(vorkan::server::TxMode::Read);
  const auto account = tx->FindAccount(Identity());
  ASSERT_TRUE(account);
  const auto buildings = tx->ListBuildings(account->id);
  // One building reached the service: the generator on free ground beside the command center.
  // The confirm against the command center and the parking never became requests.
  ASSERT_EQ(buildings.size(), 1u) << log;
  EXPECT_EQ(buildings[0].model, 0);
  EXPECT_EQ(buildings[0].x, 40);
  EXPECT_EQ(buildings[0].z, 0);
  // Finished with gems: ceiling(172800 s x 0.003) = 519.
  EXPECT_EQ(account->gems, 2000 - 519) << log;
  EXPECT_EQ(CountOf(log, "Not enough metal: 500 needed."), 1) << log;
  // The box held the five front units; both orders sent those five.
  EXPECT_EQ(CountOf(log, "order: 5 units to"), 2) << log;
  EXPECT_EQ(CountOf(log, "group 1 stored: 5 units"), 1) << log;
  EXPECT_EQ(CountOf(log, "group 1 recalled: 5 units"), 1) << log;
}

}  // namespace
