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
  wake.wait_for(lock, stop, std::chrono::milliseconds(milliseconds), [] { return false; });
}

engine::Clock& DefaultWorkerClock() {
  static engine::SystemClock clock;
  return clock;
}

}  // namespace vorkan
