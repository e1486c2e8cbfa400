#pragma once
// Projectile hits: one pass of the projectile worker. Every projectile not yet marked is
// tested against the enemy units and towers; what it hits first in list order (at most one
// unit and one tower) loses the projectile's damage, and the projectile is marked for the
// main thread to remove; a projectile beyond 1.5 times its shooter's fire distance from where
// it was fired is marked too.
//
// The hit tests go through PlaneGrid indexes built from this pass's snapshots; the hits are
// those of the linear scan in reference_passes.hpp.
//
// Thread: the projectile worker (or inline in tests and the simulator).
#include "engine/core/math.hpp"
#include "game/battle/plane_grid.hpp"
#include "game/battle/records.hpp"

namespace vorkan {

struct ProjectileScratch {
  std::vector<engine::Vector3> pos1, pos2, tower_pos1, tower_pos2;
  PlaneGrid grid1, grid2, tower_grid1, tower_grid2;
};

void ProjectilePass(const BattleRegistry& registry, int& step, ProjectileScratch& scratch);

}  // namespace vorkan
