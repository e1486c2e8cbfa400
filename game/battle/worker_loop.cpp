#include "game/battle/worker_loop.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "engine/core/log.hpp"

namespace vorkan {

std::string WorkerFailureLine(const engine::Clock& clock, std::string_view tag, int step,
                              std::string_view message) {
  std::string line = clock.LocalDateTimeText();
  line += tag;
  line += std::to_string(step);
  line += " Thread Exception";
  line += message;
  return line;
}

void SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, duration, [] { return false; });
}

void WorkerLoop::Run(std::stop_token stop, const std::function<void(int& step)>& pass) const {
  while (Running(stop)) {
    if (clock.UtcTicks() - timeThread.load() > kBattleHeartbeatTimeoutTicks) {
      threadEnabled.store(false);  // no frame for 10 s: every worker ends after this pass
    }
    int step = 0;
    try {
      pass(step);
    } catch (const std::exception& e) {
      engine::log::Error("{}", WorkerFailureLine(clock, tag, step, e.what()));
      if (failures) failures->fetch_add(1);
    } catch (...) {
      engine::log::Error("{}", WorkerFailureLine(clock, tag, step, "unknown failure"));
      if (failures) failures->fetch_add(1);
    }
    if (passes) passes->fetch_add(1);
    if (after_pass) after_pass();
    sleep(stop, pacing);
  }
}

}  // namespace vorkan
