#pragma once
// The battle workers' passes run inline, in the fixed order the simulator and the tests use:
// target search for workers 0 to nb_thread - 1, then the projectile pass. Deterministic for a
// given registry. Not thread-safe: one InlineWorkers per caller thread.
#include <algorithm>

#include "game/battle/projectile_pass.hpp"
#include "game/battle/records.hpp"
#include "game/battle/target_search.hpp"

namespace vorkan {

class InlineWorkers {
 public:
  // One pass of every target-search worker, in index order. Returns the last step marker.
  int RunTargetSearch(const BattleRegistry& registry, int nb_thread) {
    int step = 0;
    for (int k = 0; k < std::max(nb_thread, 1); ++k) {
      TargetSearchPass(registry, k, nb_thread, step, target_);
    }
    return step;
  }
  int RunProjectiles(const BattleRegistry& registry) {
    int step = 0;
    ProjectilePass(registry, step, projectile_);
    return step;
  }

 private:
  TargetSearchScratch target_;
  ProjectileScratch projectile_;
};

}  // namespace vorkan
