// Unit set-up, registration, naming, counting, life bar (UnitControler's first frame and
// destruction).
#include <gtest/gtest.h>

#include "game/battle/game_controler_registry.hpp"
#include "game/navigation/grid.hpp"
#include "game/navigation/pathfinding.hpp"
#include "game/state/z.hpp"
#include "tests/game/units/battle_fixture.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing_support::BattleFixture;

class UnitSetup : public BattleFixture {};

TEST_F(UnitSetup, NamesAndIdsFollowTheOrderOfFirstFrames) {
  auto b1 = Blue(0, {10, 0, 10});
  auto r1 = Red(1, 50, 300);
  auto b2 = Blue(1, {20, 0, 10});
  auto r2 = Red(1, 60, 300);
  auto r3 = Red(2, 70, 300);
  Frames(1);
  EXPECT_EQ(b1->gameObject().name, "Blue1");
  EXPECT_EQ(b2->gameObject().name, "Blue2");
  EXPECT_EQ(r3->gameObject().name, "Red3");
  EXPECT_EQ(b1->myId, 0);
  EXPECT_EQ(r3->myId, 4);
  EXPECT_EQ(GameControler::listTeam1.Count(), 2u);
  EXPECT_EQ(GameControler::listTeam2.Count(), 3u);
  EXPECT_EQ(Pathfinding::listAI.Count(), 5);
  // A new battle scene starts the ids and names again.
  Make();
  auto again = Blue(0, {10, 0, 10});
  Frames(1);
  EXPECT_EQ(again->myId, 0);
  EXPECT_EQ(again->gameObject().name, "Blue1");
}

TEST_F(UnitSetup, UnitsAtTheMapEdgeArePulledIn) {
  struct Row {
    Vector3 at;
    float minX, maxX, minZ, maxZ;  // half-open [min, max)
    bool height10;
  };
  const Row rows[] = {
      {{995, 0, 0}, 900, 980, -1, 1, true},
      {{-995, 0, 0}, -979, -899, -1, 1, true},
      {{0, 0, 995}, -1, 1, 900, 980, true},
      {{0, 5, -995}, -1, 1, -979, -899, false},  // keeps its height
  };
  std::vector<engine::Ref<UnitControler>> units;
  for (const Row& r : rows) units.push_back(Blue(0, r.at));
  Frames(1);
  for (size_t i = 0; i < units.size(); ++i) {
    const Vector3 p = units[i]->myPos.load();
    const Row& r = rows[i];
    EXPECT_GE(p.x, r.minX) << i;
    EXPECT_LT(p.x, r.maxX) << i;
    EXPECT_GE(p.z, r.minZ) << i;
    EXPECT_LT(p.z, r.maxZ) << i;
    EXPECT_EQ(std::floor(p.x), p.x) << i;
    if (r.height10)
      EXPECT_NEAR(p.y, 10, 0.5) << i;
    else
      EXPECT_NEAR(p.y, 5, 0.5) << i;
  }
}

TEST_F(UnitSetup, ATargetPointIsKeptOrAFreePlaceIsTaken) {
  auto none = Blue(0, {10, 0, 10});
  auto given = Blue(0, {30, 0, 10});
  given->targetPos = {123, 0, -45};
  Frames(1);
  EXPECT_EQ(given->targetPos, (Vector3{123, 0, -45}));
  const Vector3 free = none->targetPos;
  EXPECT_EQ(free.y, 10);
  EXPECT_GE(free.x, -100);
  EXPECT_LT(free.x, 100);
  EXPECT_FALSE(free == Vector3::zero());
}

TEST_F(UnitSetup, AirVehiclesAreNoGridObstacles) {
  Blue(8, {0, 20, 0});
  Blue(9, {10, 20, 0});
  Blue(10, {20, 20, 0});
  Blue(3, {40, 0, 0});
  Red(8, 0, 300);
  Red(0, 10, 300);
  Frames(1);
  EXPECT_EQ(Grid::listOjects.Count(), 2);
}

TEST_F(UnitSetup, PopulationCostCountsBlueUnitsOnly) {
  // The cost is the unit table's army places (what the service counts too).
  const auto& models = CurrentUnitTable().models;
  ASSERT_FALSE(models.empty());
  for (const UnitDef& u : models) {
    EXPECT_EQ(PopulationCost(static_cast<Model>(u.model)), u.size) << u.name;
    EXPECT_GE(u.size, 1) << u.name;
  }
  EXPECT_EQ(PopulationCost(static_cast<Model>(models.size())), 0);  // unlisted: costless
  auto tank5 = Blue(7, {0, 0, 0.5f});
  Red(7, 0, 300);
  Frames(1);
  EXPECT_EQ(Z::nbTeam1, 3);
  scene().Destroy(tank5->gameObject());
  Frames(1);
  EXPECT_EQ(Z::nbTeam1, 0);
}

TEST_F(UnitSetup, LifeBarAppearsAtTheFirstHitAndShowsTheFill) {
  auto u = Blue(3, {0, 0, 50});
  Frames(2);
  ASSERT_TRUE(u->myImgLife);
  EXPECT_FALSE(u->myImgLife->activeSelf());
  EXPECT_FALSE(u->lifeVisible);
  u->SubtractLife(u->life / 2);
  Frames(1);
  EXPECT_TRUE(u->myImgLife->activeSelf());
  ASSERT_NE(u->imgLife, nullptr);
  EXPECT_FLOAT_EQ(u->imgLife->localScale().x, 0.5f);
  // The bar follows the unit at heightLife above it.
  const Vector3 bar = u->myImgLife->transform().position();
  EXPECT_NEAR(bar.y - u->myPos.load().y, u->heightLife, 1e-3);
}

TEST_F(UnitSetup, RedUnitsStartHiddenBlueUnitsShown) {
  auto b = Blue(0, {0, 0, 0.5f});
  auto r = Red(0, 500, 500);
  Frames(1);
  EXPECT_TRUE(b->unitVisible);
  EXPECT_FALSE(r->unitVisible);
  // The blue unit's start marked the army for saving; the controller's first frame ticks at
  // once and saves it (the flag consumed, the record holding the unit).
  EXPECT_FALSE(Z::unitToSave);
  EXPECT_EQ(Z::myUnits.value_or("none"), "0;0;0*");
}

}  // namespace
}  // namespace vorkan
