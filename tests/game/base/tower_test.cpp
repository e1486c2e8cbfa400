// Towers: registration once ready, the life bar, aiming, the fire routine's cadence and
// volleys, and the one-routine rule.
#include <gtest/gtest.h>

#include "game/battle/game_controler_registry.hpp"
#include "tests/game/base/base_fixture.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing_support::BaseFixture;

class Tower : public BaseFixture {
 protected:
  // A red tower of `model` at (0, 100) and a blue robot 40 in front of it, the tower aimed at
  // it by hand (the target-search pass is off).
  void Arm(int model) {
    tower = Enemy(model, 0, 100);
    robot = Blue(0, {0, 0, 60});
    Frames(2);
    ASSERT_TRUE(tower->isInitialized);
  }
  void Target(bool on) {
    if (on) {
      tower->target.store(engine::Ref<SharedUnit>(robot));
    } else {
      tower->target.store(nullptr);
    }
  }
  // Seconds of scene time.
  double Now() const { return sim->time(); }

  engine::Ref<Building> tower;
  engine::Ref<UnitControler> robot;
};

TEST_F(Tower, VolleysFollowTheCadenceFromEachFirePointWithTheirSound) {
  struct Row {
    int model;
    size_t projectiles;  // per volley: one per fire point
    const char* sound;
    float firewait;
  };
  const Row rows[] = {{6, 2, "tank", 0.4f}, {7, 1, "canon", 2.0f}};
  for (const Row& r : rows) {
    MakeBase();
    Arm(r.model);
    ASSERT_FLOAT_EQ(tower->firewait, r.firewait);
    const double t0 = Now();
    Target(true);
    ASSERT_TRUE(FramesUntil(600, [&] { return tower->volleys > 0; })) << r.model;
    // Never on the first step after the target came: one whole wait at the least.
    EXPECT_GE(Now() - t0, r.firewait - 1e-4) << r.model;
    EXPECT_TRUE(
        FireAngleOK(tower->rotationToTarget.eulerAngles(), tower->head->rotation().eulerAngles()))
        << r.model;
    const double first = Now();
    const size_t afterFirst = GameControler::listProjectileTeam2.Count();
    EXPECT_EQ(afterFirst, r.projectiles) << r.model;
    EXPECT_EQ(sound.CountSound(r.sound), static_cast<int>(r.projectiles)) << r.model;
    // Ten more cadences: ten more volleys, each at most once per wait.
    while (Now() - first < 10 * r.firewait + 0.01) sim->Step();
    EXPECT_EQ(tower->volleys, 11) << r.model;
    EXPECT_EQ(sound.CountSound(r.sound), static_cast<int>(11 * r.projectiles)) << r.model;
    auto p = GameControler::listProjectileTeam2.At(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->damage, tower->damage);
    EXPECT_EQ(p->fireDistance, tower->firedistance);
    EXPECT_EQ(p->speed, 100);
  }
}

TEST_F(Tower, ALostTargetEndsTheRoutineAndANewOneWaitsAgainBeforeFiring) {
  Arm(6);
  Target(true);
  ASSERT_TRUE(FramesUntil(300, [&] { return tower->volleys >= 2; }));
  Target(false);
  const int64_t fired = tower->volleys;
  // One more wait, then the routine is over.
  ASSERT_TRUE(FramesUntil(60, [&] { return !tower->IsRoutineRunning("RoutineFire"); }));
  EXPECT_FALSE(tower->RoutineFireOK);
  Frames(60);
  EXPECT_EQ(tower->volleys, fired);
  const double t0 = Now();
  Target(true);
  ASSERT_TRUE(FramesUntil(300, [&] { return tower->volleys > fired; }));
  EXPECT_GE(Now() - t0, tower->firewait - 1e-4);
}

TEST_F(Tower, OneFireRoutineWhateverTheTargetDoes) {
  // A target lost and found again while the routine is in its last wait once started a second
  // routine beside the first, doubling the cadence.
  Arm(6);
  Target(true);
  ASSERT_TRUE(FramesUntil(300, [&] { return tower->volleys >= 1; }));
  const double t0 = Now();
  const int64_t v0 = tower->volleys;
  int most = 0;
  for (int f = 0; f < 60 * 8; ++f) {
    Target(f % 20 != 0);  // lost for one frame in every twenty
    sim->Step();
    most = std::max(most, tower->RoutineCount());
  }
  EXPECT_EQ(most, 1);
  const double seconds = Now() - t0;
  EXPECT_LE(tower->volleys - v0, static_cast<int64_t>(seconds / tower->firewait) + 1);
}

TEST_F(Tower, LifeBarShowsFromTheFirstHit) {
  Arm(7);
  ASSERT_TRUE(tower->myImgLife);
  EXPECT_FALSE(tower->myImgLife->activeSelf());
  EXPECT_FLOAT_EQ(tower->maxLife, 1300);
  tower->SubtractLife(325);
  Frames(1);
  EXPECT_TRUE(tower->myImgLife->activeSelf());
  EXPECT_FLOAT_EQ(tower->imgLife->localScale().x, 0.75f);
  const Vector3 bar = tower->myImgLife->transform().position();
  EXPECT_FLOAT_EQ(bar.y, tower->transform().position().y + tower->heightLife);
}

TEST_F(Tower, AnUnfinishedTowerOfThePlayerNeitherRegistersNorFires) {
  Z::now = 100;
  auto own = Own(6, 0, -60, 4, 160);
  auto red = Red(0, 0, -20);
  Frames(2);
  EXPECT_EQ(GameControler::listTowerTeam1.Count(), 0u);
  own->target.store(engine::Ref<SharedUnit>(red));
  Frames(60);
  EXPECT_EQ(own->volleys, 0);
  RunUntilClock(161.5);
  ASSERT_TRUE(own->isReady);
  EXPECT_EQ(GameControler::listTowerTeam1.Count(), 1u);
  auto rec = GameControler::listTowerTeam1.At(0);
  EXPECT_EQ(rec->_building.get(), own.get());
  EXPECT_EQ(rec->state.get(), static_cast<SharedTower*>(own.get()));
  EXPECT_FLOAT_EQ(rec->pos.load().z, -60);
}

}  // namespace
}  // namespace vorkan
