/*
 * Plain scans decide whom units and towers aim at and what projectiles hit. Each pass takes shared
 * snapshots of the registry lists, walks them in order and writes its decisions straight into the
 * live states, so later steps of the same pass see them. A candidate is measured by the position
 * in its record, a target already held by its myPos. Comparisons are strict, so among equally near
 * candidates the first in the list wins.
 */
#include "game/battle/reference_passes.hpp"

#include "game/battle/distance.hpp"
#include "game/battle/share.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using UnitList = RecordList<Unit>::Items;
using TowerList = RecordList<Building1>::Items;

// A defending unit looks for the nearest enemy it may fire at, then for an enemy tower.
void EnemySearch(SharedUnit& u, Vector3 p, const UnitList& enemies, const TowerList& towers,
                 bool close_in, int& step) {
  // Read once, so the unit search and the tower search below use the same range.
  const float fd = RangeF(u.fireDistance);
  // A tower target that is still alive keeps its place and no unit search is made. When this
  // search stores a unit, the check further down finds it alive and skips the tower search.
  if (!u.targetBuilding.alive()) {
    float best = kNoCandidateDistance;
    const Unit* best_rec = nullptr;
    const bool air = u.canFireAir;
    const bool ground = u.canFireGround;
    for (const auto& e : enemies) {
      const SharedUnit* ec = e->state.get();
      // A destroyed unit reads as none here although its record may still be listed.
      if (ec == nullptr) continue;
      if (ec->AirVehicle ? !air : !ground) continue;
      const float d = PlaneDistance(p, e->pos.load());
      step = 16;
      if (d < best) {
        best = d;
        best_rec = e.get();
      }
    }
    // With a range of 40, an enemy at 39 is attacked. One at 40 is approached if close_in is set
    // and 40 is below kCloseInDistance. Otherwise the old targetUnit stays, and while it is alive
    // it also holds back the tower search.
    if (best_rec == nullptr) {
      u.targetUnit.store(nullptr);
    } else if (best < fd) {
      u.mvt = Mvt::attacking;
      u.targetUnit.store(best_rec->state);
      u.targetBuilding.store(nullptr);
    } else if (close_in && best < kCloseInDistance) {
      u.mvt = Mvt::movingtotarget;
      u.targetUnit.store(best_rec->state);
      u.targetBuilding.store(nullptr);
    }
  }
  if (!u.targetUnit.alive()) {
    float best = kNoCandidateDistance;
    const Building1* best_rec = nullptr;
    // Towers count as ground targets. A unit that cannot fire at ground finds none, so its
    // targetBuilding is cleared.
    if (u.canFireGround) {
      for (const auto& t : towers) {
        if (t->state.get() == nullptr) continue;
        const float d = PlaneDistance(p, t->pos.load());
        if (d < best) {
          best = d;
          best_rec = t.get();
        }
      }
    }
    if (best_rec == nullptr) {
      u.targetBuilding.store(nullptr);
    } else if (best < fd) {
      u.mvt = Mvt::attacking;
      u.targetBuilding.store(best_rec->state);
      u.targetUnit.store(nullptr);
    }
  }
}

// An attacking unit drops a target that is too far or a tower that is destroyed.
void GiveUp(SharedUnit& u, Vector3 p) {
  // A unit target out of reach ends the check at once and leaves targetBuilding as it is. A unit
  // within reach does not spare the tower target its own check.
  const auto tu = u.targetUnit.load();
  if (tu && BeyondShotReach(p, tu->myPos.load(), u.fireDistance)) {
    u.mvt = Mvt::defending;
    u.targetUnit.store(nullptr);
    return;
  }
  const auto tb = u.targetBuilding.load();
  if (!tb) return;
  if (tb->life < 1 || BeyondShotReach(p, tb->myPos.load(), u.fireDistance)) {
    u.mvt = Mvt::defending;
    u.targetBuilding.store(nullptr);
  }
}

// Gives a tower the nearest enemy record within its range, or none. Enemies are not filtered by
// AirVehicle or state, and the target is decided afresh in each pass, so a tower does not hold on
// to an earlier one.
void TowerTargets(const TowerList& towers, const UnitList& enemies, int& step) {
  for (const auto& t : towers) {
    SharedTower* b = t->state.get();
    if (b == nullptr) continue;
    const Vector3 tp = t->pos.load();
    float best = kNoCandidateDistance;
    const Unit* best_rec = nullptr;
    for (const auto& e : enemies) {
      const float d = PlaneDistance(tp, e->pos.load());
      step = 111;
      if (d < best) {
        best = d;
        best_rec = e.get();
      }
    }
    if (best_rec != nullptr && best < RangeF(b->firedistance)) {
      b->target.store(best_rec->state);
    } else {
      b->target.store(nullptr);
    }
    step = 112;
  }
}

void TeamOneUnit(SharedUnit& u, Vector3 p, const UnitList& enemies, const TowerList& towers,
                 int& step) {
  step = 11;
  switch (u.mvt.load()) {
    case Mvt::movingtotarget: {
      step = 12;
      // A unit target takes precedence over a tower. With neither, d keeps the no-candidate value.
      float d = kNoCandidateDistance;
      if (const auto tu = u.targetUnit.load()) {
        d = PlaneDistance(p, tu->myPos.load());
      } else if (const auto tb = u.targetBuilding.load()) {
        d = PlaneDistance(p, tb->myPos.load());
      }
      if (d < RangeF(u.fireDistance)) u.mvt = Mvt::attackingtarget;
      break;
    }
    case Mvt::attackingtarget: {
      step = 13;
      // A tower target is looked at only when no unit target is held, and then for its life, not
      // its distance.
      if (const auto tu = u.targetUnit.load()) {
        if (BeyondShotReach(p, tu->myPos.load(), u.fireDistance)) {
          u.mvt = Mvt::movingtotarget;
        }
      } else if (const auto tb = u.targetBuilding.load(); tb && tb->life < 1) {
        u.mvt = Mvt::defending;
        u.targetBuilding.store(nullptr);
      }
      break;
    }
    case Mvt::defending:
      step = 14;
      EnemySearch(u, p, enemies, towers, /*close_in=*/true, step);
      break;
    case Mvt::attacking:
      step = 17;
      GiveUp(u, p);
      break;
    default:
      break;
  }
}

// One team's projectiles against the other team's units and towers.
void ProjectileTeam(const RecordList<Projectile>::Items& projectiles, const UnitList& units,
                    const TowerList& towers, bool after_each, int& step) {
  SweepPoints points;  // one buffer for the whole list
  for (const auto& pr : projectiles) {
    if (pr->toDelete) {
      if (after_each) step = 7;
      continue;
    }
    const Vector3 fp = pr->firePos.load();
    const Vector3 init = pr->fireInitPos.load();
    const float flown = SpaceDistance(init, fp);
    const float range = GiveUpRangeF(pr->fireDistance);
    // Strict: with a give-up range of 30, a projectile exactly 30 from its start flies on.
    const bool spent = flown > range;
    if (spent) {
      pr->toDelete = true;
      step = 2;
      if (!pr->tested) {  // spent at its first test: nothing to sweep
        if (after_each) step = 7;
        continue;
      }
    }
    const int32_t damage = pr->damage;
    const Vector3 end = FlightEnd(init, fp, flown, range);
    points[0] = end;
    const int n = pr->tested ? Sweep(pr->testedPos.load(), end, points) : 1;
    // Along the flight, earliest point first: the first point that touches a unit decides.
    bool hit = false;
    // If point 0 touches unit 5 and point 1 touches unit 2, unit 5 takes the damage. List order
    // decides only between units touched by the same point.
    for (int j = 0; j < n && !hit; ++j) {
      for (const auto& u : units) {
        step = 4;
        if (SpaceDistance(u->pos.load(), points[static_cast<size_t>(j)]) < kHitDistance) {
          // The projectile is used up even when the record's unit is gone and nobody loses life.
          if (SharedUnit* c = u->state.get()) c->SubtractLife(damage);
          pr->toDelete = true;
          step = 5;
          hit = true;
          break;
        }
      }
    }
    // Towers get their own scan over the same points, so a unit hit does not shield a tower.
    hit = false;
    for (int j = 0; j < n && !hit; ++j) {
      for (const auto& t : towers) {
        step = 10;
        if (SpaceDistance(t->pos.load(), points[static_cast<size_t>(j)]) < kHitDistance) {
          if (SharedTower* b = t->state.get()) b->SubtractLife(damage);
          pr->toDelete = true;
          step = 11;
          hit = true;
          break;
        }
      }
    }
    pr->testedPos = fp;
    pr->tested = true;
    if (after_each) step = 7;
  }
}

}  // namespace

// Only team 1's units are shared out between workers. The towers of both sides and all of team 2
// are handled in full whatever k is.
void TargetSearchPassPlain(const BattleRegistry& registry, int k, int nb_thread, int& step) {
  step = 0;
  const auto team1 = registry.listTeam1.Take();
  // Cut from the size of the snapshot that is walked below, so the share still fits it when units
  // join or leave meanwhile.
  const ShareRange share = TeamOneShare(team1->size(), k, nb_thread);
  step = 1;
  const auto team2 = registry.listTeam2.Take();
  const auto towers1 = registry.listTowerTeam1.Take();
  const auto towers2 = registry.listTowerTeam2.Take();

  TowerTargets(*towers1, *team2, step);
  TowerTargets(*towers2, *team1, step);

  step = 10;
  for (size_t i = share.begin; i < share.end; ++i) {
    const Unit& r = *(*team1)[i];
    SharedUnit* u = r.state.get();
    if (u == nullptr) continue;
    TeamOneUnit(*u, r.pos.load(), *team2, *towers2, step);
  }

  step = 20;
  for (const auto& r : *team2) {
    SharedUnit* u = r->state.get();
    if (u != nullptr) {
      const Vector3 p = r->pos.load();
      // Team 2 units never close in, and their movingtotarget and attackingtarget states are left
      // alone.
      switch (u->mvt.load()) {
        case Mvt::defending:
          EnemySearch(*u, p, *team1, *towers1, /*close_in=*/false, step);
          break;
        case Mvt::attacking:
          GiveUp(*u, p);
          break;
        default:
          break;
      }
    }
    step = 25;
  }
}

void ProjectilePassPlain(const BattleRegistry& registry, int& step) {
  step = 0;
  const auto team1 = registry.listTeam1.Take();
  const auto team2 = registry.listTeam2.Take();
  const auto towers1 = registry.listTowerTeam1.Take();
  const auto towers2 = registry.listTowerTeam2.Take();
  // The temporary snapshot lives until the call returns, which keeps the records valid while they
  // are walked.
  ProjectileTeam(*registry.listProjectileTeam2.Take(), *team1, *towers1, false, step);
  step = 6;
  ProjectileTeam(*registry.listProjectileTeam1.Take(), *team2, *towers2, true, step);
}

}  // namespace vorkan
