/*
 * Paces a worker loop and owns its thread: hooks set in the host replace the real sleep and
 * launch, and without them Start joins the old thread before it makes a new one.
 */
#include "game/navigation/worker.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vorkan {

void SleepMilliseconds(int milliseconds, std::stop_token stop) {
  if (!stop.stop_possible()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate stays false, so a spurious wake-up goes back to waiting; the time-out or a stop
  // request ends it.
  wake.wait_for(lock, stop, std::chrono::milliseconds(milliseconds), [] { return false; });
}

void WorkerHost::Sleep(int milliseconds, std::stop_token stop) const {
  if (sleepFor) {
    sleepFor(milliseconds);
  } else {
    SleepMilliseconds(milliseconds, stop);
  }
}

void WorkerHost::Start(std::function<void(std::stop_token)> body) {
  if (launchWorker) {
    launchWorker(std::move(body));
    return;
  }
  Stop();
  thread = std::jthread(std::move(body));
}

void WorkerHost::Stop() {
  if (thread.joinable()) {
    thread.request_stop();
    thread.join();
  }
}

engine::Clock& DefaultWorkerClock() {
  static engine::SystemClock clock;
  return clock;
}

}  // namespace vorkan
