#pragma once
// What the battle workers share with the main thread, in one place: the state of a unit and of
// a tower that the workers read and write (SharedUnit, SharedTower), and the battle registry,
// per-team lists of small records that mirror the units, towers and projectiles of a battle.
// Nothing here knows the components: UnitControler derives from SharedUnit and Building from
// SharedTower, so a worker pass reads and writes these records and never a component.
//
// Sharing rules:
// - Each list has its own lock. The main thread adds and removes records at any time; a
//   worker takes a snapshot at the start of a pass (one shared pointer copy; the snapshot is
//   rebuilt at most once per change) and walks it, so a record removed meanwhile stays valid
//   for that pass and a record added meanwhile is seen in the next one.
// - Every field a worker reads or writes is a whole-value atomic (AtomicField, SharedVector3,
//   AtomicRef); the last write wins. `tr` and `_controlUnit`/`_building` are main-thread only.
// - `tr` is a weak reference, so a snapshot dropped on a worker never destroys a scene object
//   off the main thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/atomic_field.hpp"
#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"
#include "game/battle/shared_vector3.hpp"

namespace vorkan::engine {
class GameObject;
}

namespace vorkan {

class UnitControler;
class Building;

// A unit's order state.
enum class Mvt : int32_t {
  attacking = 0,
  attackingtarget = 1,
  movingtotarget = 2,
  defending = 3,
  moving = 4,
};

const char* MvtName(Mvt m);

// Where a record sits before its first publish: far outside the battlefield.
inline constexpr engine::Vector3 kUnpublishedPos{999, 0, 999};

class SharedTower;

// The part of a unit the workers share. The target-search workers read `mvt`, `targetUnit`,
// `targetBuilding`, `fireDistance`, `canFireAir`, `canFireGround`, `AirVehicle` and `myPos`
// and write `mvt`, `targetUnit`, `targetBuilding`; the projectile worker lowers `life`.
// It answers for its owner's lifetime (a Ref to it reads as none once the owner is
// destroyed), and a copy takes the template values only, never the targets or the position.
class SharedUnit {
 public:
  SharedUnit(const SharedUnit&) = delete;
  SharedUnit& operator=(const SharedUnit&) = delete;

  bool IsDestroyed() const { return owner_->IsDestroyed(); }
  int32_t SubtractLife(int32_t d) { return life.Subtract(d); }
  // May this unit fire at `other` (air or ground)?
  bool MayFireAt(const SharedUnit& other) const {
    return other.AirVehicle ? canFireAir.load() : canFireGround.load();
  }

  // Current life, hit points; below 1 the unit dies. Lowered by projectile hits, one atomic
  // read-subtract-write each (SubtractLife).
  engine::AtomicField<int32_t> life{0};
  // Range, world units of plane distance; compared as a float.
  engine::AtomicField<int32_t> fireDistance{0};
  engine::AtomicField<bool> canFireAir{false};     // may target air vehicles
  engine::AtomicField<bool> canFireGround{false};  // may target ground units and towers
  engine::AtomicField<bool> AirVehicle{false};     // flies: only canFireAir units target it
  engine::AtomicField<Mvt> mvt{Mvt::attacking};
  engine::AtomicRef<SharedUnit> targetUnit;       // enemy unit aimed at, or none
  engine::AtomicRef<SharedTower> targetBuilding;  // enemy tower aimed at, or none
  SharedVector3 myPos;                            // the unit's position, copied every frame

 protected:
  explicit SharedUnit(const engine::Lifetime& owner) : owner_(&owner) {}
  // The template values of `o` (life, fire distance and flags, order state).
  SharedUnit(const engine::Lifetime& owner, const SharedUnit& o)
      : life(o.life),
        fireDistance(o.fireDistance),
        canFireAir(o.canFireAir),
        canFireGround(o.canFireGround),
        AirVehicle(o.AirVehicle),
        mvt(o.mvt),
        owner_(&owner) {}
  ~SharedUnit() = default;

 private:
  const engine::Lifetime* owner_;
};

// The part of a tower the workers share. The target-search workers read `firedistance`,
// `life` and `myPos` and write `target`; the projectile worker lowers `life`. A destroyed
// tower stays as a ruin: references to it stay valid and `life` below 1 tells that it is
// destroyed.
class SharedTower {
 public:
  SharedTower(const SharedTower&) = delete;
  SharedTower& operator=(const SharedTower&) = delete;

  bool IsDestroyed() const { return owner_->IsDestroyed(); }
  int32_t SubtractLife(int32_t damage) { return life.Subtract(damage); }

  engine::AtomicField<int32_t> life{0};            // hit points; 0 or less means destroyed
  engine::AtomicField<int32_t> firedistance{100};  // tower range, world units of plane distance
  engine::AtomicRef<SharedUnit> target;            // the unit a tower shoots at, or none
  SharedVector3 myPos;                             // world position, taken once at the first frame

 protected:
  explicit SharedTower(const engine::Lifetime& owner) : owner_(&owner) {}
  // The template values of `o` (life, range); never the target or the position.
  SharedTower(const engine::Lifetime& owner, const SharedTower& o)
      : life(o.life), firedistance(o.firedistance), owner_(&owner) {}
  ~SharedTower() = default;

 private:
  const engine::Lifetime* owner_;
};

// The registry's record of a unit. `state` and `_controlUnit` are the same object, set
// before the record is added and never changed: workers go through `state`, the main thread
// through `_controlUnit`.
struct Unit {
  SharedVector3 pos{kUnpublishedPos};       // last published position (main thread, every frame)
  std::weak_ptr<engine::GameObject> tr;     // the unit's scene object (main thread only)
  engine::Ref<SharedUnit> state;            // what the workers read and write; may be none
  engine::Ref<UnitControler> _controlUnit;  // the component (main thread only); may be none
};

// The registry's record of a tower; `state` and `_building` as for Unit.
struct Building1 {
  SharedVector3 pos{kUnpublishedPos};  // the tower's position when it registered
  engine::Ref<SharedTower> state;      // what the workers read and write; may be none
  engine::Ref<Building> _building;     // the building (main thread only); may be none
};

struct Projectile {
  engine::AtomicField<bool> toDelete{false};  // set only by the projectile worker (hit or too far)
  SharedVector3 firePos;                      // current position, rewritten every frame
  SharedVector3 fireInitPos;                  // where it was fired; never changed
  std::weak_ptr<engine::GameObject> tr;       // its scene object (main thread only)
  engine::AtomicField<int32_t> fireDistance{1000};  // the shooter's fire distance, world units
  engine::AtomicField<int32_t> damage{20};          // life taken from what it hits
  engine::AtomicField<int32_t> speed{100};          // world units per second
  // The projectile worker's own: where it last tested this projectile, so that its next
  // pass sweeps the flight from there (distance.hpp).
  SharedVector3 testedPos;
  engine::AtomicField<bool> tested{false};
};

// One registry list: records owned through shared pointers, guarded by one lock.
template <class T>
class RecordList {
 public:
  using Items = std::vector<std::shared_ptr<T>>;
  using Snapshot = std::shared_ptr<const Items>;

  RecordList() = default;
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  void Add(std::shared_ptr<T> record) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(record));
    cached_.reset();
  }
  // Removes the first occurrence of `record`; false when it is not in the list.
  bool Remove(const T* record) {
    std::lock_guard lock(mu_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->get() == record) {
        items_.erase(it);
        cached_.reset();
        return true;
      }
    }
    return false;
  }
  // Removes the element at `index`; false when out of range.
  bool RemoveAt(size_t index) {
    std::lock_guard lock(mu_);
    if (index >= items_.size()) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    cached_.reset();
    return true;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    items_.clear();
    cached_.reset();
  }
  size_t Count() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  // The element at `index`, or null when out of range.
  std::shared_ptr<T> At(size_t index) const {
    std::lock_guard lock(mu_);
    return index < items_.size() ? items_[index] : nullptr;
  }
  // The list as it stands now; stays valid (and unchanged) while held.
  Snapshot Take() const {
    std::lock_guard lock(mu_);
    if (!cached_) cached_ = std::make_shared<const Items>(items_);
    return cached_;
  }

 private:
  mutable std::mutex mu_;
  Items items_;
  mutable Snapshot cached_;  // rebuilt lazily after a change
};

// The six class-wide lists of a battle.
struct BattleRegistry {
  RecordList<Unit> listTeam1;                  // living units of team 1 (blue, the player's)
  RecordList<Unit> listTeam2;                  // living units of team 2 (red)
  RecordList<Building1> listTowerTeam1;        // standing towers of team 1
  RecordList<Building1> listTowerTeam2;        // standing towers of team 2
  RecordList<Projectile> listProjectileTeam1;  // projectiles fired by team 1, not yet removed
  RecordList<Projectile> listProjectileTeam2;  // projectiles fired by team 2, not yet removed

  // Empties all six lists (battle scene creation).
  void Clear() {
    listTeam1.Clear();
    listTeam2.Clear();
    listTowerTeam1.Clear();
    listTowerTeam2.Clear();
    listProjectileTeam1.Clear();
    listProjectileTeam2.Clear();
  }
};

}  // namespace vorkan
