#pragma once
// A simulated body: the BoxColliders on its object and on its children (down to any child with
// a Rigidbody of its own) make its shape. Its origin is its centre of mass. Velocities are in
// metres per second and radians per second, world axes. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/physics/physics_world.hpp"

namespace vorkan::engine {

struct BodyRec;

class Rigidbody : public ComponentOf<Rigidbody> {
 public:
  Rigidbody() = default;
  Rigidbody(const Rigidbody& other);
  ~Rigidbody() override;

  // Scene-author values; changes are picked up at the next step.
  // Tracked: the world rereads them only after a change of some scene-author value.
  Tracked<float> mass = 1;  // kilograms (> 0)
  Tracked<bool> useGravity = true;
  Tracked<bool> isKinematic = false;   // moved only by MovePosition / MoveRotation / its transform
  Tracked<float> drag = 0;             // fraction of linear velocity lost per second (0..1)
  Tracked<float> angularDrag = 0.05f;  // fraction of angular velocity lost per second (0..1)
  // Frozen axes (world axes): the body never moves or turns along them by itself.
  Tracked<bool> freezePositionX = false, freezePositionY = false, freezePositionZ = false;
  Tracked<bool> freezeRotationX = false, freezeRotationY = false, freezeRotationZ = false;

  void Awake() override;
  void OnDestroy() override;

  Vector3 velocity() const;
  void SetVelocity(Vector3 v);
  Vector3 angularVelocity() const;
  void SetAngularVelocity(Vector3 w);
  // Moves the body to `position` in the next physics step (a kinematic body sweeps there and
  // pushes what it meets; a dynamic one is placed there and then integrated as usual).
  void MovePosition(Vector3 position);
  void MoveRotation(Quaternion rotation);
  // A force (newtons) applied during the next step only.
  void AddForce(Vector3 force);
  // An instantaneous change of velocity (metres per second).
  void AddVelocityChange(Vector3 delta);

  Vector3 position() const;
  Quaternion rotation() const;
  bool FreezeRotation() const { return freezeRotationX && freezeRotationY && freezeRotationZ; }
  void SetFreezeRotation(bool f) { freezeRotationX = freezeRotationY = freezeRotationZ = f; }
  uint32_t physicsId() const { return id_; }

 private:
  friend struct PhysicsWorld::Impl;
  void Leave();
  // The world's record of this body while it is in a world (records never move), or null;
  // `keep` holds the world while the caller uses it.
  BodyRec* Rec(std::shared_ptr<PhysicsWorld::Impl>& keep) const;
  std::weak_ptr<PhysicsWorld::Impl> world_;
  uint32_t id_ = 0;
  BodyRec* rec_ = nullptr;
  // Values set before the body joins a world.
  Vector3 velocity_, angular_velocity_;
};

}  // namespace vorkan::engine
