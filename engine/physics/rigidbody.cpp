/*
 * Ties the component to its record in the physics world. Awake registers it and Leave undoes that;
 * in between, accessors reach the Bullet body through Rec. Without a record, velocities come from
 * the stored fields and poses from the transform.
 */
#include "engine/physics/rigidbody.hpp"

#include "engine/core/scene.hpp"
#include "engine/physics/world_impl.hpp"

namespace vorkan::engine {

// rec_ points into the world's own storage, so it is handed out only while the lock succeeds, and
// is valid only as long as keep lives.
BodyRec* Rigidbody::Rec(std::shared_ptr<PhysicsWorld::Impl>& keep) const {
  keep = world_.lock();
  return keep ? rec_ : nullptr;
}

// World link, id, record and stored velocities stay at their defaults, so a copy joins a world
// only through its own Awake.
Rigidbody::Rigidbody(const Rigidbody& other)
    : ComponentOf<Rigidbody>(other),
      mass(other.mass),
      useGravity(other.useGravity),
      isKinematic(other.isKinematic),
      drag(other.drag),
      angularDrag(other.angularDrag),
      freezePositionX(other.freezePositionX),
      freezePositionY(other.freezePositionY),
      freezePositionZ(other.freezePositionZ),
      freezeRotationX(other.freezeRotationX),
      freezeRotationY(other.freezeRotationY),
      freezeRotationZ(other.freezeRotationZ) {}

Rigidbody::~Rigidbody() {
  Leave();
}

void Rigidbody::Awake() {
  // Ids start at 1, so 0 means not registered.
  if (id_ != 0) return;
  PhysicsWorld& world = scene().System<PhysicsWorld>();
  world_ = world.impl();
  id_ = world.impl()->AddBody(*this);
  rec_ = world.impl()->Body(id_);
}

void Rigidbody::OnDestroy() {
  Leave();
}

// Runs from both OnDestroy and the destructor; the second call finds world_ empty and removes
// nothing.
void Rigidbody::Leave() {
  if (auto w = world_.lock()) w->RemoveBody(id_);
  world_.reset();
  id_ = 0;
  rec_ = nullptr;
}

Vector3 Rigidbody::velocity() const {
  std::shared_ptr<PhysicsWorld::Impl> w;
  if (BodyRec* b = Rec(w)) return FromBt(b->body->getLinearVelocity());
  return velocity_;
}

void Rigidbody::SetVelocity(Vector3 v) {
  velocity_ = v;
  std::shared_ptr<PhysicsWorld::Impl> w;
  if (BodyRec* b = Rec(w)) {
    b->body->setLinearVelocity(ToBt(v));
    // A sleeping Bullet body would not move with its new velocity until woken; a zero velocity
    // leaves it asleep.
    if (v != Vector3{}) b->body->activate(true);
  }
}

Vector3 Rigidbody::angularVelocity() const {
  std::shared_ptr<PhysicsWorld::Impl> w;
  if (BodyRec* b = Rec(w)) return FromBt(b->body->getAngularVelocity());
  return angular_velocity_;
}

void Rigidbody::SetAngularVelocity(Vector3 av) {
  angular_velocity_ = av;
  std::shared_ptr<PhysicsWorld::Impl> w;
  if (BodyRec* b = Rec(w)) {
    b->body->setAngularVelocity(ToBt(av));
    if (av != Vector3{}) b->body->activate(true);
  }
}

void Rigidbody::MovePosition(Vector3 p) {
  std::shared_ptr<PhysicsWorld::Impl> w;
  if (BodyRec* b = Rec(w)) {
    // Only recorded here, so position() still gives the old place until a step, and a later call
    // replaces this target.
    b->movePos = p;
  } else if (hasOwner()) {
    transform().SetPosition(p);
  }
}

void Rigidbody::MoveRotation(Quaternion q) {
  std::shared_ptr<PhysicsWorld::Impl> w;
  if (BodyRec* b = Rec(w)) {
    b->moveRot = q;
  } else if (hasOwner()) {
    transform().SetRotation(q);
  }
}

void Rigidbody::AddForce(Vector3 f) {
  std::shared_ptr<PhysicsWorld::Impl> w;
  // Calls add up: two of 10 N along x give 20. Without a record the force is dropped.
  if (BodyRec* b = Rec(w)) b->force += f;
}

void Rigidbody::AddVelocityChange(Vector3 dv) {
  SetVelocity(velocity() + dv);
}

Vector3 Rigidbody::position() const {
  std::shared_ptr<PhysicsWorld::Impl> w;
  // A record can exist while its body is outside the Bullet world; the transform then gives the
  // position.
  if (BodyRec* b = Rec(w); b && b->inWorld) {
    return FromBt(b->body->getWorldTransform().getOrigin());
  }
  return hasOwner() ? transform().position() : Vector3{};
}

Quaternion Rigidbody::rotation() const {
  std::shared_ptr<PhysicsWorld::Impl> w;
  if (BodyRec* b = Rec(w); b && b->inWorld) {
    return FromBt(b->body->getWorldTransform().getRotation());
  }
  return hasOwner() ? transform().rotation() : Quaternion{};
}

}  // namespace vorkan::engine
