#pragma once
// The battle workers' passes as plain linear scans: every search visits every candidate in
// list order. This is the reference that the indexed passes (target_search.hpp,
// projectile_pass.hpp) are proven equal to, field for field, by the differential test, and
// the baseline they are measured against in bench/battle. Not used by the live workers.
//
// `step` is the step marker: how far the pass got, for the worker's failure log line.
#include "game/battle/records.hpp"

namespace vorkan {

// One target-search pass of worker `k` out of `nb_thread`.
void TargetSearchPassPlain(const BattleRegistry& registry, int k, int nb_thread, int& step);

// One projectile pass.
void ProjectilePassPlain(const BattleRegistry& registry, int& step);

}  // namespace vorkan
