/*
 * Builds random but repeatable battles and runs them as live registry data. GenerateScenario turns
 * options and a seed into plain records that name targets by index. BattleWorld makes the shared
 * objects and registry lists from them, Evolve changes that world step by step, and Capture and
 * Diff reduce two worlds to comparable values. Objects are never taken out of the world's own
 * vectors, so an index keeps its meaning after the record has left the registry. The random
 * choices all come from Rng, so adding or reordering a draw changes those that follow.
 */
#include "game/battle/scenario.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace vorkan {
namespace {

using engine::Vector3;

// splitmix64: tiny, fast, and the same sequence on every platform (std distributions are not).
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform integer in [lo, hi], both ends included.
  int Int(int lo, int hi) {
    // Widened to 64 bits so that hi - lo cannot overflow. Int(-5, 400) gives a span of 406, and
    // remainders 0 to 405 map to -5 to 400. hi must not be below lo: a span of 0 would divide by
    // zero.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
    return lo + static_cast<int>(Next() % span);
  }
  // Uniform float in [lo, hi).
  float Float(float lo, float hi) {
    // The top 53 bits divided by 2^53: a double holds each such value exactly, so u is at least 0
    // and below 1.
    const double u = static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
    return static_cast<float>(lo + (hi - lo) * u);
  }
  bool Chance(double p) {
    // Strict, so a chance of 0 never comes true and a chance of 1 always does. One draw is used
    // either way.
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0) < p;
  }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    // v must not be empty, since the remainder would divide by zero; callers test their index
    // lists first.
    return v[static_cast<size_t>(Next() % v.size())];
  }

 private:
  uint64_t s_;
};

// Edge-case positions live on a lattice of 1/8 so that sums of lattice offsets are exact and
// distances such as 4, a fire distance or 1.5 times it come out exactly.
float Lattice(float v) {
  // 3.3 becomes 26.4, rounds to 26 and gives 3.25. NaN and infinity pass through unchanged.
  return std::round(v * 8.0f) / 8.0f;
}

// Snaps a coordinate onto a cell-sized lattice line, or a hair either side of it.
float EdgeCoordinate(Rng& r, float v) {
  static const std::vector<float> steps{8, 16, 32, 64, 128};
  const float g = r.Pick(steps);
  // With v = 37 and g = 16 this gives 32. The next float below 32 belongs to the neighbouring cell
  // of a 16-wide grid, so a point on the line and one a hair beside it test the cell assignment.
  float c = std::round(v / g) * g;
  switch (r.Int(0, 2)) {
    case 1:
      c = std::nextafter(c, std::numeric_limits<float>::infinity());
      break;
    case 2:
      c = std::nextafter(c, -std::numeric_limits<float>::infinity());
      break;
    default:
      break;
  }
  return c;
}

struct Generator {
  const ScenarioOptions& o;
  Rng r;
  Scenario s;

  int FireDistance() {
    if (o.layout == ScenarioLayout::LongRange) return 300;
    static const std::vector<int> ranges{20, 30, 40, 50, 60, 80, 100, 150};
    // Edge cases include zero and negative distances, at which no plane distance is in range.
    return o.edgeCases && r.Chance(0.1) ? r.Int(-5, 400) : r.Pick(ranges);
  }

  Vector3 Place() {
    Vector3 p;
    if (o.layout == ScenarioLayout::Blob) {
      // 400 units give a half width of 30, which is 9 square units of ground per unit. Up to 177
      // units the floor of 20 applies, so small teams stand less densely.
      const float half = std::max(20.0f, std::sqrt(static_cast<float>(o.unitsPerTeam)) * 1.5f);
      // A braced list is evaluated left to right, so x is drawn before z on every compiler and a
      // seed gives the same battle everywhere.
      p = {r.Float(-half, half), 0, r.Float(-half, half)};
    } else {
      p = {r.Float(-o.fieldHalf, o.fieldHalf), 0, r.Float(-o.fieldHalf, o.fieldHalf)};
    }
    if (!o.edgeCases) return p;
    p = {Lattice(p.x), 0, Lattice(p.z)};
    // Done after the lattice snap, which would otherwise round the hair's breadth away again.
    if (r.Chance(0.25)) p.x = EdgeCoordinate(r, p.x);
    if (r.Chance(0.25)) p.z = EdgeCoordinate(r, p.z);
    if (r.Chance(0.02)) p = kUnpublishedPos;
    if (r.Chance(0.01)) {
      // Positions that PlaneGrid keeps out of its cells: not finite, or beyond kMaxCoord (2e5
      // against 100000). They force its linear fallback.
      switch (r.Int(0, 3)) {
        case 0:
          p.x = std::numeric_limits<float>::quiet_NaN();
          break;
        case 1:
          p = {1e7f, 0, -1e7f};
          break;
        case 2:
          p.z = std::numeric_limits<float>::infinity();
          break;
        default:
          p = {2e5f, 0, 0};
          break;
      }
    }
    return p;
  }

  // An offset of exactly `d` in the plane: along an axis, or a 3-4-5 triangle.
  Vector3 ExactOffset(float d) {
    // Edge-case fire distances go down to -5. A negative d merely turns the offset round; its
    // length is then |d|.
    switch (r.Int(0, 5)) {
      case 0:
        return {d, 0, 0};
      case 1:
        return {-d, 0, 0};
      case 2:
        return {0, 0, d};
      case 3:
        return {0, 0, -d};
      case 4:
        return {d * 0.6f, 0, d * 0.8f};
      default:
        return {-d * 0.8f, 0, d * 0.6f};
    }
  }

  void Units(int team, int count) {
    for (int i = 0; i < count; ++i) {
      ScenarioUnit u;
      u.team = team;
      u.pos = Place();
      u.fireDistance = FireDistance();
      u.life = o.edgeCases ? r.Int(-10, 200) : 100;
      if (o.edgeCases) {
        u.AirVehicle = r.Chance(0.2);
        // Height separates the two measures: plane distance ignores it, while the
        // three-dimensional hit test counts it.
        if (u.AirVehicle) u.pos.y = static_cast<float>(r.Int(20, 30));
        u.canFireAir = r.Chance(0.5);
        u.canFireGround = r.Chance(0.8);
        // Defending comes up in half of the cases: 0.4 directly, plus a sixth of the remaining
        // 0.6. It is the state that runs the enemy search.
        u.mvt = r.Chance(0.4) ? Mvt::defending : static_cast<Mvt>(r.Int(0, 5));  // 5: invalid
        u.destroyed = r.Chance(0.05);
      } else {
        u.canFireAir = true;
      }
      u.myPos = u.pos;
      // The record's pos and the unit's myPos then disagree. Searches read the first and checks on
      // a held target the second, so a pass that mixes them up gives a different result.
      if (o.edgeCases && r.Chance(0.1)) u.myPos = Place();
      s.units.push_back(u);
    }
  }

  void Towers(int team, int count) {
    static const std::vector<int> ranges{40, 60, 100, 150};
    for (int i = 0; i < count; ++i) {
      ScenarioTower t;
      t.team = team;
      t.pos = Place();
      t.pos.y = 0;
      t.myPos = t.pos;
      t.firedistance = r.Pick(ranges);
      // Life of 0 or less makes a ruin that is still listed, the condition on which an attacking
      // unit drops its tower.
      if (o.edgeCases && r.Chance(0.15)) t.life = r.Int(-5, 0);
      s.towers.push_back(t);
    }
  }

  // Returns positions in the whole s.units or s.towers vector, not ranks within the team, because
  // targets are stored as such indices.
  std::vector<int> Indices(int team, bool units) {
    std::vector<int> out;
    if (units) {
      for (size_t i = 0; i < s.units.size(); ++i) {
        if (s.units[i].team == team) out.push_back(static_cast<int>(i));
      }
    } else {
      for (size_t i = 0; i < s.towers.size(); ++i) {
        if (s.towers[i].team == team) out.push_back(static_cast<int>(i));
      }
    }
    return out;
  }

  // Places enemies exactly at the thresholds of unit `a`, and equally far pairs.
  void Thresholds() {
    // Each team in turn provides the anchor units, and 3 - team is its enemy. A later pair or the
    // second turn may move a unit placed earlier, so some arrangements are undone again.
    for (int team = 1; team <= 2; ++team) {
      const auto own = Indices(team, true);
      const auto enemies = Indices(3 - team, true);
      const auto towers = Indices(3 - team, false);
      if (own.empty()) continue;
      // A quarter of the team plus one: 10 units give 3 pairs, and even a single unit gets one.
      const int pairs = static_cast<int>(own.size() / 4) + 1;
      for (int n = 0; n < pairs; ++n) {
        const ScenarioUnit& a = s.units[static_cast<size_t>(r.Pick(own))];
        // An offset from a position that is not finite would give no exact distance and would
        // spread it to the enemies.
        if (!std::isfinite(a.pos.x) || !std::isfinite(a.pos.z)) continue;
        const float fd = static_cast<float>(a.fireDistance);
        // For a fire distance of 40 these are 40, 70, 60 and the floats just below and just above
        // 40. Range tests are strict, so 40 itself is out of range and the float below it is
        // within.
        const std::vector<float> at{fd, kCloseIn, fd * 1.5f, std::nextafter(fd, 0.0f),
                                    std::nextafter(fd, 1e9f)};
        const float d = r.Pick(at);
        if (!enemies.empty()) {
          ScenarioUnit& b = s.units[static_cast<size_t>(r.Pick(enemies))];
          const Vector3 off = ExactOffset(d);
          // The enemy keeps its height, so an air vehicle stays in the air; plane distance is not
          // affected.
          b.pos = {a.pos.x + off.x, b.pos.y, a.pos.z + off.z};
          b.myPos = b.pos;
          if (r.Chance(0.5) && enemies.size() > 1) {  // an exact tie: the mirror image
            // The draw may return the same enemy as b, which then just moves to the mirrored side
            // and makes no tie.
            ScenarioUnit& c = s.units[static_cast<size_t>(r.Pick(enemies))];
            c.pos = {a.pos.x - off.x, c.pos.y, a.pos.z - off.z};
            c.myPos = c.pos;
          }
        }
        if (!towers.empty() && r.Chance(0.3)) {
          ScenarioTower& t = s.towers[static_cast<size_t>(r.Pick(towers))];
          // Either the unit's threshold or the tower's own range, so the tower's search for this
          // unit is tried at its limit too.
          const Vector3 off = ExactOffset(r.Chance(0.5) ? d : static_cast<float>(t.firedistance));
          t.pos = {a.pos.x + off.x, 0, a.pos.z + off.z};
          t.myPos = t.pos;
        }
      }
    }
  }

  void Targets() {
    for (auto& u : s.units) {
      const auto enemies = Indices(3 - u.team, true);
      const auto towers = Indices(3 - u.team, false);
      // Drawn separately from the tower target, so a unit may hold both and the precedence between
      // them is exercised.
      if (!enemies.empty() && r.Chance(0.3)) u.targetUnit = r.Pick(enemies);
      if (!towers.empty() && r.Chance(0.2)) u.targetBuilding = r.Pick(towers);
    }
    for (auto& t : s.towers) {
      const auto enemies = Indices(3 - t.team, true);
      if (!enemies.empty() && r.Chance(0.3)) t.target = r.Pick(enemies);
    }
  }

  void Projectiles(int team, int count) {
    const auto targets = Indices(3 - team, true);
    const auto towers = Indices(3 - team, false);
    // Values on both sides of the hit radius of 4. The test is strict, so 4 misses, while 3.875
    // and the float just below 4 are within.
    static const std::vector<float> near{4.0f,   3.875f, std::nextafter(4.0f, 0.0f), 0.0f, 2.0f,
                                         4.125f, 8.0f};
    for (int i = 0; i < count; ++i) {
      ScenarioProjectile p;
      p.team = team;
      p.fireDistance = FireDistance();
      p.damage = o.edgeCases ? r.Int(1, 60) : 20;
      // Drawn even when a target replaces it. A unit is chosen in 70 percent of cases, a tower in
      // half of the rest, and otherwise the projectile flies over open ground.
      Vector3 at = Place();
      if (!targets.empty() && r.Chance(0.7)) {
        at = s.units[static_cast<size_t>(r.Pick(targets))].pos;
      } else if (!towers.empty() && r.Chance(0.5)) {
        at = s.towers[static_cast<size_t>(r.Pick(towers))].pos;
      }
      if (o.edgeCases) {
        const float d = r.Pick(near);
        switch (r.Int(0, 3)) {
          case 0:
            p.firePos = at + Vector3{d, 0, 0};
            break;
          case 1:
            p.firePos = at + Vector3{0, d, 0};
            break;
          case 2:
            p.firePos = at + Vector3{0, 0, -d};
            break;
          default:
            p.firePos = at + Vector3{r.Float(-6, 6), r.Float(-3, 3), r.Float(-6, 6)};
            break;
        }
        // Three in ten have flown exactly 1.5 times their fire distance, the limit at which they
        // are not yet spent. The others range from 0 to 1.8 times it, so some are past the limit:
        // for 20, the limit is 30 and the longest flight 36.
        const float fly = r.Chance(0.3) ? static_cast<float>(p.fireDistance) * 1.5f
                                        : r.Float(0, static_cast<float>(p.fireDistance) * 1.8f);
        // The start lies back along x, the axis on which Evolve moves projectiles on. 1.5 times a
        // whole number is a multiple of 0.5, so the lattice leaves the exact limit untouched.
        p.fireInitPos = p.firePos - Vector3{Lattice(fly), 0, 0};
        p.toDelete = r.Chance(0.1);
      } else {
        p.firePos = at + Vector3{r.Float(-6, 6), r.Float(-2, 2), r.Float(-6, 6)};
        p.fireInitPos = p.firePos - Vector3{r.Float(0, 50), 0, 0};
      }
      s.projectiles.push_back(p);
    }
  }

  static constexpr float kCloseIn = 70.0f;
};

}  // namespace

Scenario GenerateScenario(const ScenarioOptions& o) {
  Generator g{o, Rng(o.seed), {}};
  // In edge cases a group is empty at least one time in ten, and otherwise has 0 to n members, so
  // empty lists and uneven teams occur. A count of 0 uses no draw.
  auto count = [&](int n) {
    if (!o.edgeCases || n == 0) return n;
    return g.r.Chance(0.1) ? 0 : g.r.Int(0, n);
  };
  g.Units(1, count(o.unitsPerTeam));
  g.Units(2, count(o.unitsPerTeam));
  g.Towers(1, count(o.towersPerTeam));
  g.Towers(2, count(o.towersPerTeam));
  if (o.edgeCases) {
    // Needs both teams and the towers in place, and must come before the projectiles, which are
    // aimed at the positions it moves.
    g.Thresholds();
    g.Targets();
  }
  g.Projectiles(1, count(o.projectilesPerTeam));
  g.Projectiles(2, count(o.projectilesPerTeam));
  return g.s;
}

BattleWorld::BattleWorld(const Scenario& s) {
  // Added in scenario order to empty vectors, so the world's indices equal the scenario's and
  // target numbers can be used directly.
  for (const auto& u : s.units) AddUnit(u);
  for (const auto& t : s.towers) AddTower(t);
  // Targets refer to scenario indices: resolved once everything exists.
  for (size_t i = 0; i < s.units.size(); ++i) {
    const ScenarioUnit& su = s.units[i];
    // A negative number means no target.
    if (su.targetUnit >= 0)
      units[i]->targetUnit.store(
          engine::Ref<SharedUnit>(units[static_cast<size_t>(su.targetUnit)]));
    if (su.targetBuilding >= 0) {
      units[i]->targetBuilding.store(
          engine::Ref<SharedTower>(towers[static_cast<size_t>(su.targetBuilding)]));
    }
  }
  for (size_t i = 0; i < s.towers.size(); ++i) {
    const int t = s.towers[i].target;
    if (t >= 0) towers[i]->target.store(engine::Ref<SharedUnit>(units[static_cast<size_t>(t)]));
  }
  for (const auto& p : s.projectiles) AddProjectile(p);
}

// Fills the object and its record completely before Add makes the record visible through the
// registry. The index returned is valid in units, unitRecords and unitTeam alike, which must grow
// together.
int BattleWorld::AddUnit(const ScenarioUnit& su) {
  auto c = std::make_shared<LiveUnit>();
  c->life = su.life;
  c->fireDistance = su.fireDistance;
  c->canFireAir = su.canFireAir;
  c->canFireGround = su.canFireGround;
  c->AirVehicle = su.AirVehicle;
  c->mvt = su.mvt;
  c->myPos = su.myPos;
  // The record is still listed, but its state reads as none, so passes meet a destroyed unit that
  // has not been cleaned up yet.
  if (su.destroyed) c->MarkDestroyed();
  auto rec = std::make_shared<Unit>();
  rec->pos = su.pos;
  rec->state = engine::Ref<SharedUnit>(c);
  const int index = static_cast<int>(units.size());
  // Lets Capture turn a target reference back into an index.
  unit_index_[c.get()] = index;
  units.push_back(c);
  unitRecords.push_back(rec);
  unitTeam.push_back(su.team);
  (su.team == 1 ? registry.listTeam1 : registry.listTeam2).Add(rec);
  return index;
}

// Works as AddUnit does. A tower with no life left is listed as well and is not marked destroyed,
// so references to it stay valid.
int BattleWorld::AddTower(const ScenarioTower& st) {
  auto b = std::make_shared<LiveTower>();
  b->life = st.life;
  b->firedistance = st.firedistance;
  b->myPos = st.myPos;
  auto rec = std::make_shared<Building1>();
  rec->pos = st.pos;
  rec->state = engine::Ref<SharedTower>(b);
  const int index = static_cast<int>(towers.size());
  tower_index_[b.get()] = index;
  towers.push_back(b);
  towerRecords.push_back(rec);
  towerTeam.push_back(st.team);
  (st.team == 1 ? registry.listTowerTeam1 : registry.listTowerTeam2).Add(rec);
  return index;
}

// The tested flag keeps its default of false, so the first pass checks the current point alone
// instead of sweeping from an unset testedPos.
int BattleWorld::AddProjectile(const ScenarioProjectile& sp) {
  auto p = std::make_shared<Projectile>();
  p->firePos = sp.firePos;
  p->fireInitPos = sp.fireInitPos;
  p->fireDistance = sp.fireDistance;
  p->damage = sp.damage;
  p->speed = sp.speed;
  p->toDelete = sp.toDelete;
  const int index = static_cast<int>(projectiles.size());
  projectiles.push_back(p);
  projectileTeam.push_back(sp.team);
  (sp.team == 1 ? registry.listProjectileTeam1 : registry.listProjectileTeam2).Add(p);
  return index;
}

WorldState BattleWorld::Capture() const {
  WorldState w;
  // Indices make two worlds comparable although their objects have different addresses. -1 stands
  // for no target, a destroyed one included, and -2 for an object that this world does not know.
  auto unit_of = [&](const engine::Ref<SharedUnit>& r) {
    if (r.get() == nullptr) return -1;
    const auto it = unit_index_.find(r.get());
    return it == unit_index_.end() ? -2 : it->second;
  };
  auto tower_of = [&](const engine::Ref<SharedTower>& r) {
    if (r.get() == nullptr) return -1;
    const auto it = tower_index_.find(r.get());
    return it == tower_index_.end() ? -2 : it->second;
  };
  for (const auto& u : units) {
    w.units.push_back({u->mvt.load(), unit_of(u->targetUnit.load()),
                       tower_of(u->targetBuilding.load()), u->life.load()});
  }
  for (const auto& t : towers) w.towers.push_back({unit_of(t->target.load()), t->life.load()});
  for (const auto& p : projectiles) w.toDelete.push_back(p->toDelete.load());
  return w;
}

std::string WorldState::Diff(const WorldState& o) const {
  std::ostringstream out;
  // One limit for all three loops: with 5 differing units and 6 differing towers, 5 unit lines and
  // 3 tower lines are written and no projectile line. In each pair the value of this state comes
  // first.
  int shown = 0;
  if (units.size() != o.units.size())
    out << "unit count " << units.size() << " vs " << o.units.size() << "\n";
  for (size_t i = 0; i < std::min(units.size(), o.units.size()) && shown < 8; ++i) {
    const UnitState &a = units[i], &b = o.units[i];
    if (a == b) continue;
    ++shown;
    out << "unit " << i << ": mvt " << MvtName(a.mvt) << "/" << MvtName(b.mvt) << " targetUnit "
        << a.targetUnit << "/" << b.targetUnit << " targetBuilding " << a.targetBuilding << "/"
        << b.targetBuilding << " life " << a.life << "/" << b.life << "\n";
  }
  for (size_t i = 0; i < std::min(towers.size(), o.towers.size()) && shown < 8; ++i) {
    if (towers[i] == o.towers[i]) continue;
    ++shown;
    out << "tower " << i << ": target " << towers[i].target << "/" << o.towers[i].target << " life "
        << towers[i].life << "/" << o.towers[i].life << "\n";
  }
  for (size_t i = 0; i < std::min(toDelete.size(), o.toDelete.size()) && shown < 8; ++i) {
    if (toDelete[i] == o.toDelete[i]) continue;
    ++shown;
    out << "projectile " << i << ": toDelete " << toDelete[i] << "/" << o.toDelete[i] << "\n";
  }
  return out.str();
}

// Draws depend on the seed and on the positions and counts that Evolve itself maintains, not on
// targets, life or hits. Two worlds from one scenario, given the same seeds, therefore receive the
// same moves and orders even if their passes decided differently.
void BattleWorld::Evolve(uint64_t seed) {
  Rng r(seed);
  // Units move and publish; a few are given new orders; a few die or are destroyed.
  for (size_t i = 0; i < units.size(); ++i) {
    auto& c = *units[i];
    if (r.Chance(0.3)) {
      Vector3 p = unitRecords[i]->pos.load();
      // Units at extreme positions stay there, so those cases last through later rounds.
      if (std::isfinite(p.x) && std::isfinite(p.z) && std::fabs(p.x) < 1e5f &&
          std::fabs(p.z) < 1e5f) {
        p.x = Lattice(p.x + r.Float(-12, 12));
        p.z = Lattice(p.z + r.Float(-12, 12));
        if (r.Chance(0.2)) p.x = EdgeCoordinate(r, p.x);
        // Record and unit are brought into line again, which ends a mismatch set up by the
        // generator.
        unitRecords[i]->pos = p;
        c.myPos = p;
      }
    }
    if (r.Chance(0.05)) c.mvt = static_cast<Mvt>(r.Int(0, 4));
    if (r.Chance(0.03) && !units.empty()) {  // the player's order: go for that one
      const size_t t = static_cast<size_t>(r.Int(0, static_cast<int>(units.size()) - 1));
      // The draw covers all units. When it hits the unit itself or an ally no order is given, so
      // orders are rarer than the 3 percent suggests.
      if (unitTeam[t] != unitTeam[i]) {
        c.mvt = Mvt::movingtotarget;
        c.targetUnit.store(engine::Ref<SharedUnit>(units[t]));
      }
    }
    if (r.Chance(0.02) && !towers.empty()) {
      const size_t t = static_cast<size_t>(r.Int(0, static_cast<int>(towers.size()) - 1));
      if (towerTeam[t] != unitTeam[i]) {
        c.mvt = r.Chance(0.5) ? Mvt::movingtotarget : Mvt::attackingtarget;
        c.targetBuilding.store(engine::Ref<SharedTower>(towers[t]));
      }
    }
    // Destroyed and dead are separate conditions: references to a destroyed unit read as none,
    // while a unit with life 0 can still be found and targeted until its record goes.
    if (r.Chance(0.02)) c.MarkDestroyed();
    if (r.Chance(0.02)) c.life = 0;
  }
  // The per-frame pass drops records of dead and destroyed units (not always in the same
  // frame, so stale records are seen too).
  if (r.Chance(0.6)) {
    for (size_t i = 0; i < units.size(); ++i) {
      // Goes over all units ever added. Remove returns false for a record that has already left,
      // so repeating it does no harm.
      if (units[i]->IsDestroyed() || units[i]->life < 1) {
        (unitTeam[i] == 1 ? registry.listTeam1 : registry.listTeam2).Remove(unitRecords[i].get());
      }
    }
  }
  // A tower falls now and then; its ruin leaves the tower list.
  for (size_t i = 0; i < towers.size(); ++i) {
    if (r.Chance(0.03)) {
      towers[i]->life = 0;
      // Half of the fallen towers stay listed with life 0, so passes also meet ruins that have not
      // been removed.
      if (r.Chance(0.5)) {
        (towerTeam[i] == 1 ? registry.listTowerTeam1 : registry.listTowerTeam2)
            .Remove(towerRecords[i].get());
      }
    }
  }
  // The last unit of team 2 goes sometimes (removal at the end of a list).
  if (r.Chance(0.2)) {
    const size_t n = registry.listTeam2.Count();
    if (n > 0) registry.listTeam2.RemoveAt(n - 1);
  }
  // Reinforcements.
  const int arrivals = r.Int(0, 3);
  // Added after the loops above, so newcomers do not move or die in the round they arrive, and
  // they take the next free indices.
  for (int n = 0; n < arrivals; ++n) {
    ScenarioUnit u;
    u.team = r.Int(1, 2);
    u.pos = {Lattice(r.Float(-100, 100)), 0, Lattice(r.Float(-100, 100))};
    u.myPos = u.pos;
    u.fireDistance = r.Int(20, 120);
    u.canFireAir = r.Chance(0.5);
    u.canFireGround = r.Chance(0.9);
    u.AirVehicle = r.Chance(0.2);
    AddUnit(u);
  }
  // Projectiles fly on; spent ones are removed by the main thread.
  for (size_t i = 0; i < projectiles.size(); ++i) {
    auto& p = *projectiles[i];
    // Only the registry entry goes. The object stays in projectiles, so Capture still reports its
    // mark, and it no longer moves.
    if (p.toDelete) {
      (projectileTeam[i] == 1 ? registry.listProjectileTeam1 : registry.listProjectileTeam2)
          .Remove(&p);
      continue;
    }
    Vector3 fp = p.firePos.load();
    // Moves away from fireInitPos along x. Repeated rounds give the next sweep a stretch to cover
    // and in time carry the projectile past its give-up range.
    fp.x = Lattice(fp.x + 1.5f);
    p.firePos = fp;
  }
}

}  // namespace vorkan
