#pragma once
// Runs a pass in its plain (linear scan) or indexed form, so one table checks both.
#include <string>

#include "game/battle/inline_workers.hpp"
#include "game/battle/projectile_pass.hpp"
#include "game/battle/reference_passes.hpp"
#include "game/battle/target_search.hpp"

namespace vorkan::testing {

enum class PassKind { Plain, Indexed };

inline std::string PassName(PassKind k) {
  return k == PassKind::Plain ? "plain" : "indexed";
}

inline void RunTargetSearch(PassKind kind, const BattleRegistry& reg, int k, int nb) {
  int step = 0;
  if (kind == PassKind::Plain) {
    TargetSearchPassPlain(reg, k, nb, step);
  } else {
    TargetSearchScratch scratch;
    TargetSearchPass(reg, k, nb, step, scratch);
  }
}

// Every worker's pass in index order, as the simulator runs them.
inline void RunAllWorkers(PassKind kind, const BattleRegistry& reg, int nb) {
  if (kind == PassKind::Indexed) {
    InlineWorkers workers;
    workers.RunTargetSearch(reg, nb);
    return;
  }
  for (int k = 0; k < nb; ++k) RunTargetSearch(kind, reg, k, nb);
}

inline void RunProjectiles(PassKind kind, const BattleRegistry& reg) {
  int step = 0;
  if (kind == PassKind::Plain) {
    ProjectilePassPlain(reg, step);
  } else {
    ProjectileScratch scratch;
    ProjectilePass(reg, step, scratch);
  }
}

inline constexpr PassKind kBothKinds[] = {PassKind::Plain, PassKind::Indexed};

}  // namespace vorkan::testing
