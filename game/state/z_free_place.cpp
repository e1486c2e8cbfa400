// Z's free-place search on the scene's real ray casts.
#include "engine/core/random.hpp"
#include "engine/physics/physics_world.hpp"
#include "game/state/z.hpp"

namespace vorkan {

engine::RaycastHit Z::hit;

Vector3 Z::GetFreePlace(engine::PhysicsWorld& world) {
  // A place is taken when a collider on `layerMask` crosses the vertical segment from height
  // 10 to 110 above it; one that already spans height 10 crosses it too, hence hitInside.
  const engine::QueryOptions segment{.hitTriggers = true, .hitInside = true};
  Vector3 place;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int x = engine::Random::Range(-100, 100);
    const int z = engine::Random::Range(-100, 100);
    place = {static_cast<float>(x), 10, static_cast<float>(z)};
    if (!world.Raycast(place, Vector3::up(), 100, layerMask, hit, segment)) return place;
  }
  return place;  // every draw was taken: the last one all the same
}

}  // namespace vorkan
