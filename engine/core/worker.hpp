#pragma once
// The one worker host: the loop every background worker runs (the battle's target search and
// projectiles, the navigation grid's unit pass, the path search) and the holder of a
// component's worker thread, with the hooks that tests replace.
//
// The same rules for every worker:
// - Only the starter sets `threadEnabled` and writes the first heartbeat. A worker only
//   clears the flag, when the main thread's heartbeat `timeThread` is older than
//   kWorkerHeartbeatTimeoutTicks; the pass that notices still runs to its end.
// - A pass that throws costs that pass: the worker pauses kWorkerFailurePause, so a failure
//   that repeats never spins a core, and logs one line for the first failure of a burst; the
//   failures after it are counted, not logged, until a pass succeeds again.
// - Every sleep goes through one function type (WorkerSleep) and is cut short by a stop
//   request; the clock is injected, the system clock when none is given.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "engine/core/clock.hpp"

namespace vorkan::engine {

// A heartbeat older than this (100 ns ticks, 10 s) ends a worker.
inline constexpr int64_t kWorkerHeartbeatTimeoutTicks = 100'000'000;
// The sleep after a failed pass.
inline constexpr std::chrono::milliseconds kWorkerFailurePause{100};

// Sleeps for the given time or until `stop` is requested, whichever comes first.
using WorkerSleep = std::function<void(std::stop_token, std::chrono::milliseconds)>;
void SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration);

// A worker's pacing for a run whose game time passes `speed` times as fast as real time: the
// same passes per game second. Rounded to the millisecond; a pacing that was not zero stays
// at least 1 ms, so a very fast run never spins a core; a speed that is not positive and
// finite leaves the pacing as it is.
std::chrono::milliseconds PacingAtSpeed(std::chrono::milliseconds pacing, float speed);

// The clock a worker reads when none was given: the process's system clock.
const Clock& DefaultWorkerClock();

struct WorkerLoop {
  std::atomic<bool>& threadEnabled;  // read every loop; cleared here on heartbeat loss only
  std::atomic<int64_t>& timeThread;  // the main thread's heartbeat, UTC ticks of 100 ns
  const Clock& clock;
  WorkerSleep sleep{};                      // empty: SleepUnlessStopped
  std::chrono::milliseconds pacing{0};      // sleep after a pass that did some work
  std::chrono::milliseconds idlePacing{0};  // sleep after a pass that found nothing to do
  // The log line of the first failure of a burst: the pass's step marker and the message.
  std::function<std::string(int step, std::string_view message)> failureLine{};
  std::function<bool()> current{};            // false retires the worker (a newer one was started)
  std::function<void()> onStale{};            // told when the heartbeat is found stale
  std::atomic<uint64_t>* passes = nullptr;    // counted after each pass, if given
  std::atomic<uint64_t>* failures = nullptr;  // counted after each failed pass, if given
  std::atomic<int64_t>* now = nullptr;        // the latest clock reading, if given
  std::function<void()> afterPass{};          // progress notification, if given

  bool Running(std::stop_token stop) const {
    return threadEnabled.load() && (!current || current()) && !stop.stop_requested();
  }

  // Runs `pass(step)` until the worker should end. The pass returns false when it found
  // nothing to do (the loop then sleeps `idlePacing` instead of `pacing`).
  void Run(std::stop_token stop, const std::function<bool(int& step)>& pass) const;
};

// A component's worker thread and the hooks tests replace; the defaults are the live game's
// (system clock, real sleep, std::jthread). Copying (templates) takes the hooks, not the thread.
using WorkerLauncher = std::function<void(std::function<void(std::stop_token)> body)>;

struct WorkerHost {
  const engine::Clock* clock = nullptr;
  WorkerSleep sleep;            // empty: SleepUnlessStopped
  WorkerLauncher launchWorker;  // empty: a std::jthread kept in `thread`
  std::jthread thread;          // the worker last started

  WorkerHost() = default;
  WorkerHost(const WorkerHost& o) : clock(o.clock), sleep(o.sleep), launchWorker(o.launchWorker) {}
  WorkerHost& operator=(const WorkerHost&) = delete;

  const engine::Clock& Clock() const { return clock ? *clock : DefaultWorkerClock(); }
  // The starter's step: ends the previous worker (its heartbeat is stale or it was stopped),
  // sets `threadEnabled`, writes the first heartbeat and launches `body`: never two at once.
  void Start(std::atomic<bool>& threadEnabled, std::atomic<int64_t>& timeThread,
             std::function<void(std::stop_token)> body);
  // Clears `threadEnabled`, asks the worker to stop and waits for it.
  void Stop(std::atomic<bool>& threadEnabled);
  // A loop on this host's clock and sleep; the caller fills in pacing and the failure line.
  WorkerLoop Loop(std::atomic<bool>& threadEnabled, std::atomic<int64_t>& timeThread) const {
    return WorkerLoop{
        .threadEnabled = threadEnabled, .timeThread = timeThread, .clock = Clock(), .sleep = sleep};
  }
};

}  // namespace vorkan::engine
