#pragma once
// UnitControler: the per-unit component. For now only the fields that the battle workers
// read and write; movement, combat and set-up grow here later.
//
// Threads: the main thread owns every field. The target-search workers read `mvt`,
// `targetUnit`, `targetBuilding`, `fireDistance`, `canFireAir`, `canFireGround`,
// `AirVehicle` and `myPos`, and write `mvt`, `targetUnit`, `targetBuilding`; the projectile
// worker lowers `life`. Each such field is read and written as a whole value; the last write
// wins. A destroyed unit reads as none through every Ref while its memory stays valid.
#include <cstdint>

#include "engine/core/atomic_field.hpp"
#include "game/battle/shared_ref.hpp"
#include "game/battle/shared_vector3.hpp"

namespace vorkan {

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

class UnitControler : public engine::Lifetime {
 public:
  UnitControler() = default;
  UnitControler(const UnitControler&) = default;
  virtual ~UnitControler() = default;

  // Current life, hit points; below 1 the unit dies. Lowered by projectile hits, one atomic
  // read-subtract-write each (SubtractLife).
  engine::AtomicField<int32_t> life{0};
  // Range, world units of plane distance; compared as a float.
  engine::AtomicField<int32_t> fireDistance{0};
  engine::AtomicField<bool> canFireAir{false};     // may target air vehicles
  engine::AtomicField<bool> canFireGround{false};  // may target ground units and towers
  engine::AtomicField<bool> AirVehicle{false};     // flies: only canFireAir units target it
  engine::AtomicField<Mvt> mvt{Mvt::attacking};
  SharedRef<UnitControler> targetUnit;  // enemy unit aimed at, or none
  SharedRef<Building> targetBuilding;   // enemy tower aimed at, or none
  SharedVector3 myPos;                  // the unit's position, copied every frame

  // Takes `damage` off `life` as one atomic step; returns the new life.
  int32_t SubtractLife(int32_t damage) { return life.Subtract(damage); }
};

}  // namespace vorkan
