// The service's rules as plain functions: placement lattice, finishing price, production,
// army ownership, bot rebuilding, content validation.
#include <gtest/gtest.h>

#include <fstream>

#include "server/content.hpp"
#include "server/rules.hpp"

namespace vorkan::server {
namespace {

class RulesTest : public ::testing::Test {
 protected:
  Content c = LoadContent(VORKAN_CONTENT_DIR);
};

TEST_F(RulesTest, ContentTablesCarryTheGamesFigures) {
  const int64_t day = 86400;
  const int64_t build[] = {2 * day, 2 * day, 2 * day, 4 * day, 5 * day, 0, day, 2 * day};
  const int64_t price[] = {1200, 1800, 3200, 4100, 5000, 500, 800, 1400};
  ASSERT_EQ(c.buildings.size(), 8u);
  for (int m = 0; m < 8; ++m) {
    EXPECT_EQ(c.Building(m)->build_seconds, build[m]) << m;
    EXPECT_EQ(c.Building(m)->metal, price[m]) << m;
  }
  EXPECT_EQ(c.Building(0)->energy_per_hour, 1000);
  EXPECT_EQ(c.Building(1)->metal_per_hour, 100);
  EXPECT_EQ(c.units.size(), 11u);
  EXPECT_EQ(c.Unit(7)->metal, 420);
  EXPECT_EQ(c.EnergyPackPrice(130000), 1250);
  EXPECT_EQ(c.MetalPackPrice(6000), 600);
  EXPECT_EQ(c.EnergyPackPrice(50000), 9999999);
  int tutorial_units = 0;
  for (int n : c.tutorial_army) tutorial_units += n;
  EXPECT_EQ(tutorial_units, 36);
}

// Model 0 passes at 40 and 100 but fails at 10 and 120: a point must be on the snap and inside the
// area. Model 4 passes at 90,90 but fails at 40,40, since its points lie 10 off the multiples of
// 20.
TEST_F(RulesTest, PlacementLatticeIsWhatTheClientsClampAndSnapCanProduce) {
  struct Case {
    int model;
    int64_t x, z;
    bool ok;
  } cases[] = {
      {0, 40, -20, true},  {0, 100, -100, true}, {0, 120, 0, false}, {0, 10, 0, false},
      {2, 0, -80, true},   {2, 0, -100, false},  {4, 90, 90, true},  {4, -90, -110, true},
      {4, -110, 0, false}, {4, 0, 110, false},   {4, 40, 40, false}, {6, -95, 95, true},
      {6, 100, 0, false},  {7, 3, 0, false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(OnPlacementLattice(*c.Building(k.model), k.x, k.z), k.ok)
        << k.model << " at " << k.x << "," << k.z;
}

TEST_F(RulesTest, FinishPriceIsTheCeilingOfTheTimeLeftTimesRate) {
  EXPECT_EQ(FinishPrice(c, 1000, 0), 3);
  EXPECT_EQ(FinishPrice(c, 333, 0), 1);
  EXPECT_EQ(FinishPrice(c, 334, 0), 2);
  EXPECT_EQ(FinishPrice(c, 172800, 0), 519);
  EXPECT_EQ(FinishPrice(c, 10, 10), 0);
  EXPECT_EQ(FinishPrice(c, 10, 20), 0);
}

TEST_F(RulesTest, ProductionCountsOnlyFinishedTimeAndNeverGoesNegative) {
  Account a;
  a.energy = -5;
  a.res_at = 0;
  // The last field is the time each building is ready. Over 3600 s the generator ready at 1800
  // makes 500 energy, the extractor ready at 0 makes its full 100 metal, and model 5 makes
  // nothing.
  std::vector<Building> b = {{1, 1, 0, 40, 0, 1800}, {2, 1, 1, 60, 0, 0}, {3, 1, 5, 80, 0, 0}};
  ApplyProduction(c, a, b, 3600);
  EXPECT_DOUBLE_EQ(a.energy, 495);  // half an hour of a generator, after the -5
  EXPECT_DOUBLE_EQ(a.metal, 100);
  EXPECT_EQ(a.res_at, 3600);
  ApplyProduction(c, a, b, 3600);  // no time: no change
  EXPECT_DOUBLE_EQ(a.metal, 100);
}

TEST_F(RulesTest, OwnUploadKeepsFieldedAndReadyPendingUnitsOnly) {
  Account a;
  // Pending records are model;ready time. At time 100 the pending robot1 is just ready, so
  // together with the fielded one two robot1 records are accepted, at the uploaded positions, and
  // its pending record is used up.
  a.army = "0;1;1*3;2;2*";
  a.pending = "0;100*8;200*";
  std::vector<wire::UnitRecord> up = {{0, 5, 5}, {0, 6, 6}, {0, 7, 7},
                                      {3, 1, 1}, {8, 0, 0}, {9, 0, 0}};
  EXPECT_EQ(ApplyOwnUpload(c, a, up, 100), 3u);  // third robot1, drone (not ready), airplane
  EXPECT_EQ(a.army, "0;5;5*0;6;6*3;1;1*");
  EXPECT_EQ(a.pending, "8;200*");
}

TEST_F(RulesTest, AnUnchangedUploadLeavesTheRecordsAsTheyWere) {
  Account a;
  a.army = "0;1;1*";
  // Nothing is ready at time 0, and these records are in no model order, so a rewrite that sorted
  // them would show here.
  a.pending = "2;5*1;5*0;5*8;9*";
  const Account before = a;
  EXPECT_EQ(ApplyOwnUpload(c, a, {{0, 1, 1}}, 0), 0u);
  EXPECT_EQ(a.army, before.army);
  EXPECT_EQ(a.pending, before.pending);
}

TEST_F(RulesTest, SurvivorsKeepTheFirstUnitsOfEachModel) {
  Account d;
  d.army = "0;1;1*1;2;2*0;3;3*0;4;4*";
  // The reported positions match no stored unit. Two robot1 records mean two are left, so the
  // first two stored ones stay where they were, and model 1, absent from the report, goes.
  EXPECT_EQ(ApplySurvivors(d, {{0, 99, 99}, {0, 98, 98}}), 2u);
  EXPECT_EQ(d.army, "0;1;1*0;3;3*");
}

TEST_F(RulesTest, BotsRebuildOneUnitPerInterval) {
  Account bot;
  bot.bot_level = 2;
  const auto full = wire::EncodeArmy(BotArmy(c, 2));
  bot.army = "";
  bot.rebuilt_at = 0;
  RebuildBot(c, bot, 2 * c.bots.rebuild_seconds_per_unit + 1);
  EXPECT_EQ(wire::DecodeArmy(bot.army).size(), 2u);
  RebuildBot(c, bot, 1'000'000);
  EXPECT_EQ(bot.army, full);
  EXPECT_LT(BotArmy(c, 1).size(), BotArmy(c, 5).size());
  EXPECT_LT(BotBuildings(1).size(), BotBuildings(5).size());
}

TEST_F(RulesTest, ContentErrorsNameTheFileAndTheKey) {
  const auto dir = std::filesystem::temp_directory_path() / "vorkan-content-test";
  // Clears what an aborted run may have left: FAIL returns from the test before the cleanup at its
  // end.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::copy(VORKAN_CONTENT_DIR "/tables", dir / "tables",
                        std::filesystem::copy_options::recursive);
  std::filesystem::copy(VORKAN_CONTENT_DIR "/server", dir / "server",
                        std::filesystem::copy_options::recursive);
  {
    std::ofstream out(dir / "tables" / "units.json");
    out << R"({"models": [{"model": 0, "name": "robot1", "energy": -3}]})";
  }
  try {
    LoadContent(dir);
    FAIL() << "expected a content error";
  } catch (const ContentError& e) {
    EXPECT_EQ(std::filesystem::path(e.file).filename(), "units.json") << e.what();
    EXPECT_EQ(e.key, "models[0].energy") << e.what();
  }
  std::filesystem::remove_all(dir);
}

TEST(RemoveControlsTest, DropsC0DelAndC1) {
  // The literal is split because a hex escape takes in all hex digits after it: \x01b would be one
  // character. U+0085 is the two bytes c2 85 and goes whole, while c3 a4 stays.
  EXPECT_EQ(RemoveControls("a\x01"
                           "b\x7f"
                           "c\xc2\x85"
                           "d\xc3\xa4"),
            "abcd\xc3\xa4");
}

struct WinTimeCase {
  const char* name;
  std::vector<wire::UnitRecord> army;
  std::vector<Building> buildings;
  int64_t seconds;
};

TEST_F(RulesTest, EarliestWinIsTheFastestUnitsWayToTheNearestCornerHalved) {
  // Speeds and fire distances come from the unit templates: robot1 9 u/s, range 25; drone 25
  // u/s, range 20.
  ASSERT_EQ(c.reach.size(), c.units.size());
  ASSERT_EQ(c.reach[0].speed, 9);
  ASSERT_EQ(c.reach[8].fire_distance, 20);
  const Building gen{0, 0, 0, 0, 0, 0};
  // Bases stand at corners 700 out on both axes, and seconds are cut to whole ones. Drone: (989.95
  // - 20) / 25 / 2 = 19.4, so 19. The building at -300,300 comes as near as 400,-400, which is
  // 565.69 away: (565.69 - 25) / 9 / 2 = 30.04, so 30.
  const WinTimeCase cases[] = {
      // 700·√2 = 989.95 from the nearest corner, less the range 25: 964.95 / 9 / 2.
      {"robot1 at the centre", {{0, 0, 0}}, {gen}, 53},
      {"the drone is faster", {{0, 0, 0}, {8, 0, 0}}, {gen}, 19},
      {"already in range of a corner's building", {{0, 690, -690}}, {gen}, 0},
      {"nearest of several buildings", {{0, 0, 0}}, {gen, {0, 0, 0, -300, 300, 0}}, 30},
      {"no army", {}, {gen}, 0},
      {"no building", {{0, 0, 0}}, {}, 0},
  };
  for (const auto& k : cases)
    EXPECT_EQ(EarliestWinSeconds(c, k.army, k.buildings), k.seconds) << k.name;
}

}  // namespace
}  // namespace vorkan::server
