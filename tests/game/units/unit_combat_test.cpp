// Unit combat and status: the angle test, the fire routine and its sounds, the turret reset,
// the once-per-second upkeep (righting, rescue, fog visibility), and the two effects.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/log.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "game/battle/fog_map.hpp"
#include "game/battle/game_controler_registry.hpp"
#include "game/scene/effects.hpp"
#include "game/ui/sound_controler.hpp"
#include "tests/game/units/battle_fixture.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing_support::BattleFixture;

TEST(FireAngle, SquaredDifferenceBelow200EachAngleTheShortestWayRound) {
  struct Row {
    Vector3 target, turret;
    bool ok;
  };
  const Row rows[] = {
      {{10, 10, 0}, {0, 0, 0}, false},   // 100 + 100 = 200 is not below 200
      {{10, 9, 0}, {0, 0, 0}, true},     // 181
      {{0, 359, 0}, {0, 1, 0}, true},    // 2 apart across north, not 358
      {{0, 350, 0}, {0, 10, 0}, false},  // 20 apart across north: 400
      {{359, 0, 0}, {1, 0, 0}, true},    // pitches 1 degree either side of level
      // A drone over its target: the turret has turned onto the aim but its roll reads back a
      // hair below 360 against the aim's 0. Refused, it never fired again.
      {{66.8f, 131.7f, 0}, {66.8f, 131.7f, 359.97f}, true},
      {{5, 200, 3}, {5, 200, 3}, true},
  };
  for (const Row& r : rows) EXPECT_EQ(FireAngleOK(r.target, r.turret), r.ok);
}

// The shot sounds are the unit table's, and every one is a sound the sound player plays.
TEST(ShotSound, ComesFromTheUnitTable) {
  const auto& models = CurrentUnitTable().models;
  ASSERT_EQ(models.size(), static_cast<size_t>(Model::air2) + 1);  // the enum names every row
  for (const UnitDef& u : models) {
    EXPECT_EQ(ShotSound(static_cast<Model>(u.model)), u.shot_sound) << u.name;
    if (!u.shot_sound.empty()) {
      const bool known = std::any_of(kEffects.begin(), kEffects.end(),
                                     [&](const EffectRow& e) { return e.name == u.shot_sound; });
      EXPECT_TRUE(known) << u.name << " fires a sound the player does not have: " << u.shot_sound;
    }
  }
  EXPECT_STREQ(ShotSound(static_cast<Model>(models.size())), "");  // unlisted: silent
  EXPECT_STREQ(ShotSound(static_cast<Model>(-1)), "");
}

class UnitCombat : public BattleFixture {
 protected:
  // A blue unit of `model` engaged with a red unit straight ahead (blue units face -z).
  std::pair<engine::Ref<UnitControler>, engine::Ref<UnitControler>> Duel(int model) {
    auto b = Blue(model, {0, 0, 0.5f});
    auto r = Red(0, 0, -15);
    Frames(2);
    b->targetUnit.store(r);
    b->mvt = Mvt::attacking;
    return {b, r};
  }
};

TEST_F(UnitCombat, AnEngagedUnitFiresAtItsRateWithItsSound) {
  struct Row {
    int model;
    const char* sound;
  };
  const Row rows[] = {{8, "fire"}, {5, "tank"}, {2, "slug"}};
  for (const Row& r : rows) {
    Make();
    gc().blueAttack = false;  // the scene controller leaves canFire to the test
    auto [b, red] = Duel(r.model);
    b->waitBeforeFire = 0.4f;
    // Aim long enough for the turret to align, then count shots over 4 s.
    int shots = 0;
    for (int f = 0; f < 240; ++f) {
      Frames(1);
      if (b->canFire) {
        ++shots;
        b->canFire = false;  // as the scene controller's pass does
      }
      EXPECT_FALSE(b->followingPath) << r.model;  // engaging stops the unit
    }
    EXPECT_GE(shots, 1) << r.model;
    EXPECT_LE(shots, 11) << r.model;  // at most one per 0.4 s
    EXPECT_GE(sound.CountSound(r.sound), 1) << r.model;
    EXPECT_EQ(sound.CountSound(r.sound), shots) << r.model;
    EXPECT_TRUE(b->routineFireEnabled);
  }
}

TEST_F(UnitCombat, ALostTargetEndsTheFightInTheSameFrame) {
  auto [b, r] = Duel(0);
  Frames(30);
  ASSERT_TRUE(b->routineFireEnabled);
  scene().Destroy(r->gameObject());
  Frames(1);  // destroyed at the end of this frame
  Frames(1);
  EXPECT_EQ(b->mvt, Mvt::defending);
  EXPECT_FALSE(b->canFire);
  EXPECT_FALSE(b->routineFireEnabled);
  EXPECT_TRUE(b->IsRoutineRunning("RoutineResetTurret"));
  Frames(100);
  EXPECT_FALSE(b->IsRoutineRunning("RoutineResetTurret"));
  ASSERT_NE(b->head, nullptr);
  EXPECT_LT(engine::Quaternion::Angle(b->head->localRotation(), engine::Quaternion::identity()), 5);
}

TEST_F(UnitCombat, BelowTheMapAUnitIsRescuedWithALogLine) {
  engine::log::Capture capture;
  auto u = Blue(0, {0, 0, 0.5f});
  Frames(2);
  u->transform().SetPosition({30, -25, 40});
  Frames(61);
  const Vector3 p = u->myPos.load();
  EXPECT_NEAR(p.x, 800, 0.5);
  EXPECT_NEAR(p.z, 800, 0.5);
  bool logged = false;
  for (const auto& line : capture.Lines()) {
    logged |= line.find("Blue1BAD ALTITUDE:") != std::string::npos &&
              line.find("30") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(UnitCombat, ATippedUnitIsRighted) {
  auto u = Blue(0, {0, 0, 0.5f});
  Frames(2);
  u->transform().SetRotation(engine::Quaternion::Euler(120, 30, 0));
  Frames(61);
  const Vector3 e = u->transform().eulerAngles();
  EXPECT_NEAR(e.x, 0, 1);
  EXPECT_NEAR(e.z, 0, 1);
}

TEST_F(UnitCombat, RedUnitsShowAndHideByTheirFogCell) {
  // At (-10, 30): hidden, the unit reads column 49 (int(49.5)); shown, column 50 (-10 / 20 + 50).
  Make(/*battle_passes=*/false, /*fog=*/false);  // no starting area: only what the test reveals
  auto r = Red(0, -10, 30);
  Frames(2);
  EXPECT_FALSE(r->unitVisible);
  FogMap::tabPixel.Set(49, 51);
  Frames(61);
  EXPECT_TRUE(r->unitVisible);
  EXPECT_TRUE(r->minimapUnit);
  Frames(61);
  EXPECT_FALSE(r->unitVisible);  // its shown-cell (50, 51) is not revealed
  FogMap::tabPixel.Set(50, 51);
  FogMap::tabPixel.Set(49, 51);
  Frames(122);
  EXPECT_TRUE(r->unitVisible);
}

// A red unit's minimap icon shows what the screen shows: it follows the unit while the unit
// is in sight, and once the unit hides (its fog check, once a second) it stays where the unit
// was last seen until the unit shows again.
TEST_F(UnitCombat, ARedUnitsMinimapIconFollowsItOnlyWhileInSight) {
  Make(/*battle_passes=*/false, /*fog=*/false);
  for (int c = 50; c < 60; ++c) {
    for (int r = 50; r < 60; ++r) FogMap::tabPixel.Set(c, r);  // ground x, z in [0, 200)
  }
  auto r = Red(8, 110, 110);  // a drone: kinematic, it stays where it is put
  Frames(2);
  Frames(61);
  ASSERT_TRUE(r->unitVisible);
  ASSERT_TRUE(r->minimapUnit);
  auto mark = [](float x, float z) { return Vector3{x / 12 + 83, z / 12 + 83, 0}; };
  struct Step {
    const char* what;
    Vector3 to;
    int frames;
    bool seen;
    Vector3 icon;
  };
  const Step steps[] = {
      {"moves in sight", {170, 20, 50}, 1, true, mark(170, 50)},
      {"moves into the dark, seen until its check", {400, 20, 400}, 61, false, mark(400, 400)},
      {"moves on in the dark", {500, 20, 300}, 61, false, mark(400, 400)},
      {"comes back into sight", {30, 20, 150}, 61, true, mark(30, 150)},
  };
  for (const Step& s : steps) {
    r->transform().SetPosition(s.to);
    Frames(s.frames);
    EXPECT_EQ(r->unitVisible, s.seen) << s.what;
    const Vector3 icon = r->minimapUnit->transform().localPosition();
    EXPECT_NEAR(icon.x, s.icon.x, 0.01) << s.what;
    EXPECT_NEAR(icon.y, s.icon.y, 0.01) << s.what;
  }
}

TEST_F(UnitCombat, HidingSwitchesEveryMeshOfTheUnit) {
  auto r = Red(3, 400, 400);
  Frames(1);
  auto meshes = [&] {
    int on = 0, all = 0;
    std::function<void(engine::Transform&)> walk = [&](engine::Transform& t) {
      for (const auto& m : t.gameObject().GetComponents<engine::MeshRenderer>()) {
        ++all;
        on += m->enabled ? 1 : 0;
      }
      for (engine::Transform* c : t.children()) walk(*c);
    };
    walk(r->transform());
    return std::pair{on, all};
  };
  EXPECT_GT(meshes().second, 3);
  EXPECT_EQ(meshes().first, 0);  // red units start hidden
  r->ShowUnit(true);
  EXPECT_EQ(meshes().first, meshes().second);
}

TEST_F(UnitCombat, BlueUnitsRevealTheirSurroundings) {
  Blue(0, {300, 0, 300});
  Frames(2);
  // (300, 300): column 65, row 65; the block reaches two rows towards -z.
  for (int i = 64; i <= 66; ++i) {
    for (int j = 63; j <= 65; ++j) EXPECT_TRUE(FogMap::tabPixel.Get(i, j)) << i << "," << j;
  }
  EXPECT_FALSE(FogMap::tabPixel.Get(65, 66));
}

TEST_F(UnitCombat, ExplosifGoesAfterFourSeconds) {
  auto e = scene().CreateGameObject("boom");
  e->AddComponent<Explosif>();
  Frames(60 * 4 - 2);
  EXPECT_FALSE(e->IsDestroyed());
  Frames(4);
  EXPECT_TRUE(e->IsDestroyed());
}

TEST_F(UnitCombat, RotEffectTurnsAboutItsAxle) {
  auto o = scene().CreateGameObject("radar");
  auto swing = std::make_shared<RotEffect>();
  swing->axle = 3;
  swing->minAngle = -10;
  swing->maxAngle = 10;
  o->Attach(swing);
  Frames(200);
  EXPECT_GE(swing->rot, -13);
  EXPECT_LE(swing->rot, 13);
  const Vector3 e = o->transform().localEulerAngles();
  EXPECT_NEAR(e.x, 0, 1e-3);
  EXPECT_NEAR(e.y, 0, 1e-3);
}

}  // namespace
}  // namespace vorkan
