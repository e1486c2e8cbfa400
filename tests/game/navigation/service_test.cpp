// The path service's queue and slots, both workers' loops run inline with a manual clock, and
// both check routines driven by the frame loop.
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/physics/box_collider.hpp"
#include "game/navigation/pathfinding.hpp"
#include "tests/game/navigation/nav_fixtures.hpp"

namespace vorkan {
namespace {

using testing_nav::Block;
using testing_nav::Centre;
using testing_nav::MakeGrid;

class PathService : public testing::Test {
 protected:
  std::shared_ptr<Grid> g = MakeGrid(20, 20);
  std::shared_ptr<Pathfinding> pf = std::make_shared<Pathfinding>();
  engine::ManualClock clock;
  void SetUp() override {
    Pathfinding::listAI.Clear();
    Pathfinding::listRequest.Clear();
    pf->grid = g;
    pf->worker.clock = &clock;
    for (int id = 0; id < 3; ++id) Pathfinding::listAI.Add(id);
  }
  void TearDown() override {
    Pathfinding::listAI.Clear();
    Pathfinding::listRequest.Clear();
  }
  MyPath& Slot(int id) { return *Pathfinding::listAI.Get(id); }
};

TEST_F(PathService, ServesInArrivalOrderAndTheSlotKeepsTheLaterAnswer) {
  EXPECT_EQ(Slot(0).Load(), nullptr);  // none while awaited
  Pathfinding::FindPath2(0, Centre(*g, 2, 5), Centre(*g, 8, 5));
  Pathfinding::FindPath2(1, Centre(*g, 2, 5), Centre(*g, 2, 5));  // same cell: no points
  Pathfinding::FindPath2(0, Centre(*g, 2, 5), Centre(*g, 2, 12));
  std::vector<int> seen;
  while (pf->ServeOneRequest()) seen.push_back(Pathfinding::nbRequest);
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Pathfinding::nbRequest, 0);
  ASSERT_NE(Slot(0).Load(), nullptr);
  EXPECT_EQ(*Slot(0).Load(), (PathAnswer{{Centre(*g, 2, 11)}, PathOutcome::Found}));
  ASSERT_NE(Slot(1).Load(), nullptr);
  EXPECT_EQ(*Slot(1).Load(), (PathAnswer{{}, PathOutcome::Found}));  // found, and no points
  EXPECT_EQ(Slot(2).Load(), nullptr);
  Slot(0).Clear();
  EXPECT_EQ(Slot(0).Load(), nullptr);
}

TEST_F(PathService, AFailedSearchStaysAtTheHead) {
  engine::log::Capture capture;
  pf->grid = nullptr;
  Pathfinding::FindPath2(0, {}, {10, 0, 10});
  EXPECT_THROW(pf->ServeOneRequest(), std::runtime_error);
  EXPECT_TRUE(capture.Contains("grid NULL"));
  EXPECT_EQ(Pathfinding::listRequest.Count(), 1);
  pf->grid = g;
  EXPECT_TRUE(pf->ServeOneRequest());
  EXPECT_NE(Slot(0).Load(), nullptr);
  EXPECT_EQ(Pathfinding::listRequest.Count(), 0);
}

TEST_F(PathService, ARequestWithoutASlotIsDroppedAndTheQueueGoesOn) {
  engine::log::Capture capture;
  Pathfinding::FindPath2(7, {}, {50, 0, 0});
  Pathfinding::FindPath2(-1, {}, {50, 0, 0});
  Pathfinding::FindPath2(2, Centre(*g, 2, 5), Centre(*g, 8, 5));
  while (pf->ServeOneRequest()) {
  }
  EXPECT_EQ(capture.Count("has no result slot"), 2u);
  ASSERT_NE(Slot(2).Load(), nullptr);
  EXPECT_EQ(Slot(2).Load()->points, PathPoints{Centre(*g, 7, 5)});
}

TEST_F(PathService, APointThatIsNotANumberGetsNoPathAndALogLine) {
  engine::log::Capture capture;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Pathfinding::FindPath2(1, {nan, 0, 0}, Centre(*g, 8, 5));
  EXPECT_TRUE(pf->ServeOneRequest());
  ASSERT_NE(Slot(1).Load(), nullptr);
  EXPECT_EQ(*Slot(1).Load(), PathAnswer{});  // no points, no path
  EXPECT_TRUE(capture.Contains("not a number"));
}

TEST_F(PathService, WorkerServesUntilTheHeartbeatIsStale) {
  engine::log::Capture capture;
  Pathfinding::FindPath2(0, Centre(*g, 2, 5), Centre(*g, 8, 5));
  Pathfinding::FindPath2(1, Centre(*g, 2, 5), Centre(*g, 8, 6));
  int sleeps = 0;
  pf->worker.sleep = [&](std::stop_token, std::chrono::milliseconds d) {
    EXPECT_EQ(d.count(), 1);
    ++sleeps;
    clock.Advance(4);  // idle polls; the third makes the heartbeat 12 s old
  };
  pf->worker.launchWorker = [](auto body) { body(std::stop_token{}); };  // inline
  pf->StartWorker();
  EXPECT_EQ(sleeps, 4);  // the timed-out iteration still polls once
  EXPECT_FALSE(pf->threadEnabled);
  EXPECT_NE(Slot(0).Load(), nullptr);
  EXPECT_NE(Slot(1).Load(), nullptr);
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ThreadFindPath#START");
  EXPECT_EQ(lines[1], "ThreadFindPath timeout");
  EXPECT_EQ(lines[2], "ThreadFindPath#STOP");
}

TEST_F(PathService, WorkerLogsARepeatedFailureOnceAndPausesBeforeRetrying) {
  engine::log::Capture capture;
  pf->grid = nullptr;
  Pathfinding::FindPath2(0, {}, {10, 0, 10});
  std::vector<int64_t> sleeps;
  pf->worker.sleep = [&](std::stop_token, std::chrono::milliseconds d) {
    sleeps.push_back(d.count());
    if (sleeps.size() == 2) pf->grid = g;  // the grid appears: the same request is served
    if (sleeps.size() == 3) pf->threadEnabled = false;
  };
  pf->worker.launchWorker = [](auto body) { body(std::stop_token{}); };  // inline
  pf->StartWorker();
  EXPECT_EQ(capture.Count(clock.LocalDateTimeText() + " ThreadFindPath: Thread Exceptiongrid NULL"),
            1u);  // two failures in a row are one burst
  const int64_t pause = engine::kWorkerFailurePause.count();
  EXPECT_EQ(sleeps, (std::vector<int64_t>{pause, pause, 1}));  // served at once, then a poll
  EXPECT_NE(Slot(0).Load(), nullptr);
}

TEST(GridWorker, PassesEveryTwentyMillisecondsUntilTheHeartbeatIsStale) {
  engine::log::Capture capture;
  engine::ManualClock clock;
  auto g = MakeGrid(200, 200);
  Grid::listOjects.Clear();
  auto unit = std::make_shared<AllObjects>(Vector3{5, 0, -3}, 1);
  Grid::listOjects.Add(unit);
  g->worker.clock = &clock;
  int passes = 0;
  g->worker.sleep = [&](std::stop_token, std::chrono::milliseconds d) {
    EXPECT_EQ(d.count(), 20);
    ++passes;
    EXPECT_FALSE(g->NodeAt(100, 99).walkable);  // the pass ran before the sleep
    clock.Advance(3);
  };
  g->worker.launchWorker = [](auto body) { body(std::stop_token{}); };  // inline
  g->StartWorker();
  EXPECT_EQ(passes, 5);  // heartbeat 0, 3, 6, 9 s old: passes; 12 s: the last pass, then stop
  EXPECT_FALSE(g->threadEnabled);
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{"ThreadGridUnit#START", "ThreadGridUnit#STOP"}));
  Grid::listOjects.Clear();
}

TEST(GridWorker, StopsWhenAskedBetweenPasses) {
  auto g = MakeGrid(10, 10);
  engine::ManualClock clock;
  g->worker.clock = &clock;
  std::stop_source stop;
  int passes = 0;
  g->worker.sleep = [&](std::stop_token, std::chrono::milliseconds) {
    if (++passes == 2) stop.request_stop();
  };
  g->worker.launchWorker = [&](auto body) { body(stop.get_token()); };  // inline
  g->StartWorker();
  EXPECT_EQ(passes, 2);
}

// Both check routines, stepped by the frame loop with exact frame times.
class CheckRoutines : public testing::Test {
 protected:
  engine::ManualClock clock;
  engine::Engine engine{clock};
  engine::Ref<Grid> grid;
  engine::Ref<Pathfinding> pathfinding;
  int gridStarts = 0, pathStarts = 0, sphereChecks = 0;

  void SetUp() override {
    engine.RegisterScene(0, "battle", [](engine::Scene&) {});
    engine.LoadSceneNow(0);
    auto object = engine.activeScene().CreateGameObject("Pathfinding");
    grid = object->AddComponent<Grid>();
    pathfinding = object->AddComponent<Pathfinding>();
    grid->worker.launchWorker = [this](auto) { ++gridStarts; };
    pathfinding->worker.launchWorker = [this](auto) { ++pathStarts; };
    grid->checkSphere = [this](Vector3, float, int) {
      ++sphereChecks;
      return false;
    };
    Grid::refreshBuilding = false;
  }
  void Run(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
      clock.Advance(0.1);
      engine.Frame(0.1f);
    }
  }
};

TEST_F(CheckRoutines, WorkersStartOneSecondAfterTheFirstFrameAndRestartWhenStopped) {
  Run(0.5);
  EXPECT_TRUE(grid->init);  // the first frame made the cells, all free, no physics query
  EXPECT_EQ(sphereChecks, 0);
  EXPECT_EQ(pathfinding->grid.get(), grid.get());
  EXPECT_EQ(gridStarts + pathStarts, 0);
  Run(0.7);
  EXPECT_EQ(gridStarts, 1);
  EXPECT_EQ(pathStarts, 1);
  EXPECT_GE(grid->timeThread, clock.UtcTicks() - engine::kTicksPerSecond);
  // A worker that runs keeps its flag set: no second start, the heartbeat keeps coming.
  grid->threadEnabled = true;
  pathfinding->threadEnabled = true;
  Run(3);
  EXPECT_EQ(gridStarts, 1);
  EXPECT_EQ(pathStarts, 1);
  EXPECT_GE(pathfinding->timeThread, clock.UtcTicks() - engine::kTicksPerSecond);
  // Workers that stopped (stale heartbeat) are started again within a second.
  grid->threadEnabled = false;
  pathfinding->threadEnabled = false;
  Run(1.5);
  EXPECT_EQ(gridStarts, 2);
  EXPECT_EQ(pathStarts, 2);
}

TEST_F(CheckRoutines, ANewBuildingTriggersOneBuildingPass) {
  Run(1.5);
  EXPECT_EQ(sphereChecks, 0);
  Grid::refreshBuilding = true;
  Run(1);
  EXPECT_EQ(sphereChecks, 40000);
  EXPECT_FALSE(Grid::refreshBuilding);
  Run(2);
  EXPECT_EQ(sphereChecks, 40000);
}

// The whole cycle: the worker (run inline here) stops on a stale heartbeat, and the next run
// of the check routine starts a new one.
TEST_F(CheckRoutines, AWorkerStoppedByAStaleHeartbeatIsReplacedByTheRoutine) {
  engine::log::Capture capture;
  grid->worker.sleep = [&](std::stop_token, std::chrono::milliseconds) {
    clock.Advance(4);  // the heartbeat ages 4 s per pass
  };
  grid->worker.launchWorker = [this](auto body) {
    ++gridStarts;
    body(std::stop_token{});  // to its end: passes at 0, 4, 8 and 12 s (stale: the last)
  };
  Run(3.5);
  EXPECT_EQ(gridStarts, 3);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back("ThreadGridUnit#START");
    expected.push_back("ThreadGridUnit#STOP");
  }
  EXPECT_EQ(capture.Lines(), expected);
}

// Without a fake, the building pass asks the scene's physics.
TEST(GridPhysics, BuildingPassUsesTheScenePhysicsSphereCheck) {
  engine::ManualClock clock;
  engine::Engine engine{clock};
  engine.RegisterScene(0, "battle", [](engine::Scene&) {});
  engine.LoadSceneNow(0);
  engine::Scene& scene = engine.activeScene();
  auto building = scene.CreateGameObject("Generator");
  building->layer = 8;
  building->AddComponent<engine::BoxCollider>()->size = {30, 10, 30};  // x and z in [-15, 15]
  auto grid = scene.CreateGameObject("Pathfinding")->AddComponent<Grid>();
  grid->buildingMask = 768;
  grid->worker.launchWorker = [](auto) {};
  engine.Frame(0.1f);
  Grid::refreshBuilding = true;
  for (int i = 0; i < 12; ++i) engine.Frame(0.1f);
  std::vector<std::pair<int, int>> blocked;
  for (int x = 90; x < 110; ++x)
    for (int y = 90; y < 110; ++y)
      if (grid->NodeAt(x, y).building) blocked.emplace_back(x, y);
  std::vector<std::pair<int, int>> expected;  // centres -15..15: spheres of 5 touch the box
  for (int x = 98; x <= 101; ++x)
    for (int y = 98; y <= 101; ++y) expected.emplace_back(x, y);
  EXPECT_EQ(blocked, expected);
  EXPECT_FALSE(grid->NodeAt(99, 99).walkable);
}

}  // namespace
}  // namespace vorkan
