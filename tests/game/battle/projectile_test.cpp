// Projectile hit rules, one table, each case checked on the plain and the indexed pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/battle/scenario.hpp"
#include "tests/game/battle/pass_kinds.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing::kBothKinds;
using testing::PassName;

// Position and own position are the same point, so a case is free of any gap between the two. Life
// starts at 100, which lets the tables read as 100 minus damage: 80 after one default hit of 20.
ScenarioUnit U(int team, Vector3 p) {
  ScenarioUnit u;
  u.team = team;
  u.pos = u.myPos = p;
  u.life = 100;
  u.mvt = Mvt::moving;  // keeps target search out of the way
  return u;
}

ScenarioTower T(int team, Vector3 p) {
  ScenarioTower t;
  t.team = team;
  t.pos = t.myPos = p;
  t.life = 500;
  return t;
}

ScenarioProjectile P(int team, Vector3 at, int damage = 20, int fd = 1000) {
  ScenarioProjectile p;
  p.team = team;
  p.firePos = at;
  p.fireInitPos = at;
  p.damage = damage;
  p.fireDistance = fd;
  return p;
}

// Moves the muzzle and leaves the projectile in place, so it counts as having flown from there: at
// x = 20, fired from 0 with fire distance 20, it has used 20 of its 30 units.
ScenarioProjectile Fired(ScenarioProjectile p, Vector3 from) {
  p.fireInitPos = from;
  return p;
}

// Expected values follow the scenario's list order. The life lists are checked for as many entries
// as they have, but to_delete is compared whole and needs one entry per projectile.
struct Case {
  std::string name;
  Scenario scenario;
  std::vector<int> unit_life;
  std::vector<int> tower_life;
  std::vector<bool> to_delete;
};

std::vector<Case> Cases() {
  std::vector<Case> c;
  c.push_back({"3.9 units from an enemy: damage once, marked",
               {{U(2, {0, 0, 0})}, {}, {P(1, {3.9f, 0, 0})}},
               {80},
               {},
               {true}});
  // The limit of 4 is exclusive. The gap is along y, so height counts as well.
  c.push_back({"exactly 4 units from an enemy: no hit",
               {{U(2, {0, 0, 0})}, {}, {P(1, {0, 4, 0})}},
               {100},
               {},
               {false}});
  // Each axis alone is under 4, but 2.4 and 3.2 together make exactly 4, which is a miss.
  c.push_back({"the distance is three-dimensional",
               {
                   {U(2, {0, 0, 0})},
                   {},
                   {P(1, {2.4f, 0, 3.2f})},
               },
               {100},
               {},
               {false}});
  // Both near enemies are 0.5 away, so list order decides. The first unit, 9.5 away, must be
  // passed over without ending the search.
  c.push_back({"within 4 of two enemies: only the earlier in the list is hit",
               {{U(2, {10, 0, 0}), U(2, {0, 0, 0}), U(2, {1, 0, 0})}, {}, {P(1, {0.5f, 0, 0})}},
               {100, 80, 100},
               {},
               {true}});
  // The second tower is at distance 0 and the first at 1, yet the first takes the 30: for a point
  // test list order beats nearness. Unit and tower each take the full damage.
  c.push_back({"an enemy tower also within 4 is hit in the same pass",
               {{U(2, {0, 0, 0})}, {T(2, {2, 0, 0}), T(2, {1, 0, 0})}, {P(1, {1, 0, 0}, 30)}},
               {70},
               {470, 500},
               {true}});
  c.push_back(
      {"a tower alone is hit", {{}, {T(1, {0, 0, 0})}, {P(2, {0, 0, 3})}}, {}, {480}, {true}});
  c.push_back({"fire distance 40: at exactly 60 from where it was fired it flies on",
               {{}, {}, {[] {
                  auto p = P(1, {60, 0, 0}, 20, 40);
                  p.fireInitPos = {0, 0, 0};
                  return p;
                }()}},
               {},
               {},
               {false}});
  // Range is judged before hits: 60.125 exceeds 1.5 x 40, so the projectile is spent and the unit
  // on the same point keeps its 100.
  c.push_back({"fire distance 40: beyond 60 it is marked, even on top of an enemy",
               {{U(2, {60.125f, 0, 0})}, {}, {[] {
                  auto p = P(1, {60.125f, 0, 0}, 20, 40);
                  p.fireInitPos = {0, 0, 0};
                  return p;
                }()}},
               {100},
               {},
               {true}});
  // The first projectile overlaps its own unit and tower as well as an enemy, and the enemy alone
  // loses life. The second is 50 away from its targets and stays unmarked.
  c.push_back(
      {"own team's units and towers are never hit",
       {{U(1, {0, 0, 0}), U(2, {0, 0, 0})}, {T(1, {0, 0, 0})}, {P(1, {0, 0, 0}), P(2, {50, 0, 0})}},
       {100, 80},
       {500},
       {true, false}});
  c.push_back({"a projectile already marked deals no damage",
               {{U(2, {0, 0, 0})}, {}, {[] {
                  auto p = P(1, {0, 0, 0});
                  p.toDelete = true;
                  return p;
                }()}},
               {100},
               {},
               {true}});
  // A hit does not shield the unit from the next projectile in the same pass: 100 - 10 - 15 = 75.
  c.push_back({"two projectiles on one unit both hit",
               {{U(1, {5, 5, 5})}, {}, {P(2, {5, 5, 5}, 10), P(2, {6, 5, 5}, 15)}},
               {75},
               {},
               {true, true}});
  c.push_back({"no enemies: nothing happens",
               {{}, {}, {P(1, {0, 0, 0}), P(2, {0, 0, 0})}},
               {},
               {},
               {false, false}});
  return c;
}

TEST(BattleProjectile, HitTable) {
  for (const Case& c : Cases()) {
    for (const auto kind : kBothKinds) {
      SCOPED_TRACE(c.name + " [" + PassName(kind) + "]");
      // A pass changes lives and marks, so each form needs a world of its own.
      BattleWorld w(c.scenario);
      testing::RunProjectiles(kind, w.registry);
      const WorldState s = w.Capture();
      for (size_t i = 0; i < c.unit_life.size(); ++i)
        EXPECT_EQ(s.units[i].life, c.unit_life[i]) << i;
      for (size_t i = 0; i < c.tower_life.size(); ++i) {
        EXPECT_EQ(s.towers[i].life, c.tower_life[i]) << i;
      }
      EXPECT_EQ(s.toDelete, c.to_delete);
    }
  }
}

// A second hit would leave 60, so a life of 80 shows that the mark set by the first pass is
// honoured by the second.
TEST(BattleProjectile, MarkedProjectileIsSkippedOnTheNextPass) {
  for (const auto kind : kBothKinds) {
    BattleWorld w({{U(2, {0, 0, 0})}, {}, {P(1, {1, 0, 0})}});
    testing::RunProjectiles(kind, w.registry);
    testing::RunProjectiles(kind, w.registry);  // still in the list: the main thread is late
    EXPECT_EQ(w.units[0]->life.load(), 80) << PassName(kind);
  }
}

// Between two passes the main thread moves the projectile (a long frame, a fast game): the
// second pass sweeps the flight since the first, so nothing is flown through unseen.
TEST(BattleProjectile, SweepTable) {
  // The starting point must be a miss, or the assertion after the first pass ends the whole test.
  struct Sweep {
    std::string name;
    Scenario scenario;  // one projectile, tested once where it stands
    Vector3 moved_to;   // then moved here and tested again
    std::vector<int> unit_life;
    std::vector<int> tower_life;
    bool to_delete;
  };
  // The straight flights start and end 10 from the target, so a hit can come from the path alone.
  // With two enemies, reach of the one at -5 begins at x = -9, before the list's first at 5. The
  // short flight covers 1.9 units; its ends are just over 4 away although its middle is 3.9. In
  // the range rows the limit is x = 30: reach of the enemy at 27 begins at 23, that of the enemy
  // at 35 only at 31.
  const Sweep cases[] = {
      {"20 units straight through an enemy: hit",
       {{U(2, {0, 0, 0})}, {}, {P(1, {-10, 0, 0})}},
       {10, 0, 0},
       {80},
       {},
       true},
      {"through a tower: hit",
       {{}, {T(2, {0, 0, 0})}, {P(1, {-10, 0, 0})}},
       {10, 0, 0},
       {},
       {480},
       true},
      {"two enemies on the way: the one met first, whatever the list order",
       {{U(2, {5, 0, 0}), U(2, {-5, 0, 0})}, {}, {P(1, {-10, 0, 0})}},
       {10, 0, 0},
       {100, 80},
       {},
       true},
      {"a flight of under 2 units is tested at its end alone, as between 60 Hz frames",
       {{U(2, {0, 0, 0})}, {}, {P(1, {-1, 3.9f, 0})}},
       {0.9f, 3.9f, 0},
       {100},
       {},
       false},
      // A long frame carries it past the enemy and beyond its range (30 at fire distance 20).
      {"past an enemy and out of range in one flight: hit, and spent",
       {{U(2, {27, 0, 0})}, {}, {Fired(P(1, {20, 0, 0}, 20, 20), {0, 0, 0})}},
       {45, 0, 0},
       {80},
       {},
       true},
      {"out of range in one flight: what lies beyond its range is not hit",
       {{U(2, {35, 0, 0})}, {}, {Fired(P(1, {20, 0, 0}, 20, 20), {0, 0, 0})}},
       {45, 0, 0},
       {100},
       {},
       true},
      {"passing 4.5 units away: no hit",
       {{U(2, {0, 0, 0})}, {}, {P(1, {-10, 4.5f, 0})}},
       {10, 4.5f, 0},
       {100},
       {},
       false},
  };
  for (const Sweep& c : cases) {
    for (const auto kind : kBothKinds) {
      SCOPED_TRACE(c.name + " [" + PassName(kind) + "]");
      BattleWorld w(c.scenario);
      testing::RunProjectiles(kind, w.registry);
      ASSERT_FALSE(w.projectiles[0]->toDelete.load()) << "the first test is a miss";
      // The firing point stays as it was, so range is still measured from the muzzle. Each run
      // builds new scratch, so the sweep cannot rely on scratch for the previous point.
      w.projectiles[0]->firePos = c.moved_to;
      testing::RunProjectiles(kind, w.registry);
      const WorldState s = w.Capture();
      for (size_t i = 0; i < c.unit_life.size(); ++i) EXPECT_EQ(s.units[i].life, c.unit_life[i]);
      for (size_t i = 0; i < c.tower_life.size(); ++i) {
        EXPECT_EQ(s.towers[i].life, c.tower_life[i]);
      }
      // Braces make a one-element list; in parentheses the bool would be taken as a size.
      EXPECT_EQ(s.toDelete, std::vector<bool>{c.to_delete});
    }
  }
}

// A first test looks at where the projectile is, not along its way from the muzzle.
TEST(BattleProjectile, TheFirstTestIsTheCurrentPointAlone) {
  for (const auto kind : kBothKinds) {
    auto p = P(1, {0, 0, 0});
    // The enemy at -20 lies on the line from the muzzle at -50 to the projectile at 0, but 20 from
    // the projectile itself.
    p.fireInitPos = {-50, 0, 0};
    BattleWorld w({{U(2, {-20, 0, 0})}, {}, {p}});
    testing::RunProjectiles(kind, w.registry);
    EXPECT_EQ(w.units[0]->life.load(), 100) << PassName(kind);
    EXPECT_FALSE(w.projectiles[0]->toDelete.load()) << PassName(kind);
  }
}

}  // namespace
}  // namespace vorkan
