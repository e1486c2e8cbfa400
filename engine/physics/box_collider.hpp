#pragma once
// A box-shaped collider on a scene object. It belongs to the nearest Rigidbody on its object or
// an ancestor (a child collider moves with its parent's body); without one it is static. A
// trigger collider never pushes anything: it reports contacts (OnTriggerEnter) instead.
// Its layer is its object's layer. Fields changed after it joined the world (AddComponent
// runs Awake at once) take effect at the next step or SyncTransforms(). Main thread only.
#include <cstdint>
#include <memory>

#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/physics/box_math.hpp"
#include "engine/physics/physics_world.hpp"

namespace vorkan::engine {

class PhysicsWorld;

class BoxCollider : public ComponentOf<BoxCollider> {
 public:
  BoxCollider() = default;
  BoxCollider(const BoxCollider& other);
  ~BoxCollider() override;

  // Scene-author values (local to the object, scaled by its world scale). Tracked: the world
  // rereads them only after a change of some scene-author value.
  Tracked<Vector3> size = Vector3::one();  // metres
  Tracked<Vector3> center;                 // metres, local offset of the box's centre
  Tracked<bool> isTrigger = false;

  void Awake() override;
  void OnDestroy() override;

  // The box in world space as the world last synced it.
  OrientedBox worldBox() const;
  // The box in world space from the object's current transform.
  OrientedBox ComputeWorldBox() const;
  uint32_t physicsId() const { return id_; }

 private:
  friend struct PhysicsWorld::Impl;
  void Leave();
  std::weak_ptr<PhysicsWorld::Impl> world_;
  uint32_t id_ = 0;
};

}  // namespace vorkan::engine
