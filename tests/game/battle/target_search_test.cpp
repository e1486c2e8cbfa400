// Target search rules, one table of small battles, each checked on the plain and the indexed
// pass.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "game/battle/distance.hpp"
#include "game/battle/scenario.hpp"
#include "game/battle/share.hpp"
#include "game/state/z.hpp"
#include "tests/game/battle/pass_kinds.hpp"

namespace vorkan {
namespace {

using testing::kBothKinds;
using testing::PassName;

// Places a unit on the ground plane. Defending is the default because that state looks for targets
// by itself; rows about other states pass their own.
ScenarioUnit U(int team, float x, float z, int fd = 40, Mvt mvt = Mvt::defending) {
  ScenarioUnit u;
  u.team = team;
  u.pos = u.myPos = {x, 0, z};
  u.fireDistance = fd;
  u.mvt = mvt;
  u.canFireGround = true;
  u.canFireAir = false;
  return u;
}

// Lifts both positions by 20. Plane distances stay as written in the row, while distances in space
// grow: 22 on the plane becomes about 29.7.
ScenarioUnit Air(ScenarioUnit u) {
  u.AirVehicle = true;
  u.pos.y = u.myPos.y = 20;
  return u;
}

ScenarioTower T(int team, float x, float z, int fd = 100, int life = 500) {
  ScenarioTower t;
  t.team = team;
  t.pos = t.myPos = {x, 0, z};
  t.firedistance = fd;
  t.life = life;
  return t;
}

// Indices count through the scenario's single unit list, both teams together, and -1 means no
// target. Units without an entry are not checked, so a row can leave out those it says nothing
// about.
struct ExpectUnit {
  int unit;
  Mvt mvt;
  int targetUnit;
  int targetBuilding;
};
struct ExpectTower {
  int tower;
  int target;
};

// The last three members have defaults, so a row gives them only when it needs towers or a
// particular split of the work.
struct Case {
  std::string name;
  Scenario scenario;
  std::vector<ExpectUnit> units;
  std::vector<ExpectTower> towers = {};
  int nb = 1;            // workers
  int only_worker = -1;  // run just this worker's pass; -1 runs all in order
};

Scenario S(std::vector<ScenarioUnit> u, std::vector<ScenarioTower> t = {}) {
  return Scenario{std::move(u), std::move(t), {}};
}

// Edits a scenario inside an expression. Targets are set this way because they are indices, which
// have a meaning only once the lists are put together.
template <class F>
Scenario With(Scenario s, F&& f) {
  f(s);
  return s;
}

std::vector<Case> Cases() {
  using enum Mvt;
  std::vector<Case> c;
  // Both enemies are 30 away, inside fire distance 40, so the tie goes to index 1. Each of them
  // also finds the lone team 1 unit.
  c.push_back({"equally near enemies: the earlier in the list wins",
               S({U(1, 0, 0), U(2, 30, 0), U(2, -30, 0)}),
               {{0, attacking, 1, -1}, {1, attacking, 0, -1}, {2, attacking, 0, -1}}});
  // Team 1 closes in on enemies beyond fire distance but nearer than 70. Both units here have fire
  // distance 40 and see each other at 60, so the difference comes from the team alone.
  c.push_back({"team 1 closes in on an enemy at 60 beyond fire distance 40; team 2 does not",
               S({U(1, 0, 0), U(2, 60, 0)}),
               {{0, movingtotarget, 1, -1}, {1, defending, -1, -1}}});
  c.push_back({"an enemy at exactly 70 is not closed in on",
               S({U(1, 0, 0), U(2, 70, 0, 10)}),
               {{0, defending, -1, -1}}});
  // 69.875 is exact in binary, as are the other near-limit distances in eighths, so rounding
  // cannot move a row across its limit.
  c.push_back({"an enemy just inside 70 is closed in on",
               S({U(1, 0, 0), U(2, 69.875f, 0, 10)}),
               {{0, movingtotarget, 1, -1}}});
  // Unit and tower are both 10 away, well inside fire distance, so the missing ground fire is what
  // rules them out.
  c.push_back({"without ground fire: ground units and towers are ignored",
               With(S({U(1, 0, 0), U(2, 10, 0)}, {T(2, 0, 10)}),
                    [](Scenario& s) {
                      s.units[0].canFireGround = false;
                      s.units[0].canFireAir = true;
                    }),
               {{0, defending, -1, -1}}});
  // The nearer drone is skipped rather than ending the search, so the ground unit at 30 is found
  // behind it.
  c.push_back({"without air fire: air vehicles are ignored",
               S({U(1, 0, 0), Air(U(2, 10, 0)), U(2, 30, 0)}),
               {{0, attacking, 2, -1}}});
  c.push_back({"with air fire: the nearer air vehicle is taken",
               With(S({U(1, 0, 0), Air(U(2, 10, 0)), U(2, 30, 0)}),
                    [](Scenario& s) { s.units[0].canFireAir = true; }),
               {{0, attacking, 1, -1}}});
  // The tower starts with a target, so -1 shows that the pass clears an old one and does not
  // merely fail to find a new one.
  c.push_back(
      {"a tower with range 60 and the enemy at exactly 60 gets no target",
       With(S({U(2, 60, 0)}, {T(1, 0, 0, 60)}), [](Scenario& s) { s.towers[0].target = 0; }),
       {},
       {{0, -1}}});
  c.push_back({"a tower with range 60 and the enemy just inside gets it",
               S({U(2, 59.875f, 0)}, {T(1, 0, 0, 60)}),
               {},
               {{0, 0}}});
  // The distances are 50, 50 and 20, so the last in the list wins: order matters only between
  // equals.
  c.push_back({"a team-2 tower targets the nearest team-1 unit, first on ties",
               S({U(1, 0, 50), U(1, 0, -50), U(1, 0, 20)}, {T(2, 0, 0, 60)}),
               {},
               {{0, 2}}});
  // Keeping a target is more lenient than taking one: up to 1.5 x 40 = 60 inclusive, against
  // strictly under 40. The gap stops a unit near the edge from switching back and forth.
  c.push_back({"an attacking unit keeps a target at exactly 1.5 x fire distance",
               With(S({U(1, 0, 0, 40, attacking), U(2, 60, 0, 10)}),
                    [](Scenario& s) { s.units[0].targetUnit = 1; }),
               {{0, attacking, 1, -1}}});
  // At 60.125 the enemy is still under the 70 for closing in, yet the unit ends the pass defending
  // with no target: giving up is not followed by a new search in the same pass.
  c.push_back({"an attacking unit gives up a target just beyond 1.5 x fire distance",
               With(S({U(1, 0, 0, 40, attacking), U(2, 60.125f, 0, 10)}),
                    [](Scenario& s) { s.units[0].targetUnit = 1; }),
               {{0, defending, -1, -1}}});
  // Projectiles fly 1.5 x the fire distance in space: a drone 20 up keeps a ground target
  // only as far as its shots reach, not 1.5 x on the plane.
  c.push_back({"a drone keeps a ground target its shots reach (plane 22, space 29.8)",
               With(S({U(1, 0, 0, 40), Air(U(2, 22, 0, 20, attacking))}),
                    [](Scenario& s) { s.units[1].targetUnit = 0; }),
               {{1, attacking, 0, -1}}});
  // The limit is 1.5 x 20 = 30. The plane distance of 28 would pass, but with 20 of height the
  // shot has to cover 34.4.
  c.push_back({"a drone gives up a ground target beyond its shots (plane 28, space 34.4)",
               With(S({U(1, 0, 0, 40), Air(U(2, 28, 0, 20, attacking))}),
                    [](Scenario& s) { s.units[1].targetUnit = 0; }),
               {{1, defending, -1, -1}}});
  c.push_back({"a drone gives up a tower beyond its shots (plane 28, space 34.4)",
               With(S({Air(U(1, 0, 0, 20, attacking))}, {T(2, 28, 0)}),
                    [](Scenario& s) { s.units[0].targetBuilding = 0; }),
               {{0, defending, -1, -1}}});
  // Unlike attacking, attackingtarget does not drop a target out of reach: the unit goes back to
  // movingtotarget and keeps it.
  c.push_back({"a ground unit sent at a drone beyond its shots closes in again",
               With(S({U(1, 0, 0, 20, attackingtarget), Air(U(2, 28, 0, 20))}),
                    [](Scenario& s) {
                      s.units[0].canFireAir = true;
                      s.units[0].targetUnit = 1;
                      s.units[1].mvt = Mvt::moving;  // left alone by its own search
                    }),
               {{0, movingtotarget, 1, -1}}});
  // The two positions disagree on purpose: pos at 10 would keep the target, myPos at 61 is past
  // the limit of 60.
  c.push_back({"give-up distance is measured to the target's own position",
               With(S({U(1, 0, 0, 40, attacking), U(2, 10, 0, 10)}),
                    [](Scenario& s) {
                      s.units[0].targetUnit = 1;
                      s.units[1].myPos = {61, 0, 0};
                    }),
               {{0, defending, -1, -1}}});
  // Team 2 has no units. The preset targets point at the team 1 unit itself, which is enough to
  // show that they are cleared.
  c.push_back({"an empty enemy list clears tower targets and unit targets",
               With(S({U(1, 0, 0)}, {T(1, 5, 5)}),
                    [](Scenario& s) {
                      s.units[0].targetUnit = 0;
                      s.towers[0].target = 0;
                    }),
               {{0, defending, -1, -1}},
               {{0, -1}}});
  c.push_back({"moving to a target: inside fire distance it attacks",
               With(S({U(1, 0, 0, 40, movingtotarget), U(2, 39.875f, 0, 10)}),
                    [](Scenario& s) { s.units[0].targetUnit = 1; }),
               {{0, attackingtarget, 1, -1}}});
  // Arrival needs less than 40, while leaving the attack needs more than 60. In between, a unit
  // keeps the state it is in.
  c.push_back({"moving to a target: at exactly fire distance it keeps moving",
               With(S({U(1, 0, 0, 40, movingtotarget), U(2, 40, 0, 10)}),
                    [](Scenario& s) { s.units[0].targetUnit = 1; }),
               {{0, movingtotarget, 1, -1}}});
  c.push_back({"moving to a tower: inside fire distance it attacks",
               With(S({U(1, 0, 0, 40, movingtotarget)}, {T(2, 0, 30, 10)}),
                    [](Scenario& s) { s.units[0].targetBuilding = 0; }),
               {{0, attackingtarget, -1, 0}}});
  c.push_back({"attacking a target beyond 1.5 x fire distance: back to moving, target kept",
               With(S({U(1, 0, 0, 40, attackingtarget), U(2, 60.125f, 0, 10)}),
                    [](Scenario& s) { s.units[0].targetUnit = 1; }),
               {{0, movingtotarget, 1, -1}}});
  // The tower is 10 away, so distance cannot be the cause: a life of 0 ends the attack and clears
  // the target, even in attackingtarget.
  c.push_back({"attacking a ruined tower (attackingtarget): back to defending",
               With(S({U(1, 0, 0, 40, attackingtarget)}, {T(2, 10, 0, 100, 0)}),
                    [](Scenario& s) { s.units[0].targetBuilding = 0; }),
               {{0, defending, -1, -1}}});
  c.push_back({"attacking a ruined tower (attacking): back to defending",
               With(S({U(1, 0, 0, 40, attacking)}, {T(2, 10, 0, 100, 0)}),
                    [](Scenario& s) { s.units[0].targetBuilding = 0; }),
               {{0, defending, -1, -1}}});
  c.push_back({"attacking a tower beyond 1.5 x fire distance: back to defending",
               With(S({U(1, 0, 0, 40, attacking)}, {T(2, 60.125f, 0)}),
                    [](Scenario& s) { s.units[0].targetBuilding = 0; }),
               {{0, defending, -1, -1}}});
  // At 10 the unit would start attacking if the target counted. The pass treats it as absent but
  // leaves the reference in place, so index 1 is still reported.
  c.push_back({"a destroyed target reads as none: moving to it never arrives",
               With(S({U(1, 0, 0, 40, movingtotarget), U(2, 10, 0)}),
                    [](Scenario& s) {
                      s.units[0].targetUnit = 1;
                      s.units[1].destroyed = true;
                    }),
               {{0, movingtotarget, 1, -1}}});
  // The enemy at 10 is in range, but the tower target, although 200 away, keeps the unit from
  // searching and is itself kept.
  c.push_back({"a defending unit with a target tower does not look for units",
               With(S({U(1, 0, 0), U(2, 10, 0, 5)}, {T(2, 200, 0)}),
                    [](Scenario& s) { s.units[0].targetBuilding = 0; }),
               {{0, defending, -1, 0}}});
  // Both towers are 30 away, so the tie goes to the first, as it does with units.
  c.push_back({"a defending unit attacks a tower in range when no unit qualifies",
               S({U(1, 0, 0)}, {T(2, 30, 0, 10), T(2, -30, 0, 10)}),
               {{0, attacking, -1, 0}}});
  c.push_back({"a unit beyond range leaves the tower target alone (nothing changes)",
               With(S({U(1, 0, 0), U(2, 500, 0, 5)}, {T(2, 100, 0)}),
                    [](Scenario& s) { s.units[0].targetBuilding = -1; }),
               {{0, defending, -1, -1}}});
  c.push_back({"a moving unit is left alone",
               S({U(1, 0, 0, 40, moving), U(2, 10, 0, 5)}),
               {{0, moving, -1, -1}}});
  // The enemy is about 10 away, inside fire distance 40, so a team 1 unit in movingtotarget would
  // start attacking here.
  c.push_back({"team 2 only acts on defending and attacking",
               With(S({U(1, 0, 0, 5), U(2, 10, 0, 40, movingtotarget), U(2, 10, 5, 40, moving)}),
                    [](Scenario& s) { s.units[1].targetUnit = 0; }),
               {{1, movingtotarget, 0, -1}, {2, moving, -1, -1}}});
  {
    // 10 blue units, each with a red unit beside it; worker 1 of 3 evaluates blue 3-5 only,
    // but every red unit.
    std::vector<ScenarioUnit> u;
    // Pairs stand 200 apart and partners 10 apart, with fire distance 20, so each unit can find
    // only its own partner and a wrong share shows up at the exact index.
    for (int i = 0; i < 10; ++i) u.push_back(U(1, static_cast<float>(i) * 200, 0, 20));
    for (int i = 0; i < 10; ++i) u.push_back(U(2, static_cast<float>(i) * 200, 10, 20));
    std::vector<ExpectUnit> e;
    for (int i = 0; i < 10; ++i) {
      const bool mine = i >= 3 && i <= 5;
      e.push_back({i, mine ? Mvt::attacking : Mvt::defending, mine ? 10 + i : -1, -1});
      e.push_back({10 + i, Mvt::attacking, i, -1});
    }
    c.push_back({"10 units, 3 workers: worker 1 takes blue 3-5 and all red", S(u), e, {}, 3, 1});
    // The row above holds its own copy of the list, so it can be rewritten here. Only the blue
    // entries change, since every worker evaluates all red units.
    for (auto& x : e) {
      if (x.unit < 10) {
        const bool mine = x.unit >= 6;
        x.mvt = mine ? Mvt::attacking : Mvt::defending;
        x.targetUnit = mine ? 10 + x.unit : -1;
      }
    }
    c.push_back({"10 units, 3 workers: the last worker takes blue 6-9", S(u), e, {}, 3, 2});
  }
  // An even split would give 2 / 3 = 0 units each, so with fewer units than workers each one takes
  // the whole list. Running the last worker alone shows it.
  c.push_back({"2 units, 3 workers: every worker evaluates both",
               S({U(1, 0, 0), U(1, 500, 0), U(2, 10, 0, 5), U(2, 510, 0, 5)}),
               {{0, attacking, 2, -1}, {1, attacking, 3, -1}},
               {},
               3,
               2});
  return c;
}

TEST(BattleTargetSearch, RulesTable) {
  for (const Case& c : Cases()) {
    for (const auto kind : kBothKinds) {
      SCOPED_TRACE(c.name + " [" + PassName(kind) + "]");
      BattleWorld w(c.scenario);
      if (c.only_worker >= 0) {
        // A single worker's pass leaves the other blue shares untouched, which is what the split
        // rows check.
        testing::RunTargetSearch(kind, w.registry, c.only_worker, c.nb);
      } else {
        testing::RunAllWorkers(kind, w.registry, c.nb);
      }
      const WorldState s = w.Capture();
      for (const ExpectUnit& e : c.units) {
        const UnitState& u = s.units[static_cast<size_t>(e.unit)];
        // One side is made a std::string so that the names are compared by their characters, and a
        // failure prints the names.
        EXPECT_EQ(MvtName(u.mvt), std::string(MvtName(e.mvt))) << "unit " << e.unit;
        EXPECT_EQ(u.targetUnit, e.targetUnit) << "unit " << e.unit;
        EXPECT_EQ(u.targetBuilding, e.targetBuilding) << "unit " << e.unit;
      }
      for (const ExpectTower& e : c.towers) {
        EXPECT_EQ(s.towers[static_cast<size_t>(e.tower)].target, e.target) << "tower " << e.tower;
      }
    }
  }
}

TEST(BattleTargetSearch, TeamOneShares) {
  struct Row {
    size_t count;
    int nb;
    int k;
    size_t begin, end;
  };
  // Shares are half open. Ten units over three workers give 3 each, with the remainder to the
  // last: 6 to 10. When there are no more units than workers, as in 3 over 3, a worker gets
  // everything; zero workers count as one. An index outside the workers gets an empty range, at
  // the end for 5 and at the start for -1.
  const Row rows[] = {
      {10, 3, 0, 0, 3}, {10, 3, 1, 3, 6},   {10, 3, 2, 6, 10}, {2, 3, 1, 0, 2},
      {3, 3, 2, 0, 3},  {4, 3, 2, 2, 4},    {0, 1, 0, 0, 0},   {7, 1, 0, 0, 7},
      {7, 0, 0, 0, 7},  {10, 3, 5, 10, 10}, {10, 3, -1, 0, 0},
  };
  for (const Row& r : rows) {
    const ShareRange s = TeamOneShare(r.count, r.k, r.nb);
    EXPECT_EQ(s.begin, r.begin) << r.count << " units, worker " << r.k << " of " << r.nb;
    EXPECT_EQ(s.end, r.end) << r.count << " units, worker " << r.k << " of " << r.nb;
  }
}

// Calls the passes directly because the shared helpers keep the step to themselves. Both forms
// must leave the same number, since a worker's failure line reports the step it reached.
TEST(BattleTargetSearch, StepMarkerEndsInTheTeamTwoPhase) {
  for (const auto kind : kBothKinds) {
    BattleWorld w(S({U(1, 0, 0), U(2, 10, 0)}, {T(1, 0, 5)}));
    int step = -1;
    if (kind == testing::PassKind::Plain) {
      TargetSearchPassPlain(w.registry, 0, 1, step);
    } else {
      TargetSearchScratch scratch;
      TargetSearchPass(w.registry, 0, 1, step, scratch);
    }
    EXPECT_EQ(step, 25) << PassName(kind);
  }
}

// The passes decide on PlaneDistance; the rest of the game measures with Z::DistanceXZ. They
// must agree to the last bit, or a unit could be "in range" for one and not the other.
TEST(BattleTargetSearch, PlaneDistanceIsZDistanceXZ) {
  // The fixed seed repeats the same points on each run, so a mismatch can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1200, 1200);
  for (int i = 0; i < 10000; ++i) {
    const engine::Vector3 a{d(rng), d(rng), d(rng)}, b{d(rng), d(rng), d(rng)};
    // Exact equality is intended: a tolerance would hide the last-bit differences that matter at a
    // range limit.
    ASSERT_EQ(PlaneDistance(a, b), Z::DistanceXZ(a, b));
  }
  // The legs 3 and 4 give 5. Counting the height difference of 12 would give 13.
  EXPECT_EQ(PlaneDistance({0, 5, 0}, {3, -7, 4}), 5.0f);
}

}  // namespace
}  // namespace vorkan
