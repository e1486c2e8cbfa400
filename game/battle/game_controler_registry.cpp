#include "game/battle/game_controler_registry.hpp"

#include <thread>

namespace vorkan {

BattleRegistry& GameControlerRegistry::Registry() {
  static BattleRegistry registry;
  return registry;
}

BattleWorkers& GameControlerRegistry::Workers() {
  // Made after the registry, so destroyed (stopped and joined) before it.
  static BattleWorkers workers(
      Registry(),
      BattleWorkersConfig{
          .processorCount = static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
      });
  return workers;
}

}  // namespace vorkan
