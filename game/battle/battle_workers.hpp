#pragma once
// BattleWorkers: starts, watches and stops the battle's worker threads: one to several
// target-search workers (ThreadDistanceBetweenUnits) and one projectile worker
// (ThreadProjectile), all working on one BattleRegistry.
//
// Threads: StartThread, CheckThreads, StopThreads, Heartbeat and the setters are called on
// the main thread. `threadEnabled`, `timeThread` and `nbThread` are atomics that every
// thread may read; the workers write `threadEnabled` (heartbeat loss) only.
//
// Lifetime: the object must outlive its workers; its destructor stops and joins them (a
// worker ends within one pass and no longer than its current sleep, which a stop cuts short).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "engine/core/clock.hpp"
#include "game/battle/records.hpp"
#include "game/battle/worker_loop.hpp"

namespace vorkan {

// Number of target-search workers for a device: 1 on one processor, count - 1 for 2 to 4,
// count - 2 from 5 on (2 -> 1, 4 -> 3, 5 -> 3, 8 -> 6). A count below 1 counts as 1.
int TargetWorkerCount(int processor_count);

struct BattleWorkersConfig {
  int processorCount = 1;                          // device facts (overridable)
  const engine::Clock* clock = nullptr;            // null: the process's system clock
  std::chrono::milliseconds startDelay{100};       // before a worker's first heartbeat write
  std::chrono::milliseconds targetPacing{50};      // sleep after each target-search pass
  std::chrono::milliseconds projectilePacing{15};  // sleep after each projectile pass
  engine::WorkerSleep sleep = engine::SleepUnlessStopped;
};

enum class WorkerKind { TargetSearch, Projectile };

struct WorkerInfo {
  WorkerKind kind;
  int index;            // k of a target-search worker, 0 for the projectile worker
  uint64_t generation;  // the start that made it
  uint64_t passes;
  uint64_t failures;
  bool running;
};

class BattleWorkers {
 public:
  BattleWorkers(BattleRegistry& registry, BattleWorkersConfig config);
  ~BattleWorkers();
  BattleWorkers(const BattleWorkers&) = delete;
  BattleWorkers& operator=(const BattleWorkers&) = delete;

  std::atomic<bool> threadEnabled{false};  // the workers keep running while it is set
  std::atomic<int64_t> timeThread{0};      // heartbeat, UTC ticks of 100 ns (main thread)
  std::atomic<int> nbThread{1};            // number of target-search workers

  // Starts a fresh set of workers with the counts for the processor count. Workers of an
  // earlier set end at their next loop test.
  void StartThread();
  // The watchdog's step (once at once, then every second): starts the workers when
  // `threadEnabled` is clear, and collects workers that have ended.
  void CheckThreads();
  // The main thread's heartbeat, every frame.
  void Heartbeat() { timeThread.store(clock().UtcTicks()); }
  // Scene destroyed or application quit: clears `threadEnabled`; every worker ends at its
  // next loop test, its sleep cut short.
  void StopThreads();
  // Blocks until every worker started so far has ended (tests, teardown).
  void JoinAll();

  void SetProcessorCount(int count) { processor_count_.store(count); }
  // The run's game speed (--game-speed): workers started after this pace their passes by
  // game time, the same passes per game second at any speed. The heartbeat stays on real
  // time: it watches the main thread, whose frames do not speed up.
  void SetGameSpeed(float speed) { game_speed_.store(speed); }
  const engine::Clock& clock() const { return *clock_; }

  // The worker bodies, run on their own threads by StartThread.
  void ThreadDistanceBetweenUnits(std::stop_token stop, int k, uint64_t generation);
  void ThreadProjectile(std::stop_token stop, uint64_t generation);

  // What runs now and how far it got (tests, diagnostics).
  std::vector<WorkerInfo> Workers() const;
  int RunningCount() const;
  // Waits until `done()` holds, re-checked after every pass of any worker and every worker
  // end; false when `timeout` passes first. `done` runs with no lock of this object held, so
  // it may ask Workers() or RunningCount() while the watchdog reaps on another thread.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 public:
  struct Slot;  // one started worker: its thread and counters

 private:
  engine::WorkerLoop MakeLoop(uint64_t generation, std::string_view tag,
                              std::chrono::milliseconds pacing);
  // Sleeps the start delay and writes the heartbeat; false when the worker should end.
  bool BeginWorker(std::stop_token stop, uint64_t generation);
  void Notify();
  void ReapLocked();

  BattleRegistry& registry_;
  BattleWorkersConfig config_;
  const engine::Clock* clock_;
  std::atomic<int> processor_count_;
  std::atomic<float> game_speed_{1};
  std::atomic<uint64_t> generation_{0};

  mutable std::mutex slots_mu_;
  std::vector<std::unique_ptr<Slot>> slots_;

  // Lock order: slots_mu_ may be held while a worker ends, and an ending worker takes
  // progress_mu_; so nothing takes slots_mu_ (or runs caller code) under progress_mu_, which
  // guards only the wake-up of waiters.
  std::mutex progress_mu_;
  std::condition_variable progress_cv_;
  std::atomic<uint64_t> progress_{0};  // bumped by every Notify
};

}  // namespace vorkan
