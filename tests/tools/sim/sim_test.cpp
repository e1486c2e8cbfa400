// vorkan-sim: small battles with known outcomes, determinism, option checks.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "game/battle/game_controler_registry.hpp"
#include "game/state/z.hpp"
#include "game/units/unit_controler.hpp"
#include "tools/sim/battle_sim.hpp"

namespace vorkan {
namespace {

using engine::Vector3;

SimResult RunOnce(SimOptions o) {
  BattleSim sim(std::move(o));
  return sim.Run();
}

// An army record of `n` units of `model` in a row along x at depth z.
std::string Row(int model, int n, int x0, int z, int step = 12) {
  std::string s;
  for (int i = 0; i < n; ++i) s += fmt::format("{};{};{}*", model, x0 + i * step, z);
  return s;
}

TEST(SimBattles, SmallBattlesEndAsExpected) {
  struct Case {
    const char* what;
    std::string blue, red;
    const char* winner;
    double maxSeconds;
  };
  const Case cases[] = {
      {"a tank beats a robot", "3;0;0*", "0;0;150*", "blue", 120},
      {"a robot loses to a tank", "0;0;0*", "3;0;150*", "red", 120},
      {"a drone wears down a tank that cannot fire at air", "8;0;0*", "3;0;40*", "blue", 300},
      {"the acceptance battle", "3;0;0*3;20;0*", "0;0;200*0;20;200*", "blue", 300},
      {"jeeps shoot drones down", Row(1, 4, -20, 0), "8;0;60*8;20;60*", "blue", 300},
  };
  for (const Case& c : cases) {
    SimOptions o;
    o.blue = c.blue;
    o.red = c.red;
    o.seed = 3;
    o.maxSeconds = c.maxSeconds;
    const SimResult r = RunOnce(o);
    EXPECT_EQ(r.winner, c.winner) << c.what << "\n" << FormatText(r);
    EXPECT_GT(r.shotsFired, 0) << c.what;
    EXPECT_FALSE(r.deaths.empty()) << c.what;
  }
}

// The tutorial's starting army against its enemy wave (created twice, 24 jeeps and 14 drones):
// the player's army must win it.
TEST(SimBattles, TheTutorialArmyBeatsTheTutorialWave) {
  std::string blue;
  for (int x : {20, 40, 60}) {
    for (int z : {-60, -40, -20}) blue += fmt::format("0;{};{}*", x, z);
  }
  for (int x : {-60, -40, -20}) {
    for (int z : {-60, -40, -20}) blue += fmt::format("1;{};{}*", x, z);
  }
  for (int x : {-120, -100, -80, -60}) {
    for (int z : {18, 38, 58}) blue += fmt::format("2;{};{}*", x, z);
  }
  blue += "3;20;20*3;20;0*3;-20;0*3;0;20*3;-20;20*8;0;-40*";
  std::string wave;
  const int jeeps[][2] = {{-100, 300}, {0, 300}, {100, 300}, {-100, -400}, {0, -400}, {100, -400},
                          {300, -100}, {300, 0}, {300, 100}, {-400, -100}, {-400, 0}, {-400, 100}};
  const int drones[][2] = {{0, -200}, {200, -200}, {-200, -200}, {-200, 0},
                           {0, 200},  {200, 0},    {-10, -200}};
  for (int copy = 0; copy < 2; ++copy) {
    for (const auto& j : jeeps) wave += fmt::format("1;{};{}*", j[0], j[1]);
    for (const auto& d : drones) wave += fmt::format("8;{};{}*", d[0], d[1]);
  }
  SimOptions o;
  o.blue = blue;
  o.red = wave;
  o.headless = true;
  o.maxSeconds = 600;
  for (uint64_t seed : {1u, 2u}) {
    o.seed = seed;
    const SimResult r = RunOnce(o);
    EXPECT_EQ(r.winner, "blue") << seed << "\n" << FormatText(r);
  }
}

TEST(SimBattles, EqualArmiesDependOnlyOnTheSeed) {
  SimOptions o;
  o.blue = Row(0, 5, -24, 0) + Row(3, 2, -6, -12);
  o.red = Row(0, 5, -24, 160) + Row(3, 2, -6, 172);
  o.maxSeconds = 300;
  for (uint64_t seed : {1u, 2u, 3u}) {
    o.seed = seed;
    const SimResult a = RunOnce(o);
    const SimResult b = RunOnce(o);
    EXPECT_EQ(a.hash, b.hash) << seed;
    EXPECT_EQ(a.winner, b.winner) << seed;
    EXPECT_EQ(FormatJson(a), FormatJson(b)) << seed;
    EXPECT_NE(a.winner, "none") << seed << "\n" << FormatText(a);
  }
}

// The last red unit of a tutorial wave, a drone, came to rest 20 up over a tank that cannot fire
// at air, 29 away on the plane: inside 1.5 x its fire distance (30) on the plane, so it kept
// the tank as its target, but 35 away in space, so its projectiles were spent before they got
// there. It fired for ever, nobody moved, and the battle never ended.
TEST(SimBattles, ADroneRestingOverATankBeyondItsShotsClosesInAndEndsTheBattle) {
  SimOptions o;
  o.blue = "3;100;0*";
  o.red = "8;100;300*";
  o.seed = 1;
  o.maxSeconds = 300;
  o.headless = true;
  BattleSim sim(o);
  for (int f = 0; f < 30; ++f) sim.Step();
  auto tank = GameControler::listTeam1.At(0);
  auto drone = GameControler::listTeam2.At(0);
  ASSERT_TRUE(tank && drone);
  UnitControler& d = *drone->_controlUnit;
  ASSERT_EQ(d.model, Model::drone);
  ASSERT_FALSE(tank->_controlUnit->canFireAir);
  const Vector3 t = tank->_controlUnit->myPos.load();
  d.transform().SetPosition({t.x + 29, 20, t.z});
  d.targetUnit.store(tank->_controlUnit);
  d.mvt = Mvt::attacking;
  const SimResult r = sim.Run();
  EXPECT_EQ(r.winner, "red") << FormatText(r);
  EXPECT_LT(r.battleSeconds, 120) << FormatText(r);
}

// A red unit draws a blue unit to go after from all but the last of the list. A red tank (no
// air fire) against a blue drone first and a blue tank last drew the drone every time, could
// not fire at it, and idled: nothing was within anybody's range and the battle never ended.
TEST(SimBattles, ARedUnitThatDrawsAUnitItCannotFireAtGoesForTheNearestItCan) {
  SimOptions o;
  o.blue = "8;0;0*3;200;0*";
  o.red = "3;0;600*";
  o.seed = 1;
  o.maxSeconds = 300;
  o.headless = true;
  BattleSim sim(o);
  for (int f = 0; f < 60 * 6; ++f) sim.Step();  // red units make their first pick within 5 s
  auto blueTank = GameControler::listTeam1.At(1);
  auto red = GameControler::listTeam2.At(0);
  ASSERT_TRUE(blueTank && red);
  ASSERT_EQ(blueTank->_controlUnit->model, Model::tank1);
  EXPECT_TRUE(red->_controlUnit->targetUnit.load().get() == blueTank->_controlUnit.get());
  const SimResult r = sim.Run();
  EXPECT_NE(r.winner, "none") << FormatText(r);
}

TEST(SimBattles, AUnitOrderedAcrossAWallArrivesByItsPath) {
  SimOptions o;
  o.blue = "1;0;-20*";  // on the ground (at 0;0 it would drop in from a free place)
  o.red = "";
  // A wall of generators (12 wide) from x = -96 to 96 across z = 60.
  for (int x = -96; x <= 96; x += 12) o.redBase += fmt::format("0;{};60*", x);
  BattleSim sim(o);
  for (int f = 0; f < 30; ++f) sim.Step();
  auto rec = GameControler::listTeam1.At(0);
  ASSERT_TRUE(rec);
  UnitControler& u = *rec->_controlUnit;
  u.mvt = Mvt::moving;
  const Vector3 goal{0, 0, 130};
  u.MoveTo(goal);
  bool arrived = false;
  for (int f = 0; f < 60 * 90 && !arrived; ++f) {
    sim.Step();
    arrived = u.mvt == Mvt::defending && Z::DistanceXZ(u.myPos.load(), goal) < 6;
  }
  EXPECT_TRUE(arrived) << "at " << u.myPos.load().x << ", " << u.myPos.load().z;
  ASSERT_TRUE(u.pathAI.has_value());
  // The path goes round an end of the wall: some turning point lies beyond |x| = 96.
  bool round = false;
  std::string points;
  for (const Vector3& p : u.pathAI->lookPoints) {
    round |= std::abs(p.x) > 96;
    points += fmt::format("({}, {}) ", p.x, p.z);
  }
  EXPECT_FALSE(sim.field().grid->NodeFromWorldPoint({0, 0, 60}).walkable);
  EXPECT_TRUE(round) << points;
}

// A slow machine's long frames (several physics steps each) fight the battle of 60 Hz frames:
// units decide as often per game second and steer between the steps, so the first kill and the
// end come at nearly the same game time.
TEST(SimBattles, LongFramesFightAsFastAsSixtyHertzFrames) {
  struct Case {
    const char* what;
    std::string blue, red;
  };
  const Case cases[] = {
      {"two tanks close in on two robots", "3;0;0*3;20;0*", "0;0;200*0;20;200*"},
      {"two mixed lines meet", Row(0, 5, -24, 0) + Row(3, 2, -6, -12),
       Row(0, 5, -24, 160) + Row(3, 2, -6, 172)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimOptions o;
    o.blue = c.blue;
    o.red = c.red;
    o.maxSeconds = 200;
    o.headless = true;
    const SimResult ref = RunOnce(o);
    ASSERT_FALSE(ref.deaths.empty());
    for (float frameTime : {1.0f / 15.0f, 0.2f}) {
      SCOPED_TRACE(frameTime);
      o.frameTime = frameTime;
      const SimResult r = RunOnce(o);
      ASSERT_FALSE(r.deaths.empty());
      EXPECT_NEAR(r.deaths.front().time, ref.deaths.front().time, 3.0);
      EXPECT_LT(r.battleSeconds, ref.battleSeconds * 1.4);
    }
  }
}

TEST(SimTowers, SmallBattlesAgainstTowers) {
  struct Case {
    const char* what;
    std::string blue, base;
    int blueLeft;         // blue units alive at the end
    int towersDestroyed;  // of the base
    bool towersFired;
  };
  // A red robot far away keeps each battle going until blue is gone or time runs out.
  const Case cases[] = {
      {"a turret against one robot", "0;0;100*", "6;0;140*", 0, 0, true},
      // The column's turrets fire as soon as they are on the cannon: it falls after one volley.
      {"a cannon against a tank column", "4;10;115*4;20;115*4;30;115*4;40;115*", "7;0;150*", 4, 1,
       true},
      {"a turret against a drone it can reach", "8;0;110*", "6;0;140*", 0, 0, true},
      {"a turret against a drone out of its range", "8;0;60*", "6;0;140*", 1, 0, false},
  };
  for (const Case& c : cases) {
    SimOptions o;
    o.blue = c.blue;
    o.red = "0;0;900*";
    o.redBase = c.base;
    o.seed = 3;
    o.maxSeconds = 60;
    o.headless = true;
    const SimResult r = RunOnce(o);
    int left = 0;
    for (const auto& [name, n] : r.survivorsBlue) left += n;
    EXPECT_EQ(left, c.blueLeft) << c.what << "\n" << FormatText(r);
    EXPECT_EQ(r.towersRed, 1) << c.what;
    EXPECT_EQ(r.towersDestroyed, c.towersDestroyed) << c.what << "\n" << FormatText(r);
    EXPECT_EQ(r.towerVolleys > 0, c.towersFired) << c.what << "\n" << FormatText(r);
    EXPECT_NE(FormatText(r).find("towers destroyed: "), std::string::npos);
  }
}

TEST(SimTowers, ABaseBattleHasOneHashForASeedWithOneToSixWorkers) {
  SimOptions o;
  o.blue = Row(4, 4, 10, 112) + Row(0, 4, -30, 100) + "8;-20;110*";
  o.red = "0;0;900*";
  o.redBase = "6;-40;140*6;0;140*6;40;140*7;0;170*7;60;160*0;30;200*";
  o.seed = 5;
  o.maxSeconds = 60;
  o.headless = true;
  const SimResult first = RunOnce(o);
  EXPECT_GT(first.towerVolleys, 0) << FormatText(first);
  EXPECT_EQ(RunOnce(o).hash, first.hash);
  for (int w = 1; w <= 6; ++w) {
    o.workers = w;
    const SimResult r = RunOnce(o);
    EXPECT_EQ(r.hash, first.hash) << w << " workers";
    EXPECT_EQ(r.towersDestroyed, first.towersDestroyed) << w << " workers";
  }
}

TEST(SimDeterminism, SameSeedSameHashWithOneToSixInlineWorkers) {
  SimOptions o;
  o.blue = Row(0, 6, -40, 0) + Row(1, 6, -40, -12) + Row(3, 4, -30, -24) + "8;0;10*";
  o.red = Row(0, 6, -40, 180) + Row(2, 6, -40, 192) + Row(4, 3, -30, 204) + "9;0;170*";
  o.seed = 11;
  o.maxSeconds = 400;
  o.workers = 1;
  const SimResult first = RunOnce(o);
  EXPECT_NE(first.winner, "none") << FormatText(first);
  for (int w = 1; w <= 6; ++w) {
    o.workers = w;
    const SimResult r = RunOnce(o);
    EXPECT_EQ(r.hash, first.hash) << w << " workers";
    EXPECT_EQ(r.frames, first.frames) << w << " workers";
  }
}

TEST(SimDeterminism, HeadlessTemplatesGiveTheSameBattle) {
  // Shapes, life bars and minimap icons are looks only: the outcome and hash stay the same.
  SimOptions o;
  o.blue = Row(0, 4, -20, 0) + Row(3, 2, -6, -12) + "8;0;10*";
  o.red = Row(2, 4, -20, 170) + Row(4, 2, -6, 182);
  o.seed = 4;
  o.maxSeconds = 300;
  const SimResult full = RunOnce(o);
  o.headless = true;
  const SimResult bare = RunOnce(o);
  EXPECT_EQ(bare.hash, full.hash) << FormatText(full) << FormatText(bare);
}

TEST(SimOptionsCheck, BadInputIsRefusedWithTheReason) {
  struct Case {
    std::string blue, red, base;
    int workers;
    double maxSeconds;
    const char* mentions;  // empty: accepted
    float frameTime = 1.0f / 60.0f;
  };
  const Case cases[] = {
      {"3;0;0*", "0;0;200*", "", 1, 60, ""},
      {"", "", "", 1, 60, ""},
      {"3;0;0", "0;0;200*", "", 1, 60, "--blue"},
      {"3;0;0*", "11;0;200*", "", 1, 60, "--red"},
      {"3;0;0*", "0;x;200*", "", 1, 60, "--red"},
      {"3;0;0*", "0;0;200*", "8;0;0*", 1, 60, "--red-base"},
      {"3;0;0*", "0;0;200*", "2;10;10", 1, 60, "--red-base"},
      {"3;0;0*", "0;0;200*", "", 0, 60, "--workers"},
      {"3;0;0*", "0;0;200*", "", 1, 0, "--max-seconds"},
      {"3;0;0*", "0;0;200*", "", 1, 60, "", 0.2f},
      {"3;0;0*", "0;0;200*", "", 1, 60, "--frame-time", 0},
      {"3;0;0*", "0;0;200*", "", 1, 60, "--frame-time", 2},
  };
  for (const Case& c : cases) {
    SimOptions o;
    o.blue = c.blue;
    o.red = c.red;
    o.redBase = c.base;
    o.workers = c.workers;
    o.maxSeconds = c.maxSeconds;
    o.frameTime = c.frameTime;
    std::string error;
    const bool ok = ValidateSimOptions(o, error);
    if (*c.mentions == '\0') {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok) << c.mentions;
      EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
      EXPECT_THROW(BattleSim{o}, std::invalid_argument);
    }
  }
}

TEST(SimOutput, TextAndJsonCarryTheSameFacts) {
  SimOptions o;
  o.blue = "3;0;0*3;20;0*";
  o.red = "0;0;200*0;20;200*";
  o.seed = 1;
  const SimResult r = RunOnce(o);
  const std::string text = FormatText(r);
  EXPECT_NE(text.find("winner: blue"), std::string::npos) << text;
  EXPECT_NE(text.find("survivors blue: tank1 x2"), std::string::npos) << text;
  EXPECT_NE(text.find("hash: "), std::string::npos);
  const std::string json = FormatJson(r);
  EXPECT_NE(json.find("\"winner\": \"blue\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"deaths\""), std::string::npos);
  EXPECT_NE(json.find("\"model\": \"robot1\""), std::string::npos);
}

}  // namespace
}  // namespace vorkan
