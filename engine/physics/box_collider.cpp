/*
 * Ties a box component's lifetime to its record in the physics world: Awake registers it once and
 * keeps the returned id, and both destruction paths go through Leave, which may run twice.
 */
#include "engine/physics/box_collider.hpp"

#include <cmath>

#include "engine/core/scene.hpp"
#include "engine/physics/world_impl.hpp"

namespace vorkan::engine {

// world_ and id_ keep their defaults, so a copy starts unregistered and its own Awake can add it.
BoxCollider::BoxCollider(const BoxCollider& other)
    : ComponentOf<BoxCollider>(other),
      size(other.size),
      center(other.center),
      isTrigger(other.isTrigger) {}

BoxCollider::~BoxCollider() {
  Leave();
}

void BoxCollider::Awake() {
  if (id_ != 0) return;
  PhysicsWorld& world = scene().System<PhysicsWorld>();
  world_ = world.impl();
  id_ = world.impl()->AddCollider(*this);
}

void BoxCollider::OnDestroy() {
  Leave();
}

void BoxCollider::Leave() {
  // The weak pointer has expired if the world went first; then no record is left to remove.
  if (auto w = world_.lock()) w->RemoveCollider(id_);
  world_.reset();
  id_ = 0;
}

OrientedBox BoxCollider::ComputeWorldBox() const {
  const Transform& t = transform();
  const Vector3 s = t.lossyScale();
  OrientedBox b;
  const Vector3 z = size;
  b.center = t.TransformPoint(center);
  b.rotation = t.rotation();
  b.halfExtents = Vector3{std::fabs(z.x * s.x), std::fabs(z.y * s.y), std::fabs(z.z * s.z)} * 0.5f;
  return b;
}

OrientedBox BoxCollider::worldBox() const {
  if (auto w = world_.lock()) {
    auto it = w->colliders.find(id_);
    if (it != w->colliders.end()) return it->second.box;
  }
  return ComputeWorldBox();
}

}  // namespace vorkan::engine
