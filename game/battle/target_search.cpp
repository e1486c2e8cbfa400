/*
 * Runs one pass of target selection, reading published positions and writing orders and targets
 * back into the shared unit and tower states. TargetSearchPass copies positions and flags into
 * scratch vectors, builds a grid for each list, then lets towers, team 1 and team 2 search the
 * opposing grids. Defending units look for enemies, while units already attacking or closing in
 * are checked against the target they hold. Team-1 units are divided among workers by index, but
 * the grids cover whole lists, so concurrent calls each need their own scratch object.
 */
#include "game/battle/target_search.hpp"

#include <algorithm>

#include "game/battle/distance.hpp"
#include "game/battle/share.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using UnitList = RecordList<Unit>::Items;
using TowerList = RecordList<Building1>::Items;

// Grid shape for nearest searches: ranges run from a few tens to a few hundred units, so
// cells of about three points keep a search to a handful of cells.
constexpr float kOccupancy = 2.0f;
constexpr float kMinCell = 2.0f;

// Output index i matches list index i, so a grid result can be used directly to find the record
// again.
void LoadUnits(const UnitList& list, std::vector<Vector3>& pos, std::vector<uint32_t>& flags) {
  pos.resize(list.size());
  flags.resize(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    pos[i] = list[i]->pos.load();
    const SharedUnit* c = list[i]->state.get();
    // A record without a unit state is found by towers but never qualifies for a unit.
    flags[i] = c == nullptr
                   ? PlaneGrid::kAny
                   : PlaneGrid::kAny | (c->AirVehicle ? PlaneGrid::kAir : PlaneGrid::kGround);
  }
}

// Zero flags share no bit with any mask, so a tower record without a state is left out of the
// results while the indexes stay aligned with the list.
void LoadTowers(const TowerList& list, std::vector<Vector3>& pos, std::vector<uint32_t>& flags) {
  pos.resize(list.size());
  flags.resize(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    pos[i] = list[i]->pos.load();
    flags[i] = list[i]->state.get() == nullptr ? 0u : PlaneGrid::kAny;
  }
}

// What one side of the battle looks like to the other in this pass.
struct Enemies {
  // References only: the lists taken for the pass and the scratch grids must outlive this view.
  const UnitList& units;
  const PlaneGrid& unit_grid;
  const TowerList& towers;
  const PlaneGrid& tower_grid;
};

// Units come before towers: the tower search runs only when no live unit target remains after the
// first block. Storing one kind of target clears the other. With close_in, an enemy outside fire
// distance but inside kCloseInDistance is approached instead of attacked; if the fire distance is
// at least kCloseInDistance, that branch cannot be taken.
void EnemySearch(SharedUnit& u, Vector3 p, const Enemies& e, bool close_in, int& step) {
  const float fd = RangeF(u.fireDistance);
  const bool ground = u.canFireGround;
  if (!u.targetBuilding.alive()) {
    const uint32_t mask =
        (u.canFireAir ? PlaneGrid::kAir : 0u) | (ground ? PlaneGrid::kGround : 0u);
    // Only an enemy nearer than this can change anything: the fire distance, or for a unit
    // that closes in, the close-in distance if it is larger.
    const float reach = close_in ? std::max(fd, kCloseInDistance) : fd;
    PlaneGrid::NearestResult r;
    if (mask != 0) r = e.unit_grid.Nearest(p, reach, mask);
    step = 16;
    // Nothing qualified drops the old target. Something qualified but a negative index leaves the
    // order and target untouched.
    if (!r.any_qualified) {
      u.targetUnit.store(nullptr);
    } else if (r.index >= 0) {
      const auto& target = e.units[static_cast<size_t>(r.index)]->state;
      if (r.distance < fd) {
        u.mvt = Mvt::attacking;
        u.targetUnit.store(target);
        u.targetBuilding.store(nullptr);
      } else if (close_in && r.distance < kCloseInDistance) {
        u.mvt = Mvt::movingtotarget;
        u.targetUnit.store(target);
        u.targetBuilding.store(nullptr);
      }
    }
  }
  // Also reached with a live building target, which is therefore searched afresh and may be
  // replaced by a nearer tower.
  if (!u.targetUnit.alive()) {
    PlaneGrid::NearestResult r;
    if (ground) r = e.tower_grid.Nearest(p, fd, PlaneGrid::kAny);
    if (!r.any_qualified) {
      u.targetBuilding.store(nullptr);
    } else if (r.index >= 0) {
      u.mvt = Mvt::attacking;
      u.targetBuilding.store(e.towers[static_cast<size_t>(r.index)]->state);
      u.targetUnit.store(nullptr);
    }
  }
}

// Measures from the unit's published position to the target's own copy, myPos. The building check
// also runs when a unit target is present but still within reach.
void GiveUp(SharedUnit& u, Vector3 p) {
  if (const auto tu = u.targetUnit.load();
      tu && BeyondShotReach(p, tu->myPos.load(), u.fireDistance)) {
    u.mvt = Mvt::defending;
    u.targetUnit.store(nullptr);
  } else if (const auto tb = u.targetBuilding.load()) {
    if (tb->life < 1 || BeyondShotReach(p, tb->myPos.load(), u.fireDistance)) {
      u.mvt = Mvt::defending;
      u.targetBuilding.store(nullptr);
    }
  }
}

void TowerTargets(const TowerList& towers, const std::vector<Vector3>& tower_pos,
                  const UnitList& enemies, const PlaneGrid& enemy_grid, int& step) {
  for (size_t i = 0; i < towers.size(); ++i) {
    SharedTower* b = towers[i]->state.get();
    if (b == nullptr) continue;
    // Every tower searches anew on each pass, so its target follows the nearest enemy and is
    // cleared when none is in range.
    const auto r = enemy_grid.Nearest(tower_pos[i], RangeF(b->firedistance), PlaneGrid::kAny);
    step = 111;
    if (r.index >= 0) {
      b->target.store(enemies[static_cast<size_t>(r.index)]->state);
    } else {
      b->target.store(nullptr);
    }
    step = 112;
  }
}

// The order is read once, so a change made here takes effect in the next pass.
void TeamOneUnit(SharedUnit& u, Vector3 p, const Enemies& e, int& step) {
  step = 11;
  switch (u.mvt.load()) {
    case Mvt::movingtotarget: {
      step = 12;
      float d = kNoCandidateDistance;
      if (const auto tu = u.targetUnit.load()) {
        d = PlaneDistance(p, tu->myPos.load());
      } else if (const auto tb = u.targetBuilding.load()) {
        d = PlaneDistance(p, tb->myPos.load());
      }
      // Strictly less: a target exactly at fire distance keeps the unit moving.
      if (d < RangeF(u.fireDistance)) u.mvt = Mvt::attackingtarget;
      break;
    }
    case Mvt::attackingtarget: {
      step = 13;
      if (const auto tu = u.targetUnit.load()) {
        if (BeyondShotReach(p, tu->myPos.load(), u.fireDistance)) {
          u.mvt = Mvt::movingtotarget;  // keeps the target and closes in again
        }
      } else if (const auto tb = u.targetBuilding.load(); tb && tb->life < 1) {
        u.mvt = Mvt::defending;
        u.targetBuilding.store(nullptr);
      }
      break;
    }
    case Mvt::defending:
      step = 14;
      EnemySearch(u, p, e, /*close_in=*/true, step);
      break;
    case Mvt::attacking:
      step = 17;
      GiveUp(u, p);
      break;
    default:  // moving: the player's order stands
      break;
  }
}

}  // namespace

void TargetSearchPass(const BattleRegistry& registry, int k, int nb_thread, int& step,
                      TargetSearchScratch& s, TargetPassParts parts) {
  step = 0;
  const auto team1 = registry.listTeam1.Take();
  // The share is computed from the same list that is indexed below. For 10 units and 4 workers, q
  // is 2, so worker 1 gets indexes 2-3 and worker 3 gets 6-9.
  const ShareRange share = TeamOneShare(team1->size(), k, nb_thread);
  step = 1;
  const auto team2 = registry.listTeam2.Take();
  const auto towers1 = registry.listTowerTeam1.Take();
  const auto towers2 = registry.listTowerTeam2.Take();

  // One read of every position per pass; the indexes are built from these copies.
  LoadUnits(*team1, s.pos1, s.flags1);
  LoadUnits(*team2, s.pos2, s.flags2);
  LoadTowers(*towers1, s.tower_pos1, s.tower_flags1);
  LoadTowers(*towers2, s.tower_pos2, s.tower_flags2);
  s.grid1.Build(s.pos1, s.flags1, kOccupancy, kMinCell);
  s.grid2.Build(s.pos2, s.flags2, kOccupancy, kMinCell);
  s.tower_grid1.Build(s.tower_pos1, s.tower_flags1, kOccupancy, kMinCell);
  s.tower_grid2.Build(s.tower_pos2, s.tower_flags2, kOccupancy, kMinCell);

  // This part ignores the share: a call that runs it handles all towers and all of team 2.
  if (parts.shared) {
    TowerTargets(*towers1, s.tower_pos1, *team2, s.grid2, step);
    TowerTargets(*towers2, s.tower_pos2, *team1, s.grid1, step);
  }

  const Enemies of_team1{*team2, s.grid2, *towers2, s.tower_grid2};
  step = 10;
  for (size_t i = share.begin; parts.teamOne && i < share.end; ++i) {
    SharedUnit* u = (*team1)[i]->state.get();
    if (u != nullptr) TeamOneUnit(*u, s.pos1[i], of_team1, step);
  }

  const Enemies of_team2{*team1, s.grid1, *towers1, s.tower_grid1};
  step = 20;
  // Team 2 searches without closing in, so this pass never gives it a movingtotarget order, and
  // its other orders are left alone.
  for (size_t i = 0; parts.shared && i < team2->size(); ++i) {
    SharedUnit* u = (*team2)[i]->state.get();
    if (u != nullptr) {
      switch (u->mvt.load()) {
        case Mvt::defending:
          EnemySearch(*u, s.pos2[i], of_team2, /*close_in=*/false, step);
          break;
        case Mvt::attacking:
          GiveUp(*u, s.pos2[i]);
          break;
        default:
          break;
      }
    }
    step = 25;
  }
}

}  // namespace vorkan
