#include "game/battle/projectile_pass.hpp"

#include "game/battle/distance.hpp"

namespace vorkan {
namespace {

using engine::Vector3;

// Hit radius 4: cells of at least 8 keep a test to at most 3 x 3 cells, usually 2 x 2.
constexpr float kOccupancy = 4.0f;
constexpr float kMinCell = 8.0f;

template <class Record>
void LoadPositions(const std::vector<std::shared_ptr<Record>>& list, std::vector<Vector3>& pos) {
  pos.resize(list.size());
  for (size_t i = 0; i < list.size(); ++i) pos[i] = list[i]->pos.load();
}

struct Targets {
  const RecordList<Unit>::Items& units;
  const PlaneGrid& unit_grid;
  const RecordList<Building1>::Items& towers;
  const PlaneGrid& tower_grid;
};

void ProjectileTeam(const RecordList<Projectile>::Items& projectiles, const Targets& t,
                    bool after_each, int& step) {
  SweepPoints points;  // one buffer for the whole list
  for (const auto& pr : projectiles) {
    if (!pr->toDelete) {
      const Vector3 fp = pr->firePos.load();
      const Vector3 init = pr->fireInitPos.load();
      const float flown = SpaceDistance(init, fp);
      const float range = GiveUpRangeF(pr->fireDistance);
      const bool spent = flown > range;
      if (spent) {
        pr->toDelete = true;  // flew too far
        step = 2;
      }
      // Spent at its first test: nothing swept. Spent later: swept up to its range.
      if (!spent || pr->tested) {
        const int32_t damage = pr->damage;
        // The first test looks at the current point alone; later ones sweep the flight since.
        const Vector3 end = FlightEnd(init, fp, flown, range);
        points[0] = end;
        const int n = pr->tested ? Sweep(pr->testedPos.load(), end, points) : 1;
        step = 4;
        for (int j = 0; j < n; ++j) {
          const int64_t i = t.unit_grid.FirstHit(points[static_cast<size_t>(j)], kHitDistance);
          if (i < 0) continue;
          if (SharedUnit* c = t.units[static_cast<size_t>(i)]->state.get()) {
            c->SubtractLife(damage);
          }
          pr->toDelete = true;
          step = 5;
          break;
        }
        step = 10;
        for (int j = 0; j < n; ++j) {
          const int64_t i = t.tower_grid.FirstHit(points[static_cast<size_t>(j)], kHitDistance);
          if (i < 0) continue;
          if (SharedTower* b = t.towers[static_cast<size_t>(i)]->state.get()) {
            b->SubtractLife(damage);
          }
          pr->toDelete = true;
          step = 11;
          break;
        }
        pr->testedPos = fp;
        pr->tested = true;
      }
    }
    if (after_each) step = 7;
  }
}

}  // namespace

void ProjectilePass(const BattleRegistry& registry, int& step, ProjectileScratch& s) {
  step = 0;
  const auto shots2 = registry.listProjectileTeam2.Take();
  const auto shots1 = registry.listProjectileTeam1.Take();
  const auto team1 = registry.listTeam1.Take();
  const auto team2 = registry.listTeam2.Take();
  const auto towers1 = registry.listTowerTeam1.Take();
  const auto towers2 = registry.listTowerTeam2.Take();

  // A side's index is built only when the other side has projectiles in flight.
  if (!shots2->empty()) {
    LoadPositions(*team1, s.pos1);
    LoadPositions(*towers1, s.tower_pos1);
    s.grid1.Build(s.pos1, {}, kOccupancy, kMinCell);
    s.tower_grid1.Build(s.tower_pos1, {}, kOccupancy, kMinCell);
    ProjectileTeam(*shots2, {*team1, s.grid1, *towers1, s.tower_grid1}, false, step);
  }
  step = 6;
  if (!shots1->empty()) {
    LoadPositions(*team2, s.pos2);
    LoadPositions(*towers2, s.tower_pos2);
    s.grid2.Build(s.pos2, {}, kOccupancy, kMinCell);
    s.tower_grid2.Build(s.tower_pos2, {}, kOccupancy, kMinCell);
    ProjectileTeam(*shots1, {*team2, s.grid2, *towers2, s.tower_grid2}, true, step);
  }
}

}  // namespace vorkan
