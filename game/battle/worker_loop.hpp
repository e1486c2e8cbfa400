#pragma once
// The common loop of the battle workers: heartbeat test, one guarded pass, pacing.
//
// A worker runs while `threadEnabled` is set and its generation is the current one (a later
// start or a stop retires it). Before each pass it compares the UTC clock with the main
// thread's heartbeat `timeThread`; more than 10 s of silence clears `threadEnabled` for every
// worker (the pass still runs to its end). A failing pass costs that pass only: one line goes
// to the platform log and the loop goes on after its usual sleep.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "engine/core/clock.hpp"

namespace vorkan {

// Tags of the failure log line (the first with a leading space, the second without).
inline constexpr std::string_view kTargetSearchTag = " threadDistanceBetweenUnitsKO:";
inline constexpr std::string_view kProjectileTag = "threadProjectileKO:";
// Heartbeat older than this (100 ns ticks, 10 s) stops the workers.
inline constexpr int64_t kBattleHeartbeatTimeoutTicks = 100'000'000;

// The failure line: local date and time, tag, step marker, " Thread Exception", message,
// joined without separators.
std::string WorkerFailureLine(const engine::Clock& clock, std::string_view tag, int step,
                              std::string_view message);

// Sleeps for the given time or until `stop` is requested, whichever comes first.
using BattleWorkerSleep = std::function<void(std::stop_token, std::chrono::milliseconds)>;
void SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration);

struct WorkerLoop {
  std::atomic<bool>& threadEnabled;
  std::atomic<int64_t>& timeThread;
  const std::atomic<uint64_t>& generation;  // current generation of worker sets
  uint64_t my_generation;                   // the set this worker belongs to
  const engine::Clock& clock;
  std::string_view tag;
  std::chrono::milliseconds pacing;  // sleep after each pass
  BattleWorkerSleep sleep;
  std::atomic<uint64_t>* passes = nullptr;    // counted after each pass, if given
  std::atomic<uint64_t>* failures = nullptr;  // counted after each failed pass, if given
  std::function<void()> after_pass;           // progress notification, if given

  bool Running(std::stop_token stop) const {
    return threadEnabled.load() && generation.load() == my_generation && !stop.stop_requested();
  }

  // Runs `pass(step)` until the worker should end.
  void Run(std::stop_token stop, const std::function<void(int& step)>& pass) const;
};

}  // namespace vorkan
