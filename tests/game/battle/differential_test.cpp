// The indexed passes against the plain linear scans: seeded random battles, evolved over
// several frames, run through both; every field the workers write must come out identical.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/battle/scenario.hpp"
#include "tests/game/battle/pass_kinds.hpp"

namespace vorkan {
namespace {

using testing::PassKind;

struct BattleRun {
  ScenarioOptions options;
  int workers;
  int frames;
};

// How much the passes changed, over a whole test: proof that the comparison is not vacuous.
struct Changes {
  int orders = 0;  // units whose mvt or targets changed in a target-search round
  int towers = 0;  // tower targets changed
  int hits = 0;    // lives lowered
  int spent = 0;   // projectiles marked
};

void Count(const WorldState& before, const WorldState& after, Changes& c) {
  for (size_t i = 0; i < before.units.size(); ++i) {
    const UnitState &x = before.units[i], &y = after.units[i];
    c.orders +=
        x.mvt != y.mvt || x.targetUnit != y.targetUnit || x.targetBuilding != y.targetBuilding;
    c.hits += y.life < x.life;
  }
  for (size_t i = 0; i < before.towers.size(); ++i) {
    c.towers += before.towers[i].target != after.towers[i].target;
    c.hits += after.towers[i].life < before.towers[i].life;
  }
  for (size_t i = 0; i < before.toDelete.size(); ++i)
    c.spent += after.toDelete[i] && !before.toDelete[i];
}

// Runs one scenario in two worlds, plain and indexed, frame after frame, and reports the first
// difference.
void ExpectSameDecisions(const BattleRun& run, Changes& changes) {
  const Scenario s = GenerateScenario(run.options);
  BattleWorld plain(s), indexed(s);
  InlineWorkers workers;  // warm scratch carried from frame to frame, as in a live worker
  ASSERT_EQ(plain.Capture(), indexed.Capture());
  for (int frame = 0; frame < run.frames; ++frame) {
    const WorldState start = plain.Capture();
    testing::RunAllWorkers(PassKind::Plain, plain.registry, run.workers);
    workers.RunTargetSearch(indexed.registry, run.workers);
    WorldState a = plain.Capture(), b = indexed.Capture();
    Count(start, a, changes);
    ASSERT_EQ(a, b) << "target search, frame " << frame << "\n" << a.Diff(b);
    const WorldState aimed = a;
    testing::RunProjectiles(PassKind::Plain, plain.registry);
    workers.RunProjectiles(indexed.registry);
    a = plain.Capture();
    b = indexed.Capture();
    Count(aimed, a, changes);
    ASSERT_EQ(a, b) << "projectiles, frame " << frame << "\n" << a.Diff(b);
    const uint64_t evolve_seed = run.options.seed * 1000 + static_cast<uint64_t>(frame);
    plain.Evolve(evolve_seed);
    indexed.Evolve(evolve_seed);
  }
}

std::string Describe(const BattleRun& r) {
  return "seed " + std::to_string(r.options.seed) + ", " + std::to_string(r.options.unitsPerTeam) +
         " units per team, " + std::to_string(r.workers) + " workers, layout " +
         std::to_string(static_cast<int>(r.options.layout));
}

TEST(BattleDifferential, SmallEdgeCaseBattles) {
  Changes changes;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    BattleRun r;
    r.options.seed = seed;
    r.options.unitsPerTeam = static_cast<int>(seed % 40);
    r.options.towersPerTeam = static_cast<int>(seed % 7);
    r.options.projectilesPerTeam = static_cast<int>(seed % 30);
    r.options.layout = static_cast<ScenarioLayout>(seed % 3);
    r.options.fieldHalf = seed % 2 ? 120.0f : 1000.0f;
    r.options.edgeCases = true;
    r.workers = 1 + static_cast<int>(seed % 6);
    r.frames = 6;
    SCOPED_TRACE(Describe(r));
    ExpectSameDecisions(r, changes);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(changes.orders, 2000);
  EXPECT_GT(changes.towers, 500);
  EXPECT_GT(changes.hits, 500);
  EXPECT_GT(changes.spent, 1000);
  std::printf("changed: %d orders, %d tower targets, %d hits, %d projectiles spent\n",
              changes.orders, changes.towers, changes.hits, changes.spent);
}

TEST(BattleDifferential, LargeBattlesOnEveryLayout) {
  const ScenarioLayout layouts[] = {ScenarioLayout::Uniform, ScenarioLayout::Blob,
                                    ScenarioLayout::LongRange};
  uint64_t seed = 1000;
  Changes changes;
  for (const auto layout : layouts) {
    for (const bool edges : {false, true}) {
      BattleRun r;
      r.options.seed = ++seed;
      r.options.unitsPerTeam = 400;
      r.options.towersPerTeam = 20;
      r.options.projectilesPerTeam = 150;
      r.options.layout = layout;
      r.options.edgeCases = edges;
      r.workers = 1 + static_cast<int>(seed % 6);
      r.frames = 3;
      SCOPED_TRACE(Describe(r));
      ExpectSameDecisions(r, changes);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vorkan
