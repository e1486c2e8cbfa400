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

}  // namespace vorkan
