// Battle worker control: counts by processor count, the common loop (failure line, pacing,
// heartbeat), heartbeat loss and restart through the watchdog routine, and a stress run of
// every worker against a main thread that keeps changing the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "game/battle/battle_workers.hpp"
#include "game/battle/check_thread_routine.hpp"
#include "game/battle/game_controler_registry.hpp"
#include "game/battle/scenario.hpp"

namespace vorkan {
namespace {

using namespace std::chrono_literals;
using engine::ManualClock;

TEST(BattleWorkerCount, ByProcessorCount) {
  const std::pair<int, int> rows[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 2},
                                      {4, 3},  {5, 3}, {6, 4}, {8, 6}, {16, 14}};
  for (const auto& [processors, workers] : rows) {
    EXPECT_EQ(TargetWorkerCount(processors), workers) << processors << " processors";
  }
}

// The common loop run inline: no threads, a manual clock, sleeps recorded instead of slept.
struct InlineLoop {
  ManualClock clock;
  std::atomic<bool> enabled{true};
  std::atomic<int64_t> heartbeat{clock.UtcTicks()};
  std::atomic<uint64_t> generation{1};
  std::vector<int64_t> sleeps_ms;

  engine::WorkerLoop Make(std::string_view tag, std::chrono::milliseconds pacing) {
    return engine::WorkerLoop{
        .threadEnabled = enabled,
        .timeThread = heartbeat,
        .clock = clock,
        .sleep = [this](std::stop_token,
                        std::chrono::milliseconds d) { sleeps_ms.push_back(d.count()); },
        .pacing = pacing,
        .idlePacing = pacing,
        .failureLine = [this, tag](
                           int step,
                           std::string_view m) { return WorkerFailureLine(clock, tag, step, m); },
        .current = [this] { return generation.load() == 1; }};
  }
};

TEST(BattleWorkerLoop, FailedPassesLogOneLinePerBurstPauseAndTheLoopGoesOn) {
  struct Row {
    std::string_view tag;
    int64_t pacing_ms;
    const char* line;
  };
  const Row rows[] = {
      {kTargetSearchTag, 50,
       "2021-01-01 00:00:00 threadDistanceBetweenUnitsKO:13 Thread Exceptionboom"},
      {kProjectileTag, 15, "2021-01-01 00:00:00threadProjectileKO:13 Thread Exceptionboom"},
  };
  for (const Row& r : rows) {
    InlineLoop l;
    engine::log::Capture capture;
    int passes = 0;
    // Passes 1-3 fail (one burst), 4 succeeds, 5 fails (a second burst), 6 ends the run.
    l.Make(r.tag, std::chrono::milliseconds(r.pacing_ms)).Run({}, [&](int& step) {
      ++passes;
      if (passes <= 3 || passes == 5) {
        step = passes == 5 ? 14 : 13;
        throw std::runtime_error("boom");
      }
      if (passes == 6) l.enabled = false;  // the scene is left
      return true;
    });
    EXPECT_EQ(passes, 6);
    std::string second = r.line;
    second.replace(second.find(":13") + 1, 2, "14");
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{r.line, second}));
    const int64_t pause = engine::kWorkerFailurePause.count();
    EXPECT_EQ(l.sleeps_ms,
              (std::vector<int64_t>{pause, pause, pause, r.pacing_ms, pause, r.pacing_ms}));
  }
}

TEST(BattleWorkerLoop, HeartbeatOlderThanTenSecondsEndsTheLoopAfterThePass) {
  struct Row {
    int64_t age_ticks;
    int passes_before_end;  // the loop ends by itself after this many passes (0: does not)
  };
  const Row rows[] = {{engine::kWorkerHeartbeatTimeoutTicks, 0},
                      {engine::kWorkerHeartbeatTimeoutTicks + 1, 1}};
  for (const Row& r : rows) {
    InlineLoop l;
    l.clock.AdvanceTicks(r.age_ticks);
    int passes = 0;
    l.Make(kTargetSearchTag, 50ms).Run({}, [&](int&) {
      if (++passes == 5) l.enabled = false;
      return true;
    });
    EXPECT_EQ(passes, r.passes_before_end ? r.passes_before_end : 5) << r.age_ticks;
  }
}

TEST(BattleWorkerLoop, ANewerGenerationRetiresTheLoop) {
  InlineLoop l;
  int passes = 0;
  l.Make(kProjectileTag, 15ms).Run({}, [&](int&) {
    if (++passes == 2) l.generation = 2;  // a fresh set was started
    return true;
  });
  EXPECT_EQ(passes, 2);
  EXPECT_TRUE(l.enabled.load());
}

BattleWorkersConfig FastConfig(const engine::Clock& clock, int processors) {
  BattleWorkersConfig c;
  c.processorCount = processors;
  c.clock = &clock;
  c.startDelay = 1ms;
  c.targetPacing = 1ms;
  c.projectilePacing = 1ms;
  return c;
}

bool AllPassed(const BattleWorkers& w, uint64_t generation, uint64_t passes) {
  const auto ws = w.Workers();
  return std::all_of(ws.begin(), ws.end(), [&](const WorkerInfo& i) {
    return i.generation != generation || i.passes >= passes;
  });
}

TEST(BattleWorkers, StartsTheCountsOfTheDevice) {
  struct Row {
    int processors;
    int targets;
  };
  for (const Row r : {Row{1, 1}, Row{6, 4}}) {
    ManualClock clock;
    BattleRegistry reg;
    BattleWorkers w(reg, FastConfig(clock, r.processors));
    w.nbThread = 7;  // whatever an earlier start left
    w.Heartbeat();
    w.StartThread();
    EXPECT_TRUE(w.threadEnabled.load());
    EXPECT_EQ(w.nbThread.load(), r.targets);
    std::vector<int> target_indices;
    int projectile = 0;
    for (const WorkerInfo& i : w.Workers()) {
      if (i.kind == WorkerKind::TargetSearch) target_indices.push_back(i.index);
      if (i.kind == WorkerKind::Projectile) ++projectile;
    }
    std::vector<int> expected(static_cast<size_t>(r.targets));
    for (int k = 0; k < r.targets; ++k) expected[static_cast<size_t>(k)] = k;
    EXPECT_EQ(target_indices, expected);
    EXPECT_EQ(projectile, 1);
    // Leaving the scene: the flag is clear and no worker survives its next loop test.
    w.StopThreads();
    EXPECT_FALSE(w.threadEnabled.load());
    EXPECT_TRUE(w.WaitFor([&] { return w.RunningCount() == 0; }, 10s));
  }
}

TEST(WorkerPacing, SamePassesPerGameSecondAtAnySpeed) {
  struct Row {
    int64_t pacing_ms;
    float speed;
    int64_t expected_ms;
  };
  const Row rows[] = {
      {50, 1, 50},
      {15, 1, 15},
      {50, 3, 17},
      {15, 3, 5},
      {20, 3, 7},
      {50, 0.5f, 100},  // a slowed run waits longer
      {15, 100, 1},     // never below 1 ms: a fast run does not spin a core
      {0, 3, 0},        // a worker that never sleeps still never sleeps
      {50, 0, 50},
      {50, -2, 50},
      {50, std::numeric_limits<float>::quiet_NaN(), 50},
      {50, std::numeric_limits<float>::infinity(), 50},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(engine::PacingAtSpeed(std::chrono::milliseconds(r.pacing_ms), r.speed).count(),
              r.expected_ms)
        << r.pacing_ms << " ms at speed " << r.speed;
  }
}

// Started workers sleep their pacing divided by the game speed set before the start.
TEST(BattleWorkers, PacingFollowsTheGameSpeed) {
  struct Row {
    float speed;
    std::set<int64_t> sleeps_ms;  // the start delay (1 ms), the target and projectile pacing
  };
  for (const Row& r : {Row{1, {1, 15, 50}}, Row{3, {1, 5, 17}}}) {
    ManualClock clock;
    BattleRegistry reg;
    BattleWorkersConfig config = FastConfig(clock, 2);
    config.targetPacing = 50ms;
    config.projectilePacing = 15ms;
    std::mutex mu;
    std::set<int64_t> seen;
    config.sleep = [&](std::stop_token stop, std::chrono::milliseconds d) {
      {
        std::lock_guard lock(mu);
        seen.insert(d.count());
      }
      engine::SleepUnlessStopped(stop, 1ms);  // short real sleeps keep the test quick
    };
    BattleWorkers w(reg, config);
    w.SetGameSpeed(r.speed);
    w.Heartbeat();
    w.StartThread();
    const uint64_t gen = w.Workers()[0].generation;
    ASSERT_TRUE(w.WaitFor([&] { return AllPassed(w, gen, 2); }, 30s));
    w.StopThreads();
    w.JoinAll();
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, r.sleeps_ms) << "speed " << r.speed;
  }
}

// A waiter whose condition asks for the workers while the watchdog reaps ended workers on
// another thread. Reaping joins an ending worker, which wakes the waiters on its way out; were
// the condition run under the wake-up lock, the three would wait on each other.
TEST(BattleWorkers, AWaiterAndTheWatchdogOnTwoThreadsNeverWaitOnEachOther) {
  ManualClock clock;
  BattleRegistry registry;
  BattleWorkers w(registry, FastConfig(clock, 3));
  std::atomic<int> waits{0};
  std::jthread waiter([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      (void)w.WaitFor([&] { return w.RunningCount() == 0 && w.Workers().empty(); }, 2ms);
      waits.fetch_add(1);
    }
  });
  // The watchdog's own thread: sets end and are reaped while the waiter asks about them.
  for (int i = 0; i < 300; ++i) {
    w.StopThreads();
    w.CheckThreads();  // reaps the ended workers and starts a fresh set
  }
  w.StopThreads();
  w.JoinAll();
  waiter.request_stop();
  waiter.join();
  EXPECT_GT(waits.load(), 0);
  EXPECT_EQ(w.RunningCount(), 0);
}

// Hosts the watchdog routine and writes the heartbeat every frame, as the scene controller
// does.
class WatchdogHost : public engine::ComponentOf<WatchdogHost> {
 public:
  BattleWorkers* workers = nullptr;
  void Start() override { StartRoutine("RoutineCheckThread", CheckThreadRoutine(*workers)); }
  void Update() override { workers->Heartbeat(); }
};

TEST(BattleWorkers, HeartbeatLossEndsAllWorkersAndFramesRestartThem) {
  ManualClock clock;
  BattleWorld world(GenerateScenario(
      {.seed = 7, .unitsPerTeam = 30, .towersPerTeam = 3, .projectilesPerTeam = 10}));
  BattleWorkers w(world.registry, FastConfig(clock, 6));
  engine::Engine engine(clock);
  engine.RegisterScene(0, "battle", [](engine::Scene&) {});
  engine.LoadSceneNow(0);
  auto host = engine.activeScene().CreateGameObject("GameControler")->AddComponent<WatchdogHost>();
  host->workers = &w;
  auto frame = [&] {
    clock.Advance(1.0 / 60);
    engine.Frame(1.0f / 60);
  };

  frame();  // first frame: the watchdog starts the workers at once
  ASSERT_EQ(w.RunningCount(), 5);
  const uint64_t first = w.Workers()[0].generation;
  for (int i = 0; i < 60; ++i) frame();
  ASSERT_TRUE(w.WaitFor([&] { return AllPassed(w, first, 2); }, 30s));

  // Frames stop. At exactly 10 s of silence the workers still run...
  clock.Advance(10.0);
  uint64_t before = 0;
  for (const auto& i : w.Workers()) before = std::max(before, i.passes);
  ASSERT_TRUE(w.WaitFor([&] { return AllPassed(w, first, before + 2); }, 30s));
  EXPECT_EQ(w.RunningCount(), 5);
  EXPECT_TRUE(w.threadEnabled.load());
  // ...one tick later every one of them ends by itself.
  clock.AdvanceTicks(1);
  ASSERT_TRUE(w.WaitFor([&] { return w.RunningCount() == 0; }, 30s));
  EXPECT_FALSE(w.threadEnabled.load());

  // Back after 12 s: within one second of frames a fresh set runs.
  clock.Advance(2.0);
  int frames = 0;
  while (w.RunningCount() == 0 && frames < 120) {
    frame();
    ++frames;
  }
  EXPECT_LE(frames, 62);  // the watchdog runs every second of frame time (plus a frame of rounding)
  const auto fresh = w.Workers();
  ASSERT_EQ(fresh.size(), 5u);
  for (const auto& i : fresh) EXPECT_GT(i.generation, first);
  ASSERT_TRUE(w.WaitFor([&] { return AllPassed(w, fresh[0].generation, 1); }, 30s));
  EXPECT_TRUE(w.threadEnabled.load());
}

// Every worker runs flat out while the main thread adds, removes, publishes and kills.
TEST(BattleWorkers, StressAgainstAChangingRegistry) {
  engine::SystemClock clock;
  BattleWorld world(GenerateScenario({.seed = 99,
                                      .unitsPerTeam = 150,
                                      .towersPerTeam = 8,
                                      .projectilesPerTeam = 60,
                                      .fieldHalf = 150,
                                      .edgeCases = true}));
  BattleWorkersConfig config = FastConfig(clock, 8);  // 6 target-search workers
  config.targetPacing = config.projectilePacing = 0ms;
  BattleWorkers w(world.registry, config);
  engine::log::Capture capture;
  w.Heartbeat();
  w.StartThread();
  ASSERT_EQ(w.RunningCount(), 7);
  const uint64_t gen = w.Workers()[0].generation;

  constexpr uint64_t kPasses = 400;   // per worker
  constexpr uint64_t kFrames = 1000;  // of main-thread changes
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  uint64_t frame = 0;
  while ((!AllPassed(w, gen, kPasses) || frame < kFrames) &&
         std::chrono::steady_clock::now() < deadline) {
    ++frame;
    w.Heartbeat();
    // Orders from the player and the units' own logic write the same fields as the workers.
    for (size_t i = frame % 7; i < world.units.size(); i += 7) {
      auto& u = *world.units[i];
      u.mvt = static_cast<Mvt>((frame + i) % 5);
      if (i % 3 == 0) u.targetUnit.store(nullptr);
      if (i % 5 == 0) u.targetBuilding.store(nullptr);
    }
    world.Evolve(frame);  // moves, publishes, kills, removes, adds
    // Empties team 2 from its end now and then, while the workers walk it.
    if (frame % 50 == 0) {
      while (world.registry.listTeam2.Count() > 0) {
        world.registry.listTeam2.RemoveAt(world.registry.listTeam2.Count() - 1);
      }
    }
    if (frame % 200 == 0) world.registry.Clear();  // a new battle scene
    if (frame % 20 == 0) {
      ScenarioTower t;
      t.team = static_cast<int>(frame % 2) + 1;
      world.AddTower(t);
    }
  }
  EXPECT_TRUE(AllPassed(w, gen, kPasses)) << "workers stalled";
  EXPECT_GE(frame, kFrames) << "the main thread stalled";
  EXPECT_EQ(w.RunningCount(), 7) << "a worker stopped";
  for (const auto& i : w.Workers()) EXPECT_EQ(i.failures, 0u);
  EXPECT_EQ(capture.Count("Thread Exception"), 0u);
  w.StopThreads();
  EXPECT_TRUE(w.WaitFor([&] { return w.RunningCount() == 0; }, 10s));
}

// A position is always read whole, and a reference field never hands out a freed object,
// while one thread writes and others read flat out.
TEST(BattleSharedFields, PositionsAreNeverTornAndTargetsStayValid) {
  SharedVector3 pos;
  engine::AtomicRef<SharedUnit> target;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, bad{0};
  std::vector<std::jthread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const engine::Vector3 v = pos.load();
        if (v.x != v.y || v.y != v.z) torn.fetch_add(1);
        if (const auto r = target.load(); r && r->life.load() != 1) bad.fetch_add(1);
        target.store(nullptr);  // workers write targets too
      }
    });
  }
  for (int i = 0; i < 20000; ++i) {
    const float f = static_cast<float>(i);
    pos = engine::Vector3{f, f, f};
    if (i % 3 == 0) {
      auto fresh = std::make_shared<LiveUnit>();  // the previous one may go now
      fresh->life = 1;
      target.store(engine::Ref<SharedUnit>(fresh));
    }
  }
  done = true;
  readers.clear();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(bad.load(), 0);
}

TEST(BattleWorkers, ProcessWideRegistryIsReachableThroughGameControler) {
  auto rec = std::make_shared<Unit>();
  GameControlerRegistry::listTeam1.Add(rec);
  EXPECT_EQ(GameControlerRegistry::Registry().listTeam1.Count(), 1u);
  GameControlerRegistry::ClearRegistry();
  EXPECT_EQ(GameControlerRegistry::listTeam1.Count(), 0u);
  EXPECT_FALSE(GameControlerRegistry::threadEnabled.load());
  EXPECT_EQ(GameControlerRegistry::nbThread.load(), 1);
}

}  // namespace
}  // namespace vorkan
