/*
 * Runs a background pass again and again until its flag, its retirement check or a stop request
 * ends it, and owns the thread it runs on. WorkerHost::Start launches the body, which is expected
 * to call WorkerLoop::Run; the two sides share only the atomic flag and heartbeat.
 */
#include "engine/core/worker.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "engine/core/log.hpp"

namespace vorkan::engine {

void SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  if (!stop.stop_possible()) {
    std::this_thread::sleep_for(duration);
    return;
  }
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate stays false, so a spurious wake-up resumes the wait; only the time or a stop
  // request ends it.
  cv.wait_for(lock, stop, duration, [] { return false; });
}

std::chrono::milliseconds PacingAtSpeed(std::chrono::milliseconds pacing, float speed) {
  // Written as !(speed > 0) so that NaN is caught too. Below, 50 ms at speed 4 is 12.5 and rounds
  // to 13; 10 ms at speed 30 rounds to 0 and is raised to 1.
  if (pacing.count() <= 0 || !(speed > 0) || !std::isfinite(speed) || speed == 1) return pacing;
  const auto scaled = std::chrono::milliseconds(
      std::llround(static_cast<double>(pacing.count()) / static_cast<double>(speed)));
  return std::max(scaled, std::chrono::milliseconds(1));
}

const Clock& DefaultWorkerClock() {
  static const SystemClock clock;
  return clock;
}

void WorkerLoop::Run(std::stop_token stop, const std::function<bool(int& step)>& pass) const {
  bool in_burst = false;  // the last pass failed
  while (Running(stop)) {
    const int64_t t = clock.UtcTicks();
    if (now) now->store(t);
    if (t - timeThread.load() > kWorkerHeartbeatTimeoutTicks) {
      threadEnabled.store(false);  // no heartbeat for 10 s: this pass is the last
      if (onStale) onStale();
    }
    int step = 0;
    bool worked = true;
    bool failed = true;
    std::string message;
    try {
      worked = pass(step);
      failed = false;
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "unknown failure";
    }
    if (failed) {
      // For fail, fail, success, fail, the first and last are logged and failures rises by 3.
      if (!in_burst) {
        log::Error("{}", failureLine ? failureLine(step, message) : message);
      }
      in_burst = true;
      if (failures) failures->fetch_add(1);
    } else {
      in_burst = false;
    }
    if (passes) passes->fetch_add(1);
    if (afterPass) afterPass();
    const auto pause = failed ? kWorkerFailurePause : worked ? pacing : idlePacing;
    if (pause.count() > 0) {
      if (sleep) {
        sleep(stop, pause);
      } else {
        SleepUnlessStopped(stop, pause);
      }
    }
  }
}

void WorkerHost::Start(std::atomic<bool>& threadEnabled, std::atomic<int64_t>& timeThread,
                       std::function<void(std::stop_token)> body) {
  // Join the old worker before the flag is set again, or it could see true and carry on.
  if (!launchWorker) Stop(threadEnabled);
  timeThread.store(Clock().UtcTicks());
  threadEnabled.store(true);
  if (launchWorker) {
    launchWorker(std::move(body));
  } else {
    thread = std::jthread(std::move(body));
  }
}

void WorkerHost::Stop(std::atomic<bool>& threadEnabled) {
  threadEnabled.store(false);
  if (thread.joinable()) {
    thread.request_stop();
    // Waits for a running pass to end, so the worker itself must not call this.
    thread.join();
  }
}

}  // namespace vorkan::engine
