#pragma once
// Target search: one pass of a target-search worker, decided from the battle registry only.
// It writes a tower's `target` and a unit's `mvt`, `targetUnit` and `targetBuilding`; the
// units' and towers' own code acts on them in later frames.
//
// The nearest-enemy searches go through PlaneGrid indexes built from this pass's snapshots;
// the decisions are those of the linear scan in reference_passes.hpp, field for field
// (tests/game/battle/test_battle_differential.cpp), at a fraction of the cost.
//
// Thread: a target-search worker (or inline in tests and the simulator). Reads and writes the
// registry's records and the units' and towers' shared states (records.hpp) through
// whole-value atomics, never a component; takes no lock but the lists' own.
#include "engine/core/math.hpp"
#include "game/battle/plane_grid.hpp"
#include "game/battle/records.hpp"

namespace vorkan {

// Per-worker memory kept between passes so a warm pass allocates nothing.
struct TargetSearchScratch {
  std::vector<engine::Vector3> pos1, pos2, tower_pos1, tower_pos2;
  std::vector<uint32_t> flags1, flags2, tower_flags1, tower_flags2;
  PlaneGrid grid1, grid2, tower_grid1, tower_grid2;
};

// One target-search pass of worker `k` out of `nb_thread` (team-1 units are shared out among
// the workers; towers and team-2 units are evaluated by every worker). `step` is the step
// marker for the failure log line.
// Which parts of a pass run. A worker thread runs all of them; the simulator's inline run
// gives each record to one worker only (towers and team 2 to worker 0), so its outcome does
// not depend on the worker count.
struct TargetPassParts {
  bool shared = true;   // towers of both teams and the team-2 units
  bool teamOne = true;  // this worker's share of team-1 units
};

void TargetSearchPass(const BattleRegistry& registry, int k, int nb_thread, int& step,
                      TargetSearchScratch& scratch, TargetPassParts parts = {});

}  // namespace vorkan
