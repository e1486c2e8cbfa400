#pragma once
// Plumbing shared by the navigation workers (grid unit pass, path search).
//
// A worker is a loop around a pass; the loop reads the heartbeat from a Clock and paces
// itself with a sleep function. The live game runs the loop on a std::jthread with real
// sleeps; tests install their own sleep (which may step a ManualClock) and launcher, and call
// the passes inline.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <thread>

#include "engine/core/clock.hpp"

namespace vorkan {

// A worker stops itself when the heartbeat is older than this: 10 s in 100 ns ticks.
inline constexpr int64_t kHeartbeatTimeoutTicks = 100'000'000;

using WorkerSleep = std::function<void(int milliseconds)>;
// Starts a worker body; empty means "on a std::jthread kept in the component's newThread".
using WorkerLauncher = std::function<void(std::function<void(std::stop_token)> body)>;

// Real sleep on the calling thread; ends early when `stop` is requested, so destroying a
// component does not wait out a worker's pacing sleep.
void SleepMilliseconds(int milliseconds, std::stop_token stop = {});

// The clock a component reads when none was given (the process's system clock).
engine::Clock& DefaultWorkerClock();

// A component's worker thread and the hooks that tests replace; defaults are the live game's
// (system clock, real sleep, std::jthread). Copying (templates) takes the hooks, not the thread.
struct WorkerHost {
  engine::Clock* clock = nullptr;
  WorkerSleep sleepFor;
  WorkerLauncher launchWorker;
  std::jthread thread;  // the worker last started

  WorkerHost() = default;
  WorkerHost(const WorkerHost& o)
      : clock(o.clock), sleepFor(o.sleepFor), launchWorker(o.launchWorker) {}
  WorkerHost& operator=(const WorkerHost&) = delete;

  engine::Clock& Clock() const { return clock ? *clock : DefaultWorkerClock(); }
  void Sleep(int milliseconds, std::stop_token stop) const;
  // Starts `body`, after ending the previous worker (its heartbeat is stale): never two at once.
  void Start(std::function<void(std::stop_token)> body);
  // Asks the worker to stop and waits for it.
  void Stop();
};

}  // namespace vorkan
