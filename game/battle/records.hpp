#pragma once
// The battle registry: per-team lists of small records that mirror the units, towers and
// projectiles of a battle, shared by the main thread and the battle workers.
//
// Sharing rules:
// - Each list has its own lock. The main thread adds and removes records at any time; a
//   worker takes a snapshot at the start of a pass (one shared pointer copy; the snapshot is
//   rebuilt at most once per change) and walks it, so a record removed meanwhile stays valid
//   for that pass and a record added meanwhile is seen in the next one.
// - Record fields that the workers read or write are whole-value atomics (AtomicField,
//   SharedVector3, AtomicRef). `tr` is main-thread only.
// - `tr` is a weak reference, so a snapshot dropped on a worker never destroys a scene object
//   off the main thread.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/atomic_field.hpp"
#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"
#include "game/base/building.hpp"
#include "game/battle/shared_vector3.hpp"
#include "game/units/unit_controler.hpp"

namespace vorkan::engine {
class GameObject;
}

namespace vorkan {

// Where a record sits before its first publish: far outside the battlefield.
inline constexpr engine::Vector3 kUnpublishedPos{999, 0, 999};

struct Unit {
  SharedVector3 pos{kUnpublishedPos};       // last published position (main thread, every frame)
  std::weak_ptr<engine::GameObject> tr;     // the unit's scene object (main thread only)
  engine::Ref<UnitControler> _controlUnit;  // set before the record is added; never changed
};

struct Building1 {
  SharedVector3 pos{kUnpublishedPos};  // the tower's position when it registered
  engine::Ref<Building> _building;     // set before the record is added; never changed
};

struct Projectile {
  engine::AtomicField<bool> toDelete{false};  // set only by the projectile worker (hit or too far)
  SharedVector3 firePos;                      // current position, rewritten every frame
  SharedVector3 fireInitPos;                  // where it was fired; never changed
  std::weak_ptr<engine::GameObject> tr;       // its scene object (main thread only)
  engine::AtomicField<int32_t> fireDistance{1000};  // the shooter's fire distance, world units
  engine::AtomicField<int32_t> damage{20};          // life taken from what it hits
  engine::AtomicField<int32_t> speed{100};          // world units per second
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
