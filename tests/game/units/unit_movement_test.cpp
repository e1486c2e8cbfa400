// Unit movement: paths, straight flight, the obstacle and line-of-sight rays, the periodic
// decision of both teams.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/log.hpp"
#include "engine/physics/box_collider.hpp"
#include "game/base/building.hpp"
#include "game/battle/game_controler_registry.hpp"
#include "game/navigation/pathfinding.hpp"
#include "game/scene/unit_content.hpp"
#include "game/state/z.hpp"
#include "tests/game/units/battle_fixture.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing_support::BattleFixture;

class UnitMovement : public BattleFixture {
 protected:
  // On the building layer the grid marks the block's cells; on the default layer it does not.
  engine::Ref<engine::GameObject> Block(Vector3 at, Vector3 size, int layer = kBuildingLayer) {
    auto b = scene().CreateGameObject("Block");
    b->layer = layer;
    b->transform().SetPosition(at);
    b->AddComponent<engine::BoxCollider>()->size = size;
    world().SyncTransforms();
    return b;
  }
};

TEST_F(UnitMovement, AGroundUnitFollowsItsPathAndStopsAtTheGoal) {
  auto u = Blue(1, {0, 0, 0.5f});
  Frames(2);
  u->mvt = Mvt::moving;
  u->MoveTo({150, 0, 120});
  EXPECT_TRUE(FramesUntil(60 * 40, [&] { return u->mvt == Mvt::defending; }));
  EXPECT_LT(Z::DistanceXZ(u->myPos.load(), {150, 0, 120}), 6.0f);
  EXPECT_FALSE(u->followingPath);
  ASSERT_TRUE(u->pathAI.has_value());
}

// Long frames (a slow machine) hold several physics steps each: the unit still steers between
// them and decides as often per game second, so it takes nearly the route and time of 60 Hz.
TEST_F(UnitMovement, LongFramesFollowTheSameRouteInTheSameTime) {
  struct Trip {
    std::vector<Vector3> route;  // where the unit stood at each fifth of a game second
    double arrival = -1;
  };
  auto drive = [&](float frameTime) {
    Make(false, true, 7, frameTime);
    Block({60, 0, 60}, {40, 20, 40});  // in the way: the path bends round it
    sim->field().grid->RefreshBuilding();
    auto u = Blue(1, {0, 0, 0.5f});
    Frames(1);
    u->mvt = Mvt::moving;
    u->MoveTo({130, 0, 100});  // behind the block, off the unit's heading
    Trip trip;
    double nextSample = 0;
    while (sim->time() < 40 && u->mvt != Mvt::defending) {
      sim->Step();
      for (; nextSample <= sim->time(); nextSample += 0.2) trip.route.push_back(u->myPos.load());
    }
    if (u->mvt == Mvt::defending) trip.arrival = sim->time();
    EXPECT_LT(Z::DistanceXZ(u->myPos.load(), {130, 0, 100}), 6.0f) << frameTime;
    return trip;
  };
  const Trip ref = drive(1.0f / 60.0f);
  ASSERT_GT(ref.arrival, 0);
  for (float frameTime : {1.0f / 15.0f, 0.1f, 0.2f}) {
    SCOPED_TRACE(frameTime);
    const Trip t = drive(frameTime);
    ASSERT_GT(t.arrival, 0);
    EXPECT_NEAR(t.arrival, ref.arrival, 1.0);
    float worst = 0;
    for (size_t i = 0; i < std::min(t.route.size(), ref.route.size()); ++i) {
      worst = std::max(worst, Z::DistanceXZ(t.route[i], ref.route[i]));
    }
    EXPECT_LT(worst, 8.0f);
  }
}

// A budget far too small for the trip: the answers are partial, and at the end of each the unit
// asks again from where it stands, until it is round the corner and at the goal. A block stands
// between the unit and the goal, so its line of sight does not cut the first paths short.
TEST_F(UnitMovement, AGoalBeyondTheSearchBudgetIsReachedOverSeveralRequests) {
  Block({160, 0, 40}, {280, 20, 280});  // x 20..300, z -100..180: round its corner at (0, 180)
  sim->field().grid->RefreshBuilding();
  sim->field().pathfinding->expansionBudget = 6;
  auto u = Blue(1, {0, 0, 0.5f});
  Frames(2);
  u->mvt = Mvt::moving;
  u->MoveTo({200, 0, 200});
  const MyPath& slot = *Pathfinding::listAI.Get(u->myId);
  std::shared_ptr<const PathAnswer> last;
  int answers = 0, partial = 0;
  const bool arrived = FramesUntil(60 * 60, [&] {
    if (auto a = slot.Load(); a && a != last) {
      last = a;
      ++answers;
      partial += a->outcome == PathOutcome::Partial ? 1 : 0;
    }
    return u->mvt == Mvt::defending;
  });
  EXPECT_TRUE(arrived);
  EXPECT_LT(Z::DistanceXZ(u->myPos.load(), {200, 0, 200}), 6.0f);
  // Each answer after the first came from a request made at the end of a partial path.
  EXPECT_GE(partial, 3);
  EXPECT_GE(answers, partial);
}

// A goal walled in all round: one request, one empty answer, one log line; the unit stays.
TEST_F(UnitMovement, AnUnreachableGoalIsAskedForOnceAndLoggedOnce) {
  Block({200, 0, 240}, {100, 20, 20});
  Block({200, 0, 160}, {100, 20, 20});
  Block({160, 0, 200}, {20, 20, 100});
  Block({240, 0, 200}, {20, 20, 100});
  sim->field().grid->RefreshBuilding();
  auto u = Blue(1, {0, 0, 0.5f});
  Frames(2);
  engine::log::Capture capture;
  u->mvt = Mvt::moving;
  u->MoveTo({200, 0, 200});
  const MyPath& slot = *Pathfinding::listAI.Get(u->myId);
  std::shared_ptr<const PathAnswer> last;
  int answers = 0;
  for (int i = 0; i < 60 * 5; ++i) {
    Frames(1);
    if (auto a = slot.Load(); a && a != last) {
      last = a;
      ++answers;
    }
  }
  EXPECT_EQ(answers, 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->outcome, PathOutcome::None);
  EXPECT_EQ(capture.Count("no path to (200, 200)"), 1u);
  EXPECT_FALSE(u->followingPath);
  EXPECT_LT(Z::DistanceXZ(u->myPos.load(), {0, 0, 0.5f}), 1.0f);
}

// A low building (a parking's pad) hides from the line-of-sight ray, which passes over it: the
// unit leaves its path, cuts the corner straight at its goal and presses against the pad. It
// gets nowhere, so it asks for a new path from where it stands, keeps to that path's points and
// arrives.
TEST_F(UnitMovement, AUnitPressedAgainstALowBuildingTakesANewPathAndArrives) {
  Block({60, 0, 60}, {60, 1.2f, 60});  // x 30..90, z 30..90; its top is below the ray
  sim->field().grid->RefreshBuilding();
  auto u = Blue(1, {40, 0, 10});
  Frames(2);
  engine::log::Capture capture;
  u->mvt = Mvt::moving;
  u->MoveTo({75, 0, 130});  // behind the pad: the straight line crosses it
  EXPECT_TRUE(FramesUntil(60 * 60, [&] { return u->mvt == Mvt::defending; }));
  EXPECT_LT(Z::DistanceXZ(u->myPos.load(), {75, 0, 130}), 6.0f);
  EXPECT_EQ(capture.Count("stuck at"), 0u);
}

// Something the path search does not know of stands in the way: new paths lead into it again,
// so after twelve seconds without headway the unit gives the order up, says so once, and stands
// ready to fight where it is.
TEST_F(UnitMovement, AUnitThatGetsNowhereGivesItsOrderUpOnce) {
  // Walls round the goal, not stamped on the grid: z 60..240, x -90..90.
  Block({0, 0, 62}, {184, 20, 4}, 0);
  Block({0, 0, 238}, {184, 20, 4}, 0);
  Block({-90, 0, 150}, {4, 20, 184}, 0);
  Block({90, 0, 150}, {4, 20, 184}, 0);
  auto u = Blue(1, {0, 0, 0.5f});
  Frames(2);
  engine::log::Capture capture;
  u->mvt = Mvt::moving;
  u->MoveTo({0, 0, 150});
  ASSERT_TRUE(FramesUntil(60 * 10, [&] { return u->myPos.load().z > 45; })) << u->myPos.load().z;
  const double blocked = sim->time();
  EXPECT_TRUE(FramesUntil(60 * 30, [&] { return u->mvt == Mvt::defending; }));
  EXPECT_NEAR(sim->time() - blocked, 12, 3);
  EXPECT_FALSE(u->followingPath);
  EXPECT_LT(u->myPos.load().z, 60);
  Frames(60 * 15);
  EXPECT_EQ(capture.Count("stuck at"), 1u);
}

TEST_F(UnitMovement, ADroneFliesStraightWithoutAPathRequest) {
  auto d = Blue(8, {0, 20, 0.5f});
  // Take-off first: it rises above 20 and sends itself a little further.
  EXPECT_TRUE(FramesUntil(300, [&] { return d->myPos.load().y > 20; }));
  Frames(5);
  const int requestsBefore = Pathfinding::listRequest.Count();
  d->mvt = Mvt::moving;
  d->MoveTo({-100, 0, 80});
  EXPECT_EQ(Pathfinding::listRequest.Count(), requestsBefore);
  Frames(1);
  EXPECT_FALSE(d->IsRoutineRunning("RoutinePathRequest"));
  EXPECT_TRUE(FramesUntil(60 * 30, [&] { return d->mvt == Mvt::defending; }));
  EXPECT_LT(Z::DistanceXZ(d->myPos.load(), {-100, 0, 80}), 6.0f);
}

TEST_F(UnitMovement, ObstacleRayAdjustsTheSpeed) {
  auto u = Blue(1, {0, 0, 0.5f});
  Frames(2);
  u->followingPath = false;  // driven by hand below
  const float maxSpeed = static_cast<float>(u->maxSpeed);
  u->maxRay = 8;
  u->targetPos = u->myPos.load() + Vector3{0, 0, 300};
  struct Row {
    const char* what;
    float gap;  // distance from the unit's origin to the obstacle's near face; <0: none
    float start;
    float expected;
  };
  const Row rows[] = {
      {"obstacle 1 ahead stops", 1, maxSpeed, 0},
      {"obstacle 4 ahead pulls a tenth toward maxSpeed / 4", 4, maxSpeed,
       maxSpeed + (maxSpeed / 4 - maxSpeed) * 0.1f},
      {"clear ray pulls a tenth back to maxSpeed", -1, 0, maxSpeed * 0.1f},
  };
  const Vector3 p = u->myPos.load();
  const Vector3 fwd = u->transform().forward();
  for (const Row& r : rows) {
    engine::Ref<engine::GameObject> block;
    if (r.gap > 0) block = Block(p + fwd * (r.gap + 0.5f), {20, 4, 1});
    u->rightOffset = 0;
    u->limitSpeed = r.start;
    u->LimitCollision();
    EXPECT_NEAR(u->limitSpeed, r.expected, 0.05f) << r.what;
    if (block) {
      scene().Destroy(*block);
      Frames(1);
      u->followingPath = false;
    }
  }
}

TEST_F(UnitMovement, RaysSweepCentreRightLeft) {
  auto u = Blue(3, {0, 0, 0.5f});
  Frames(2);
  const float rayon = u->rayon;
  EXPECT_FLOAT_EQ(rayon, 4.0f / 3);  // tank1 collider width 4
  u->rightOffset = 0;
  std::vector<float> seen;
  for (int i = 0; i < 4; ++i) {
    u->LimitCollision();
    seen.push_back(u->rightOffset);
  }
  EXPECT_EQ(seen, (std::vector<float>{rayon, -rayon, 0, rayon}));
}

TEST_F(UnitMovement, ElevenClearLinesOfSightLeaveThePath) {
  auto u = Blue(1, {0, 0, 0.5f});
  Frames(2);
  u->targetPos = {0, 0, 200};
  u->followingPathAI = true;
  u->nbRayOK = 0;
  for (int i = 0; i < 10; ++i) u->LimitCollision();
  EXPECT_TRUE(u->followingPathAI);
  u->LimitCollision();
  EXPECT_FALSE(u->followingPathAI);
  // A wall in between resets the count.
  Block({0, 0, 100}, {60, 20, 2});
  u->followingPathAI = true;
  u->LimitCollision();
  EXPECT_EQ(u->nbRayOK, 0);
  EXPECT_TRUE(u->followingPathAI);
}

TEST_F(UnitMovement, BlueMovingToAVanishedTargetStopsAtTheNextDecision) {
  auto b = Blue(0, {0, 0, 0.5f});
  auto r = Red(0, 0, 300);
  Frames(2);
  b->mvt = Mvt::movingtotarget;
  b->targetUnit.store(r);
  scene().Destroy(r->gameObject());
  Frames(7);  // a decision every sixth frame
  EXPECT_EQ(b->mvt, Mvt::defending);
  EXPECT_FALSE(b->followingPath);
}

TEST_F(UnitMovement, RedUnitsPickWhatTheyCanFireAt) {
  // Team 1 holds one unit: a red unit always picks it and heads for it.
  auto blue = Blue(0, {0, 0, 0.5f});
  auto red = Red(0, 0, 300);
  Frames(1);
  red->waitForUpdate = 5;  // decide in the next frame
  Frames(1);
  EXPECT_TRUE(red->targetUnit.load() == blue);
  EXPECT_TRUE(red->IsRoutineRunning("RoutinePathRequest"));
  // A red unit that cannot fire at air drops an air target at once.
  Make();
  Blue(8, {0, 20, 0.5f});
  auto tank = Red(3, 0, 300);
  Frames(1);
  tank->waitForUpdate = 5;
  Frames(1);
  EXPECT_FALSE(tank->targetUnit.alive());
  EXPECT_FALSE(tank->IsRoutineRunning("RoutinePathRequest"));
}

TEST_F(UnitMovement, RedUnitsWithoutGroundFireNeverPickATower) {
  auto tower = std::make_shared<Building>();
  tower->life = 500;
  tower->myPos = Vector3{0, 0, 0};
  auto record = std::make_shared<Building1>();
  record->state = engine::Ref<SharedTower>(tower);
  record->_building = engine::Ref<Building>(tower);
  record->pos = Vector3{0, 0, 0};
  auto red = Red(3, 0, 300);
  Frames(1);
  GameControler::listTowerTeam1.Add(record);
  red->canFireGround = false;
  red->waitForUpdate = 5;
  Frames(1);
  EXPECT_FALSE(red->targetBuilding.alive());
  red->canFireGround = true;
  red->waitForUpdate = 5;
  Frames(1);
  EXPECT_TRUE(red->targetBuilding.load() == engine::Ref<Building>(tower));
  EXPECT_TRUE(red->IsRoutineRunning("RoutinePathRequest"));
}

}  // namespace
}  // namespace vorkan
