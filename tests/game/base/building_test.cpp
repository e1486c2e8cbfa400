// Building set-up, construction against the service clock, destruction into a ruin, the
// extractor's animation, the minimap icon and the records of the service's lists.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/mesh_renderer.hpp"
#include "engine/ui/widgets.hpp"
#include "game/battle/game_controler_registry.hpp"
#include "game/net/wire_records.hpp"
#include "tests/game/base/base_fixture.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing_support::BaseFixture;

class BuildingSetUp : public BaseFixture {
 protected:
  // The ready-in label's text, or "" when there is no visible label.
  std::string Label(const Building& b) {
    if (!b.txtReadyIn || !b.txtReadyIn->activeSelf()) return "";
    auto text = b.txtReadyIn->transform().GetChild(0)->gameObject().GetComponent<engine::Text>();
    return text ? text->text : b.readyInText;
  }
  // Whether every mesh of the body shows the under-construction (and ruin) look.
  static bool LooksUnder(const Building& b) {
    const engine::Transform* body = b.transform().Find("model");
    bool all = body != nullptr;
    std::function<void(const engine::Transform&)> walk = [&](const engine::Transform& t) {
      for (const auto& r : t.gameObject().GetComponents<engine::MeshRenderer>())
        all &= r->material() == b.matUnder;
      for (const engine::Transform* c : t.children()) walk(*c);
    };
    if (body) walk(*body);
    return all;
  }
};

TEST_F(BuildingSetUp, ReadyAtOnceOrUnderConstructionByKindTeamAndReadyTime) {
  struct Row {
    const char* what;
    int model;  // -1 the command center
    int team;
    int readyIn;  // seconds after now; the record's ready time
    bool ready;
    const char* label;
  };
  const Row rows[] = {
      {"parking with a future ready time", 5, 1, 500, true, ""},
      {"command center", -1, 1, 500, true, ""},
      {"generator at now + 90", 0, 1, 90, false, "1m 30s"},
      {"turret a day away", 6, 1, 86400, false, "1d 0h 0m 0s"},
      {"factory already finished", 2, 1, -5, true, ""},
      {"enemy generator with a future ready time", 0, 2, 90, true, ""},
  };
  Z::now = 1000.4;
  std::vector<engine::Ref<Building>> made;
  for (const Row& r : rows) {
    auto b = r.team == 1 ? Own(r.model, 0, 0, 1, 1000 + r.readyIn) : Enemy(r.model, 0, 0);
    if (r.team == 2) b->readyat = 1000 + r.readyIn;
    made.push_back(b);
  }
  Frames(1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(made[i]->isReady, r.ready) << r.what;
    EXPECT_EQ(Label(*made[i]), r.label) << r.what;
    EXPECT_EQ(LooksUnder(*made[i]), !r.ready) << r.what;
  }
  EXPECT_EQ(Voices("complet"), 0);
}

TEST_F(BuildingSetUp, AGeneratorCountsDownAndFinishesAtTheFirstCheckAfterItsTime) {
  Z::now = 5000;
  auto g = Own(0, 20, 20, 3, 5090);
  Frames(1);
  ASSERT_FALSE(g->isReady);
  EXPECT_EQ(Label(*g), "1m 30s");
  EXPECT_FALSE(g->smoke->activeSelf());
  RunUntilClock(5010.5);
  EXPECT_EQ(Label(*g), "1m 20s");  // refreshed once a second
  RunUntilClock(5089.9);
  EXPECT_FALSE(g->isReady);
  EXPECT_EQ(Label(*g), "1s");
  // The clock reaches 5090; the next one-second check finishes it, not sooner.
  while (!g->isReady && Z::now < 5092) sim->Step();
  EXPECT_TRUE(g->isReady);
  EXPECT_GE(Z::now, 5090.0);
  EXPECT_LT(Z::now, 5091.1);
  EXPECT_EQ(Label(*g), "");
  EXPECT_FALSE(LooksUnder(*g));
  EXPECT_TRUE(g->smoke->activeSelf());
  RunUntilClock(5100);
  EXPECT_EQ(Voices("complet"), 1);
}

TEST_F(BuildingSetUp, NothingIsDecidedBeforeTheServiceClockHasCome) {
  // The building list may come before the first user-data answer: Z.now is still 0.
  Z::clockKnown = false;
  Z::now = 0;
  auto finished = Own(0, 0, 0, 1, 4000);   // done long ago by the service's clock
  auto building = Own(1, 40, 0, 2, 9000);  // still an hour and more to go
  Frames(30);
  EXPECT_FALSE(finished->isReady);
  EXPECT_EQ(Label(*finished), "");  // no huge countdown
  EXPECT_EQ(Label(*building), "");
  Z::now = 5000;
  Z::clockKnown = true;
  Frames(2);
  EXPECT_TRUE(finished->isReady);
  EXPECT_FALSE(LooksUnder(*finished));
  EXPECT_EQ(Voices("complet"), 0);  // it was finished before the game started
  EXPECT_FALSE(building->isReady);
  EXPECT_EQ(Label(*building), "1h 6m 40s");
}

TEST_F(BuildingSetUp, ADestroyedBuildingTurnsToARuinOnceAndStays) {
  auto t = Enemy(6, 0, 100);
  Frames(2);
  ASSERT_EQ(GameControler::listTowerTeam2.Count(), 1u);
  ASSERT_TRUE(t->myImgLife);
  t->SubtractLife(t->life);
  Frames(1);
  EXPECT_TRUE(t->destroyed);
  EXPECT_TRUE(LooksUnder(*t));
  EXPECT_EQ(GameControler::listTowerTeam2.Count(), 0u);
  EXPECT_FALSE(t->myImgLife);
  EXPECT_FALSE(t->RoutineFireOK);
  t->SubtractLife(500);  // more damage changes nothing
  Frames(3);
  EXPECT_TRUE(t->gameObject().activeSelf());
  EXPECT_FALSE(t->IsDestroyed());  // the ruin stays in the scene, its references valid
  EXPECT_EQ(GameControler::listTowerTeam2.Count(), 0u);
}

TEST_F(BuildingSetUp, MinimapIconsAndSelectionMarker) {
  struct Row {
    Vector3 at;
    engine::Vector2 icon;
  };
  const Row rows[] = {
      {{-120, 0, 240}, {73, 103}}, {{0, 0, 0}, {83, 83}}, {{60, 0, -30}, {88, 80.5f}}};
  std::vector<engine::Ref<Building>> made;
  for (const Row& r : rows) made.push_back(Own(5, r.at.x, r.at.z));
  auto enemy = Enemy(5, 0, 300);
  Frames(1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    ASSERT_TRUE(made[i]->minimapUnit) << i;
    const Vector3 p = made[i]->minimapUnit->transform().localPosition();
    EXPECT_FLOAT_EQ(p.x, rows[i].icon.x) << i;
    EXPECT_FLOAT_EQ(p.y, rows[i].icon.y) << i;
  }
  EXPECT_FALSE(enemy->minimapUnit);  // enemy buildings have none
  ASSERT_TRUE(made[0]->selectBuilding);
  EXPECT_FALSE(made[0]->selectBuilding->activeSelf());
  made[0]->SelectThisBuilding(true);
  EXPECT_TRUE(made[0]->selectBuilding->activeSelf());
  made[0]->SelectThisBuilding(false);
  EXPECT_FALSE(made[0]->selectBuilding->activeSelf());
}

TEST_F(BuildingSetUp, TheExtractorsArmBobsAndItsDrillTurns) {
  auto e = Own(1, 0, 0);
  Frames(1);
  ASSERT_TRUE(e->isReady);
  ASSERT_TRUE(e->arm && e->drill);
  float lo = 99, hi = -99;
  const float yaw0 = e->drill->rotation().eulerAngles().y;
  for (int f = 0; f < 200; ++f) {
    Frames(1);
    lo = std::min(lo, e->arm->localPosition().y);
    hi = std::max(hi, e->arm->localPosition().y);
  }
  EXPECT_GE(lo, -2.11f);
  EXPECT_LE(hi, 2.11f);
  EXPECT_LT(lo, -1.8f);  // it went both ways
  EXPECT_GT(hi, 1.8f);
  EXPECT_NE(e->drill->rotation().eulerAngles().y, yaw0);
}

TEST_F(BuildingSetUp, RecordsOfTheServiceListsMakeTheirBuildings) {
  // The third field is not read; a field that is not a number reads as 0.
  const auto own = wire::DecodeBuildingList("5;3;x;100;-20;0#17;5;0;-40;60;0#tail");
  ASSERT_EQ(own.size(), 2u);
  std::vector<engine::Ref<Building>> list;
  Z::now = 700;
  const OwnListResult r =
      ApplyOwnBuildingList(scene(), sim->buildingTemplates(), own, list, {}, false);
  EXPECT_EQ(r.maxUnit, kBaseCapacity + kPlacesPerParking);
  ASSERT_EQ(list.size(), 2u);
  Frames(1);
  EXPECT_EQ(list[0]->buildingType, BuildingType::TankFactory);
  EXPECT_EQ(list[0]->id, 5);
  EXPECT_EQ(list[0]->gameObject().name, "Building5");
  EXPECT_FLOAT_EQ(list[0]->transform().position().x, 100);
  EXPECT_FLOAT_EQ(list[0]->transform().position().z, -20);
  EXPECT_TRUE(list[0]->isReady);
  EXPECT_EQ(list[0]->gameObject().tag, "FactoryTank");
  EXPECT_EQ(list[1]->buildingType, BuildingType::Parking);
  // A later list updates the ready time of a known id and makes only the new ones.
  const auto later = wire::DecodeBuildingList("5;3;0;100;-20;800#9;0;0;20;20;900#");
  const OwnListResult r2 =
      ApplyOwnBuildingList(scene(), sim->buildingTemplates(), later, list, {}, true);
  EXPECT_EQ(r2.maxUnit, kBaseCapacity);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->readyat, 800);
  EXPECT_EQ(list[2]->id, 9);
  EXPECT_EQ(Voices("commencing"), 1);
  // The enemy list: model;x;z, an unknown model makes nothing.
  const auto enemy = wire::DecodeEnemyBuildings("7;10;20*9;0;0*");
  ASSERT_EQ(enemy.size(), 2u);
  EXPECT_TRUE(PlaceBuilding(scene(), sim->buildingTemplates(), enemy[0].model, 2, 10, 20));
  EXPECT_FALSE(PlaceBuilding(scene(), sim->buildingTemplates(), enemy[1].model, 2, 0, 0));
}

}  // namespace
}  // namespace vorkan
