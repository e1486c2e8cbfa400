/*
 * Loops without end: the optional hook, then the worker check, then a one-second suspension.
 */
#include "game/battle/check_thread_routine.hpp"

namespace vorkan {

engine::Routine CheckThreadRoutine(BattleWorkers& workers, std::function<void()> beforeCheck) {
  for (;;) {
    if (beforeCheck) beforeCheck();
    workers.CheckThreads();
    co_await engine::Seconds(1);
  }
}

}  // namespace vorkan
