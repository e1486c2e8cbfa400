#include "game/navigation/worker.hpp"

#include <chrono>
#include <thread>

namespace vorkan {

void SleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

engine::Clock& DefaultWorkerClock() {
  static engine::SystemClock clock;
  return clock;
}

}  // namespace vorkan
