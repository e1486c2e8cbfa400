// The whole tutorial played by input alone, headless, against the built-in service, from a
// first start: a vehicle selected and moved, a group box-selected and moved, the selection
// cleared, the enemy wave beaten, then the parking, the generator (its first confirm against the
// command center refused by the red ghost without holding the tutorial back), the extractor and
// the vehicle factory, each finished with gems, and the "+" that opens the resources panel
// (step 28). The script waits for the game's own "Z.tutorial:N" lines, so the wave, fought by the
// battle workers in real time, may take as long as it takes.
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

TEST_F(TutorialRun, FirstStartToTheLastStepByInputWithARefusedPlacement) {
  const std::string script =
      std::string(VORKAN_SOURCE_DIR) + "/tests/game/app/data/tutorial_run.json";
  // The script ends by quitting (Escape, confirmed); the frame limit only stops a stuck run.
  const fs::path out = dir / "run.txt";
  ASSERT_EQ(RunGame({"--script", script, "--frames", "20000"}, out), 0) << ReadFile(out);
  const std::string log = ReadFile(out);
  EXPECT_EQ(CountOf(log, "GameControler: the player quits"), 1) << log;
  // The service raised the new player to step 1; each lesson then moved it on by one, in order.
  size_t at = 0;
  for (int step = 1; step <= 28; ++step) {
    const std::string line = "info Z.tutorial:" + std::to_string(step) + "\n";
    EXPECT_EQ(CountOf(log, line), 1) << "step " << step << "\n" << log;
    const size_t next = log.find(line);
    EXPECT_TRUE(next != std::string::npos && next >= at) << "step " << step << "\n" << log;
    if (next != std::string::npos) at = next;
  }
  // The wave is no battle with another player: no enemy army went to the service.
  EXPECT_EQ(CountOf(log, "refused"), 0) << log;

  auto store = Store();
  auto tx = store->Begin(vorkan::server::TxMode::Read);
  const auto account = tx->FindAccount(Identity());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->tutorial, 28);
  // Parking, generator, extractor, vehicle factory; the refused confirm never became a request,
  // so the generator stands on the free ground of the second confirm.
  const auto buildings = tx->ListBuildings(account->id);
  ASSERT_EQ(buildings.size(), 4u) << log;
  const std::vector<int> models = {5, 0, 1, 2};
  for (size_t i = 0; i < models.size(); ++i) EXPECT_EQ(buildings[i].model, models[i]) << i;
  EXPECT_EQ(buildings[1].x, -60);
  EXPECT_EQ(buildings[1].z, 40);
  // Three finishes of a 48 h building, at ceiling(172800 s x 0.003) = 519 gems each.
  EXPECT_EQ(account->gems, 2000 - 3 * 519) << log;
}

}  // namespace
