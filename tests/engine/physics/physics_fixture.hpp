#pragma once
// A scene with a physics world and helpers to put boxes and bodies in it.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/physics/rigidbody.hpp"

namespace vorkan::engine::testing_physics {

class PhysicsScene {
 public:
  PhysicsScene() {
    engine.RegisterScene(0, "physics", [](Scene&) {});
    engine.LoadSceneNow(0);
  }
  Scene& scene() { return engine.activeScene(); }
  PhysicsWorld& world() { return scene().System<PhysicsWorld>(); }

  // A static box collider on a new object.
  Ref<BoxCollider> Box(const std::string& name, Vector3 position, Vector3 size, int layer = 0,
                       Transform* parent = nullptr, bool trigger = false) {
    auto go = scene().CreateGameObject(name, parent);
    go->layer = layer;
    if (parent) {
      go->transform().SetLocalPosition(position);
    } else {
      go->transform().SetPosition(position);
    }
    auto c = go->AddComponent<BoxCollider>();
    c->size = size;
    c->isTrigger = trigger;
    world().SyncTransforms();
    return c;
  }

  // A body on a new object, with a collider of `size` unless size is zero.
  Ref<Rigidbody> Body(const std::string& name, Vector3 position, Vector3 size, bool kinematic,
                      bool gravity = true, int layer = 0) {
    auto go = scene().CreateGameObject(name);
    go->layer = layer;
    go->transform().SetPosition(position);
    auto rb = go->AddComponent<Rigidbody>();
    rb->isKinematic = kinematic;
    rb->useGravity = gravity;
    if (size != Vector3{}) go->AddComponent<BoxCollider>()->size = size;
    world().SyncTransforms();
    return rb;
  }

  ManualClock clock;
  Engine engine{clock};
};

}  // namespace vorkan::engine::testing_physics
