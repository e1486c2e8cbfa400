#pragma once
// Building: the building component. For now only a tower's shared part (SharedTower, in
// game/battle/records.hpp: `life`, `firedistance`, `target`, `myPos`), which the battle
// workers read and write; construction, towers' aiming and firing grow here later.
//
// Threads: the main thread owns every field of its own; the workers see only SharedTower.
#include "engine/core/ref.hpp"
#include "game/battle/records.hpp"

namespace vorkan {

class Building : public engine::Lifetime, public SharedTower {
 public:
  using engine::Lifetime::IsDestroyed;

  Building() : SharedTower(static_cast<const engine::Lifetime&>(*this)) {}
  Building(const Building& o)
      : engine::Lifetime(o), SharedTower(static_cast<const engine::Lifetime&>(*this), o) {}
  virtual ~Building() = default;
};

}  // namespace vorkan
