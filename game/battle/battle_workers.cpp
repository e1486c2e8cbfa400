/*
 * Runs the battle passes on sets of threads, each set stamped with a generation number.
 * StartThread spawns a set; its bodies wait in BeginWorker, then run the loop that MakeLoop
 * builds, which reports progress through Notify. A worker is current only while its number equals
 * generation_, so a newer start or a stop retires it. Ended slots stay in slots_ until ReapLocked
 * or JoinAll joins their threads.
 */
#include "game/battle/battle_workers.hpp"

#include "engine/core/log.hpp"
#include "game/battle/projectile_pass.hpp"
#include "game/battle/target_search.hpp"

namespace vorkan {

int TargetWorkerCount(int processor_count) {
  if (processor_count < 2) return 1;
  if (processor_count <= 4) return processor_count - 1;
  return processor_count - 2;
}

struct BattleWorkers::Slot {
  WorkerKind kind;
  int index;
  uint64_t generation;
  std::atomic<uint64_t> passes{0};
  std::atomic<uint64_t> failures{0};
  std::atomic<bool> running{true};
  std::jthread thread;  // last member: joined before the counters it writes go away
};

namespace {
// Marks a slot ended (and wakes waiters) however the worker body leaves.
struct EndGuard {
  std::atomic<bool>& running;
  std::function<void()> notify;
  ~EndGuard() {
    running.store(false);
    notify();
  }
};

// Lets MakeLoop reach the counters of the thread it runs on, without a slot parameter in the
// public worker bodies.
thread_local BattleWorkers::Slot* current_slot = nullptr;
}  // namespace

BattleWorkers::BattleWorkers(BattleRegistry& registry, BattleWorkersConfig config)
    : registry_(registry),
      config_(std::move(config)),
      clock_(config_.clock ? config_.clock : &engine::DefaultWorkerClock()),
      processor_count_(config_.processorCount) {
  if (!config_.sleep) config_.sleep = engine::SleepUnlessStopped;
}

BattleWorkers::~BattleWorkers() {
  // Must come first: JoinAll asks no worker to stop and would wait on loops that still run.
  StopThreads();
  JoinAll();
}

void BattleWorkers::StartThread() {
  std::lock_guard lock(slots_mu_);
  ReapLocked();
  // fetch_add returns the old value, so the first set gets 0 + 1 = 1. The same step makes earlier
  // sets stale.
  const uint64_t gen = generation_.fetch_add(1) + 1;
  // Set before the first spawn, because BeginWorker gives up when it finds the flag clear.
  threadEnabled.store(true);
  int count = processor_count_.load();
  if (count < 1) {
    engine::log::Warn("battle workers: processor count {} is not valid, using 1", count);
    count = 1;
  }
  const int targets = TargetWorkerCount(count);
  // Target-search workers read this count on each pass together with their own k, so it is stored
  // before they start.
  nbThread.store(targets);
  auto spawn = [&](WorkerKind kind, int index) {
    auto slot = std::make_unique<Slot>();
    slot->kind = kind;
    slot->index = index;
    slot->generation = gen;
    // The slot lives on the heap, so this pointer stays valid in the thread while slots_ grows and
    // reallocates.
    Slot* s = slot.get();
    slots_.push_back(std::move(slot));
    s->thread = std::jthread([this, s](std::stop_token st) {
      EndGuard guard{s->running, [this] { Notify(); }};
      current_slot = s;  // this thread's counters, for the loop
      if (s->kind == WorkerKind::TargetSearch) {
        ThreadDistanceBetweenUnits(st, s->index, s->generation);
      } else {
        ThreadProjectile(st, s->generation);
      }
    });
  };
  for (int k = 0; k < targets; ++k) spawn(WorkerKind::TargetSearch, k);
  spawn(WorkerKind::Projectile, 0);
}

void BattleWorkers::CheckThreads() {
  {
    std::lock_guard lock(slots_mu_);
    ReapLocked();
  }
  // Called after the lock above is released: StartThread takes slots_mu_ itself, and the mutex is
  // not recursive.
  if (!threadEnabled.load()) StartThread();
}

void BattleWorkers::StopThreads() {
  // The flag alone would not end a sleeping worker for good, since a later StartThread sets it
  // again. The new generation keeps that worker retired.
  threadEnabled.store(false);
  generation_.fetch_add(1);  // retires every set started so far
  std::lock_guard lock(slots_mu_);
  for (auto& s : slots_) s->thread.request_stop();
}

void BattleWorkers::JoinAll() {
  std::vector<std::unique_ptr<Slot>> slots;
  {
    std::lock_guard lock(slots_mu_);
    // Taken out of the member so that the joins run without slots_mu_, and Workers() or
    // RunningCount() need not wait for them.
    slots.swap(slots_);
  }
  for (auto& s : slots) {
    if (s->thread.joinable()) s->thread.join();
  }
}

void BattleWorkers::ReapLocked() {
  std::erase_if(slots_, [](const std::unique_ptr<Slot>& s) {
    if (s->running.load()) return false;
    if (s->thread.joinable()) s->thread.join();  // returns at once: the body has ended
    return true;
  });
}

void BattleWorkers::Notify() {
  {
    std::lock_guard lock(progress_mu_);
    // Changed under the mutex so that a waiter cannot miss the wake-up between testing progress_
    // and going to sleep.
    progress_.fetch_add(1);
  }
  progress_cv_.notify_all();
}

bool BattleWorkers::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Read before done() runs, so a pass that ends during the check is not lost. If 7 was seen and
    // progress_ is 8 by the wait below, the wait returns at once and done() is asked again.
    const uint64_t seen = progress_.load();
    if (done()) return true;  // outside progress_mu_: see the lock order in the header
    std::unique_lock lock(progress_mu_);
    if (!progress_cv_.wait_until(lock, deadline, [&] { return progress_.load() != seen; })) {
      lock.unlock();
      // A last look at the deadline, with the lock dropped first because done() may take
      // slots_mu_.
      return done();
    }
  }
}

std::vector<WorkerInfo> BattleWorkers::Workers() const {
  std::lock_guard lock(slots_mu_);
  std::vector<WorkerInfo> out;
  for (const auto& s : slots_) {
    out.push_back({s->kind, s->index, s->generation, s->passes.load(), s->failures.load(),
                   s->running.load()});
  }
  return out;
}

int BattleWorkers::RunningCount() const {
  std::lock_guard lock(slots_mu_);
  int n = 0;
  for (const auto& s : slots_) n += s->running.load() ? 1 : 0;
  return n;
}

// A starting worker does not set `threadEnabled` itself: StartThread already did, and a
// worker that set it after the scene was left (or after its set was retired) would bring a
// stopped battle back to life.
bool BattleWorkers::BeginWorker(std::stop_token stop, uint64_t generation) {
  // Sleeping before the tests means that a stop or a newer start during the delay is noticed
  // before the first pass.
  config_.sleep(stop, config_.startDelay);
  timeThread.store(clock().UtcTicks());
  return threadEnabled.load() && generation_.load() == generation && !stop.stop_requested();
}

engine::WorkerLoop BattleWorkers::MakeLoop(uint64_t generation, std::string_view tag,
                                           std::chrono::milliseconds pacing) {
  Slot* slot = current_slot;  // null when a body is run outside StartThread
  const engine::Clock& c = clock();
  return engine::WorkerLoop{
      .threadEnabled = threadEnabled,
      .timeThread = timeThread,
      .clock = c,
      .sleep = config_.sleep,
      .pacing = engine::PacingAtSpeed(pacing, game_speed_.load()),
      .idlePacing = engine::PacingAtSpeed(pacing, game_speed_.load()),
      .failureLine =
          [&c, tag](int step, std::string_view message) {
            return WorkerFailureLine(c, tag, step, message);
          },
      .current = [this, generation] { return generation_.load() == generation; },
      .passes = slot ? &slot->passes : nullptr,
      .failures = slot ? &slot->failures : nullptr,
      .afterPass = [this] { Notify(); }};
}

void BattleWorkers::ThreadDistanceBetweenUnits(std::stop_token stop, int k, uint64_t generation) {
  if (!BeginWorker(stop, generation)) return;
  // Kept across passes and local to this thread, so workers share no scratch data.
  TargetSearchScratch scratch;
  MakeLoop(generation, kTargetSearchTag, config_.targetPacing).Run(stop, [&](int& step) {
    TargetSearchPass(registry_, k, nbThread.load(), step, scratch);
    return true;
  });
}

void BattleWorkers::ThreadProjectile(std::stop_token stop, uint64_t generation) {
  if (!BeginWorker(stop, generation)) return;
  ProjectileScratch scratch;
  MakeLoop(generation, kProjectileTag, config_.projectilePacing).Run(stop, [&](int& step) {
    ProjectilePass(registry_, step, scratch);
    return true;
  });
}

}  // namespace vorkan
