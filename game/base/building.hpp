#pragma once
// Building: the building component. For now only the tower fields that the battle workers
// read and write; construction, towers' aiming and firing grow here later.
//
// Threads: the main thread owns every field. The target-search workers read `firedistance`,
// `life` and `myPos` and write `target`; the projectile worker lowers `life` (one atomic
// read-subtract-write per hit). A destroyed building stays as a ruin: references to it stay
// valid and `life` below 1 tells that it is destroyed.
#include <cstdint>

#include "engine/core/atomic_field.hpp"
#include "engine/core/ref.hpp"
#include "game/battle/shared_vector3.hpp"

namespace vorkan {

class UnitControler;

class Building : public engine::Lifetime {
 public:
  Building() = default;
  Building(const Building&) = default;
  virtual ~Building() = default;

  engine::AtomicField<int32_t> life{0};            // hit points; 0 or less means destroyed
  engine::AtomicField<int32_t> firedistance{100};  // tower range, world units of plane distance
  engine::AtomicRef<UnitControler> target;         // the unit a tower shoots at, or none
  SharedVector3 myPos;                             // world position, taken once at the first frame

  int32_t SubtractLife(int32_t damage) { return life.Subtract(damage); }
};

}  // namespace vorkan
