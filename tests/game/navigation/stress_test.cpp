// Real threads: the main thread edits obstacle records, cells, slots and the queue while the
// grid worker and the path worker run their own loops. Bounded; meant for ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "game/navigation/pathfinding.hpp"
#include "tests/game/navigation/nav_fixtures.hpp"

namespace vorkan {
namespace {

TEST(NavigationStress, MainThreadEditsWhileBothWorkersRun) {
  auto g = testing_nav::MakeGrid(100, 100);
  auto pf = std::make_shared<Pathfinding>();
  pf->grid = g;
  Grid::listOjects.Clear();
  Pathfinding::listAI.Clear();
  Pathfinding::listRequest.Clear();
  for (int id = 0; id < 16; ++id) Pathfinding::listAI.Add(id);
  engine::SystemClock clock;
  g->worker.clock = &clock;
  pf->worker.clock = &clock;
  std::atomic<int> gridPasses{0};
  g->worker.sleep = [&](std::stop_token, std::chrono::milliseconds) {
    ++gridPasses;
    std::this_thread::yield();
  };
  pf->worker.sleep = [](std::stop_token, std::chrono::milliseconds) { std::this_thread::yield(); };
  bool blockCells = false;
  g->checkSphere = [&](Vector3 c, float, int) { return blockCells && c.x < -300 && c.z > 200; };

  g->StartWorker();  // each on its own std::jthread
  pf->StartWorker();

  std::mt19937 rng(17);
  // The unit pass maps world -1000..0 onto cells 0..99 of this grid.
  std::uniform_real_distribution<float> pos(-1000, 0), world(-500, 500);
  std::vector<std::shared_ptr<AllObjects>> records;
  int answers = 0;
  float checksum = 0;
  for (int i = 0; i < 20000 || gridPasses < 200 || answers < 300; ++i) {
    ASSERT_LT(i, 5'000'000) << "workers made no progress";
    switch (rng() % 6) {
      case 0:
        if (records.size() < 300) {
          records.push_back(std::make_shared<AllObjects>(Vector3{pos(rng), 0, pos(rng)}, 1));
          Grid::listOjects.Add(records.back());
        }
        break;
      case 1:
        if (!records.empty()) {
          const size_t k = rng() % records.size();
          Grid::listOjects.Remove(records[k].get());
          records.erase(records.begin() + static_cast<long>(k));
        }
        break;
      case 2:
        for (auto& r : records) r->pos = Vector3{pos(rng), 1, pos(rng)};
        break;
      case 3: {
        const int id = static_cast<int>(rng() % static_cast<unsigned>(Pathfinding::listAI.Count()));
        Pathfinding::listAI.Get(id)->Clear();
        Pathfinding::FindPath2(id, {world(rng), 0, world(rng)}, {world(rng), 0, world(rng)});
        break;
      }
      case 4:
        for (int id = 0; id < Pathfinding::listAI.Count(); ++id) {
          if (auto answer = Pathfinding::listAI.Get(id)->Load()) {
            ++answers;
            for (const Vector3& p : answer->points) checksum += p.x;
            Pathfinding::listAI.Get(id)->Clear();
          }
        }
        break;
      default:
        if (i % 500 == 5) {
          blockCells = !blockCells;
          g->RefreshBuilding();
        }
        if (i % 400 == 7)
          Pathfinding::listAI.Add(Pathfinding::listAI.Count());  // grows under the worker
        break;
    }
    if (i % 64 == 0) std::this_thread::yield();
  }
  g->worker.Stop(g->threadEnabled);
  pf->worker.Stop(pf->threadEnabled);
  EXPECT_GE(gridPasses, 200);
  EXPECT_GE(answers, 300);
  EXPECT_TRUE(checksum == checksum);  // the contents were read (and are numbers)
  Grid::listOjects.Clear();
  Pathfinding::listAI.Clear();
  Pathfinding::listRequest.Clear();
}

// The live set-up: the check routines start real workers on std::jthreads, which serve a
// request and stamp a unit, and destroying the object stops and joins both.
TEST(NavigationStress, LiveWorkersStartWithTheRoutinesAndEndWithTheObject) {
  engine::ManualClock clock;
  engine::Engine engine{clock};
  engine.RegisterScene(0, "battle", [](engine::Scene&) {});
  engine.LoadSceneNow(0);
  auto object = engine.activeScene().CreateGameObject("Pathfinding");
  auto grid = object->AddComponent<Grid>();
  auto pathfinding = object->AddComponent<Pathfinding>();
  grid->checkSphere = [](Vector3, float, int) { return false; };
  MyPath& slot = Pathfinding::listAI.Add(0);
  for (int i = 0; i < 12; ++i) engine.Frame(0.1f);  // 1.2 s: both routines have started workers
  ASSERT_TRUE(grid->worker.thread.joinable());
  ASSERT_TRUE(pathfinding->worker.thread.joinable());

  auto unit = std::make_shared<AllObjects>(Vector3{5, 0, -3}, 1);  // cell [100, 99]
  Grid::listOjects.Add(unit);
  Pathfinding::FindPath2(0, {-300, 0, 0}, {300, 0, 0});
  // Bounded wait for the workers (real threads pace themselves with real sleeps).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((slot.Load() == nullptr || grid->NodeAt(100, 99).walkable) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_NE(slot.Load(), nullptr);
  EXPECT_FALSE(slot.Load()->points.empty());
  EXPECT_FALSE(grid->NodeAt(100, 99).walkable);

  engine.activeScene().Destroy(*object);
  engine.Frame(0.1f);  // OnDestroy stops and joins both workers
  EXPECT_FALSE(grid->threadEnabled);
  EXPECT_FALSE(pathfinding->threadEnabled);
  EXPECT_FALSE(grid->worker.thread.joinable());
  EXPECT_FALSE(pathfinding->worker.thread.joinable());
  Grid::listOjects.Clear();
  Pathfinding::listAI.Clear();
}

}  // namespace
}  // namespace vorkan
