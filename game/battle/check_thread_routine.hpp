#pragma once
// The watchdog routine of the battle workers: checks at once and then every second (scaled
// time) that the workers run, and starts a fresh set when they do not (first frame, or frames
// resumed after more than 10 s in the background). Main thread; owned by the scene
// controller, so it ends with it. `beforeCheck`, when set, runs just before each check (the
// scene controller's attack-report check in the own base).
#include <functional>

#include "engine/core/routine.hpp"
#include "game/battle/battle_workers.hpp"

namespace vorkan {

engine::Routine CheckThreadRoutine(BattleWorkers& workers, std::function<void()> beforeCheck = {});

}  // namespace vorkan
