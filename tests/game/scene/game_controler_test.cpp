// The battle side of the scene controller: creation resets, unit creation for both teams,
// and the unit and projectile pass.
#include <gtest/gtest.h>

#include "game/battle/game_controler_registry.hpp"
#include "game/state/z.hpp"
#include "tests/game/units/battle_fixture.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing_support::BattleFixture;

// Puts units on a fresh battlefield with Blue and Red and checks creation, firing, projectile
// flight and death. Where a test needs the units in the registry, two frames run first. The firing
// tests then set target, state and canFire by hand and call UnitAndProjectilePass with a chosen
// time step. Counters and lists are static, so loops that count units or projectiles call Make()
// for each row to start from empty ones.
class SceneControler : public BattleFixture {
 protected:
  int Objects(std::string_view name) {
    int n = 0;
    for (const auto& o : scene().objects()) n += !o->IsDestroyed() && o->name == name ? 1 : 0;
    return n;
  }
};

TEST_F(SceneControler, CreationResetsTheCountersAndTheRegistry) {
  Blue(0, {0, 0, 0.5f});
  Red(0, 0, 300);
  Frames(2);
  // Values other than zero, so the zeros expected after Make() show a reset and not an untouched
  // start.
  Z::nbTeam1 = 9;
  Z::idBlue = 4;
  Z::idRed = 7;
  UnitControler::objid = 12;
  GameControler::listProjectileTeam2.Add(std::make_shared<Projectile>());
  Make();  // a new battle scene
  EXPECT_EQ(Z::nbTeam1, 0);
  EXPECT_EQ(Z::idBlue, 0);
  EXPECT_EQ(Z::idRed, 0);
  EXPECT_EQ(UnitControler::objid, 0);
  EXPECT_FALSE(Z::baseMode);
  EXPECT_EQ(GameControler::listTeam1.Count(), 0u);
  EXPECT_EQ(GameControler::listTeam2.Count(), 0u);
  EXPECT_EQ(GameControler::listProjectileTeam2.Count(), 0u);
  EXPECT_FALSE(gc().attackStarted);
}

TEST_F(SceneControler, CreateUnitByModel) {
  EXPECT_EQ(gc().unitTemplatesBlue.size(), 11u);
  // Eleven templates mean models 0 to 10; a number on either side must give an empty result, not
  // an index outside the list.
  EXPECT_FALSE(gc().CreateUnit(12, {0, 0, 0.5f}));
  EXPECT_FALSE(gc().CreateUnit(-1, {0, 0, 0.5f}));
  auto air2 = gc().CreateUnit(10, {5, 20, 5});
  ASSERT_TRUE(air2);
  EXPECT_EQ(air2->tag, "Player");
  // At the origin a free place is taken instead; units face 180 degrees about y.
  auto tank3 = gc().CreateUnit(5, {0, 0, 0});
  ASSERT_TRUE(tank3);
  const Vector3 p = tank3->transform().position();
  // The height is 10 although a y of 0 was passed, and the free place lies within 100 of the
  // origin on x, the upper end excluded.
  EXPECT_EQ(p.y, 10);
  EXPECT_GE(p.x, -100);
  EXPECT_LT(p.x, 100);
  EXPECT_NEAR(tank3->transform().eulerAngles().y, 180, 1e-3);
}

TEST_F(SceneControler, CreateUnitRedHeightsAndAttackStarted) {
  struct Row {
    int type;
    float height;
  };
  const Row rows[] = {{0, 10}, {7, 10}, {8, 20}, {9, 20}, {10, 20}};
  // Checked before the loop, because the accepted units below set attackStarted and would hide a
  // refused type setting it too.
  EXPECT_FALSE(gc().CreateUnitRed(11, 0, 0));
  EXPECT_FALSE(gc().attackStarted);
  for (const Row& r : rows) {
    auto go = gc().CreateUnitRed(r.type, 3 * r.type, -40);
    ASSERT_TRUE(go) << r.type;
    // Type 7, for example, goes to x 3 * 7 = 21 at height 10, type 8 to x 24 at height 20.
    EXPECT_EQ(go->transform().position(), (Vector3{3.0f * r.type, r.height, -40})) << r.type;
    EXPECT_EQ(go->tag, "Enemy");
  }
  EXPECT_TRUE(gc().attackStarted);
}

TEST_F(SceneControler, ADeadUnitExplodesAndLeavesInTheSameFrame) {
  struct Row {
    int team;
  };
  for (const Row r : {Row{1}, Row{2}}) {
    Make();
    std::vector<UnitDeath> deaths;
    gc().onDeath = [&](const UnitDeath& d) { deaths.push_back(d); };
    auto keep = r.team == 1 ? Blue(1, {40, 0, 0.5f}) : Red(1, 40, 300);
    auto dies = r.team == 1 ? Blue(3, {0, 0, 0.5f}) : Red(3, 0, 300);
    Frames(2);
    auto& list = r.team == 1 ? GameControler::listTeam1 : GameControler::listTeam2;
    ASSERT_EQ(list.Count(), 2u);
    dies->life = 0;
    // This one frame has to do it all: take the unit off the list, destroy its object, explode
    // once, report the death and rewrite the record.
    Frames(1);
    EXPECT_EQ(list.Count(), 1u) << r.team;
    EXPECT_TRUE(dies->IsDestroyed()) << r.team;
    EXPECT_EQ(Objects("explosion"), 1) << r.team;
    EXPECT_EQ(sound.CountSound("explosion"), 1) << r.team;
    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_EQ(deaths[0].model, 3);
    // The army record of that team is rewritten without the dead unit.
    const std::string record = (r.team == 1 ? Z::myUnits : Z::enemyUnits).value_or("?");
    // Searching back from position 0 makes rfind a prefix test: the record must start with the
    // survivor, model 1 at x 40.
    EXPECT_EQ(record.rfind("1;40;", 0), 0u) << record;
    EXPECT_EQ(std::count(record.begin(), record.end(), '*'), 1) << record;
  }
}

TEST_F(SceneControler, DueShotsBecomeOneProjectilePerFirePoint) {
  auto tank3 = Blue(5, {0, 0, 0.5f});  // two fire points
  auto red = Red(0, 0, -30);
  Frames(2);
  tank3->targetUnit.store(red);
  tank3->mvt = Mvt::attackingtarget;
  tank3->followingPath = true;
  tank3->canFire = true;
  const Vector3 fp0 = tank3->firePos[0]->position();
  // A step of 0 fires without any flight, so each projectile still sits at its fire point when
  // compared below.
  gc().UnitAndProjectilePass(0);
  ASSERT_EQ(GameControler::listProjectileTeam1.Count(), 2u);
  auto p = GameControler::listProjectileTeam1.At(0);
  EXPECT_EQ(p->fireInitPos.load(), fp0);
  EXPECT_EQ(p->firePos.load(), fp0);
  EXPECT_EQ(p->fireDistance.load(), 60);
  EXPECT_EQ(p->damage.load(), 1600);
  EXPECT_EQ(p->speed.load(), 100);
  EXPECT_FALSE(tank3->canFire);
  EXPECT_FALSE(tank3->followingPath);  // each shot stops the unit
  EXPECT_EQ(gc().projectilesFired, 2);
  EXPECT_EQ(gc().shotsFired, 1);
}

TEST_F(SceneControler, ShotsNeedTheTeamsFlagAndTheRightState) {
  struct Row {
    const char* what;
    int team;
    Mvt mvt;
    bool flag;
    size_t projectiles;
  };
  // The teams differ: a blue unit fires in both states, a red one in attacking only, even with its
  // flag set.
  const Row rows[] = {
      {"blue attacking", 1, Mvt::attacking, true, 1},
      {"blue attackingtarget", 1, Mvt::attackingtarget, true, 1},
      {"blue without blueAttack", 1, Mvt::attacking, false, 0},
      {"red attacking", 2, Mvt::attacking, true, 1},
      {"red attackingtarget", 2, Mvt::attackingtarget, true, 0},
      {"red without redAttack", 2, Mvt::attacking, false, 0},
  };
  for (const Row& r : rows) {
    Make();
    auto shooter = r.team == 1 ? Blue(0, {0, 0, 0.5f}) : Red(0, 0, 300);
    auto enemy = r.team == 1 ? Red(0, 0, -30) : Blue(0, {0, 0, 270});
    Frames(2);
    (r.team == 1 ? gc().blueAttack : gc().redAttack) = r.flag;
    shooter->targetUnit.store(enemy);
    shooter->mvt = r.mvt;
    shooter->canFire = true;
    gc().UnitAndProjectilePass(0);
    auto& list =
        r.team == 1 ? GameControler::listProjectileTeam1 : GameControler::listProjectileTeam2;
    EXPECT_EQ(list.Count(), r.projectiles) << r.what;
  }
}

TEST_F(SceneControler, AnEngagedUnitWithoutTargetReturnsToDefendingWithoutFiring) {
  auto u = Blue(0, {0, 0, 0.5f});
  Frames(2);
  u->mvt = Mvt::attackingtarget;
  // With canFire set, the missing target is what holds the shot back.
  u->canFire = true;
  gc().UnitAndProjectilePass(0);
  EXPECT_EQ(u->mvt, Mvt::defending);
  EXPECT_EQ(GameControler::listProjectileTeam1.Count(), 0u);
}

TEST_F(SceneControler, ProjectilesFlyAndSpentOnesGo) {
  auto u = Blue(0, {0, 0, 0.5f});
  auto red = Red(0, 0, -30);
  Frames(2);
  u->targetUnit.store(red);
  u->mvt = Mvt::attacking;
  u->canFire = true;
  gc().UnitAndProjectilePass(0);
  auto p = GameControler::listProjectileTeam1.At(0);
  ASSERT_TRUE(p);
  // The projectile refers to its object weakly, so a strong reference is taken now to ask about
  // the object after the projectile has left the list.
  auto go = p->tr.lock();
  const Vector3 start = p->firePos.load();
  const Vector3 forward = go->transform().forward();
  gc().UnitAndProjectilePass(0.1f);
  const Vector3 moved = p->firePos.load() - start;
  // 0.1 s at a speed of 100 is 10 units along the object's forward direction.
  EXPECT_NEAR((moved - forward * 10.0f).magnitude(), 0, 1e-3);
  p->toDelete = true;
  gc().UnitAndProjectilePass(0.1f);
  EXPECT_EQ(GameControler::listProjectileTeam1.Count(), 0u);
  Frames(1);
  EXPECT_TRUE(go->IsDestroyed());
}

}  // namespace
}  // namespace vorkan
