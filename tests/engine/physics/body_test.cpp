/*
 * Checks how rigid bodies move, collide and keep in step with their transforms. Most tests call
 * world().Step directly, which advances the physics by one fixed step without the rest of the
 * engine. Where a component is destroyed, a short engine.Frame follows before the result is
 * checked, so that the removal has taken effect. Ray and sphere queries then show where the
 * colliders are and which body owns them.
 */
#include <gtest/gtest.h>

#include "physics_fixture.hpp"

namespace vorkan::engine {
namespace {

using testing_physics::PhysicsScene;

constexpr float kDt = Time::kFixedDeltaTime;

TEST(Bodies, FallUnderBattleGravityAsTheStepFormulaSays) {
  PhysicsScene s;
  s.world().SetGravity({0, -30, 0});
  auto rb = s.Body("faller", {0, 100, 0}, {1, 1, 1}, /*kinematic=*/false);
  for (int i = 0; i < 50; ++i) s.world().Step(kDt);
  // Semi-implicit Euler: v_n = n g dt, y_n = y_0 + g dt^2 n (n + 1) / 2 (84.7 m; the
  // continuous 1/2 g t^2 would give 85 m).
  const float n = 50;
  // With steps of 0.02 s, g dt^2 is 0.012 m and 50 * 51 / 2 is 1275, so the fall is 15.3 m. The
  // tolerance of 1 mm is tight enough to reject the continuous formula's 85 m.
  const float expected = 100 - 30 * kDt * kDt * n * (n + 1) / 2;
  EXPECT_NEAR(rb->transform().position().y, expected, 1e-3f);
  EXPECT_NEAR(rb->velocity().y, -30 * kDt * n, 1e-3f);
  EXPECT_EQ(s.world().stepCount(), 50u);
}

TEST(Bodies, MovePositionReachesItsTargetInOneStep) {
  PhysicsScene s;
  s.world().SetGravity({0, -30, 0});
  auto kinematic = s.Body("kinematic", {0, 0, 0}, {1, 1, 1}, true);
  // Gravity is off for this body so that its position after the step can be compared exactly with
  // the target.
  auto dynamic = s.Body("dynamic", {10, 0, 0}, {1, 1, 1}, false, /*gravity=*/false);
  kinematic->MovePosition({0, 0, 3});
  dynamic->MovePosition({10, 2, 0});
  EXPECT_EQ(kinematic->transform().position(), Vector3(0, 0, 0));  // not before the step
  s.world().Step(kDt);
  EXPECT_EQ(kinematic->transform().position(), Vector3(0, 0, 3));
  EXPECT_EQ(dynamic->transform().position(), Vector3(10, 2, 0));
  // The request is used up by one step: the kinematic body must not coast on at the speed of the
  // move.
  s.world().Step(kDt);
  EXPECT_EQ(kinematic->transform().position(), Vector3(0, 0, 3));  // stays without a move
}

TEST(Bodies, RestOnAStaticFloorUnlessTheMatrixIgnoresIt) {
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "ignored" : "colliding");
    PhysicsScene s;
    s.world().SetGravity({0, -30, 0});
    if (ignored) {
      LayerMatrix m;
      // The pair is the floor's layer and the crate's layer 5. Turning it off should let the crate
      // fall straight through.
      m.Set(0, 5, false);
      s.world().SetLayerMatrix(m);
    }
    s.Box("floor", {0, -1, 0}, {100, 2, 100});
    auto rb = s.Body("crate", {0, 3, 0}, {1, 1, 1}, false, true, 5);
    // 100 steps are 2 s. In free fall the crate drops about 60 m, far below the -10 checked for,
    // so the two outcomes cannot be confused.
    for (int i = 0; i < 100; ++i) s.world().Step(kDt);
    if (ignored) {
      EXPECT_LT(rb->transform().position().y, -10);
    } else {
      // The floor is 2 m thick around y = -1, so its top is at 0 and the crate's centre rests half
      // its height above that. The tolerance allows for small contact errors.
      EXPECT_NEAR(rb->transform().position().y, 0.5f, 0.05f);
    }
  }
}

TEST(Bodies, TransformsSyncBothWays) {
  PhysicsScene s;
  auto rb = s.Body("b", {0, 0, 0}, {1, 1, 1}, false, /*gravity=*/false);
  auto child = s.Box("child", {0, 0, 2}, {1, 1, 1}, 0, &rb->transform());
  rb->SetVelocity({1, 0, 0});
  s.world().Step(kDt);
  EXPECT_NEAR(rb->transform().position().x, kDt, 1e-6f);  // the step moved the object
  // The child collider went with its body.
  RaycastHit hit;
  // The ray comes down the z axis at the body's new x. The child is centred at z = 2, so its near
  // face is at 2.5, well before the parent's at 0.5.
  ASSERT_TRUE(s.world().Raycast({kDt, 0, 10}, {0, 0, -1}, 20, kAllLayers, hit));
  EXPECT_EQ(hit.gameObject->name, "child");
  EXPECT_NEAR(hit.point.z, 2.5f, 1e-5f);

  rb->transform().SetPosition({50, 0, 0});  // game code moves the object: the body follows
  s.world().Step(kDt);
  // The velocity of 1 m/s outlives the jump, so this step adds one more kDt to the new x. The jump
  // itself must not be read as speed, which the last check confirms.
  EXPECT_NEAR(rb->transform().position().x, 50 + kDt, 1e-4f);
  EXPECT_NEAR(rb->position().x, 50 + kDt, 1e-4f);
  EXPECT_NEAR(rb->velocity().x, 1, 1e-6f);
}

TEST(Bodies, FrozenAxesAndNoGravity) {
  PhysicsScene s;
  s.world().SetGravity({0, -30, 0});
  auto floating = s.Body("floating", {0, 10, 0}, {1, 1, 1}, false, /*gravity=*/false);
  auto pinned = s.Body("pinned", {5, 10, 0}, {1, 1, 1}, false);
  // Gravity still acts on this body, so only the frozen axis can hold its height. The spin set
  // below must likewise have no effect while rotation is frozen.
  pinned->freezePositionY = true;
  pinned->SetFreezeRotation(true);
  pinned->SetAngularVelocity({0, 3, 0});
  for (int i = 0; i < 10; ++i) s.world().Step(kDt);
  EXPECT_EQ(floating->transform().position().y, 10);
  EXPECT_EQ(pinned->transform().position().y, 10);
  EXPECT_EQ(pinned->transform().rotation(), Quaternion::identity());
}

TEST(Bodies, EngineStepsTheWorldAfterFixedUpdate) {
  PhysicsScene s;
  s.world().SetGravity({0, -30, 0});
  auto rb = s.Body("faller", {0, 100, 0}, {1, 1, 1}, false);
  // Each frame lasts exactly one fixed step, so three frames give three steps.
  for (int i = 0; i < 3; ++i) s.engine.Frame(kDt);
  EXPECT_EQ(s.world().stepCount(), 3u);
  EXPECT_LT(rb->transform().position().y, 100);
}

TEST(Bodies, ARemovedBodyLeavesItsCollidersStatic) {
  PhysicsScene s;
  s.world().SetGravity({0, -30, 0});
  auto rb = s.Body("b", {0, 10, 0}, {1, 1, 1}, false);
  s.scene().Destroy(*rb);
  // The frame is far shorter than a fixed step: it is there to carry out the removal, not to move
  // anything.
  s.engine.Frame(0.001f);
  EXPECT_EQ(s.world().bodyCount(), 0);
  // A body still falling would drop 0.66 m in ten steps. The box's top would then be at 9.84,
  // below the sphere's lowest point at 9.9, and the check would miss.
  for (int i = 0; i < 10; ++i) s.world().Step(kDt);
  EXPECT_TRUE(s.world().CheckSphere({0, 10, 0}, 0.1f));  // still there, no longer falling
}

}  // namespace
}  // namespace vorkan::engine

namespace vorkan::engine {
namespace {

TEST(Bodies, ResizedAndAddedCollidersReshapeTheBody) {
  PhysicsScene s;
  auto rb = s.Body("b", {0, 0, 0}, {1, 1, 1}, false, /*gravity=*/false);
  auto box = rb->gameObject().GetComponent<BoxCollider>();
  // The size is a plain field, so no call announces the change. The next step must pick it up, and
  // the half width of 2 shows in the hit point.
  box->size = {4, 1, 1};
  s.world().Step(kDt);
  RaycastHit hit;
  ASSERT_TRUE(s.world().Raycast({10, 0, 0}, {-1, 0, 0}, 20, kAllLayers, hit));
  EXPECT_NEAR(hit.point.x, 2, 1e-5f);
  EXPECT_TRUE(hit.rigidbody == rb);

  // A second collider added to the object later joins the same body.
  auto extra = rb->gameObject().AddComponent<BoxCollider>();
  extra->center = {0, 3, 0};
  s.world().Step(kDt);
  ASSERT_TRUE(s.world().Raycast({0, 10, 0}, {0, -1, 0}, 20, kAllLayers, hit));
  // The added box is centred 3 m up with its top half a metre higher. Once it is destroyed, the
  // same ray must reach the first box's top at 0.5.
  EXPECT_NEAR(hit.point.y, 3.5f, 1e-5f);
  EXPECT_TRUE(hit.rigidbody == rb);
  s.scene().Destroy(*extra);
  s.engine.Frame(0.001f);
  s.world().Step(kDt);
  ASSERT_TRUE(s.world().Raycast({0, 10, 0}, {0, -1, 0}, 20, kAllLayers, hit));
  EXPECT_NEAR(hit.point.y, 0.5f, 1e-5f);
}

}  // namespace
}  // namespace vorkan::engine

namespace vorkan::engine {
namespace {

TEST(Bodies, AColliderBelongsToTheNearestBodyAbove) {
  PhysicsScene s;
  auto outer = s.Body("outer", {0, 0, 0}, {1, 1, 1}, true, false);
  auto inner_go = s.scene().CreateGameObject("inner", &outer->transform());
  inner_go->transform().SetLocalPosition({0, 0, 5});
  auto box = inner_go->AddComponent<BoxCollider>();
  RaycastHit hit;
  // Brings the new collider's pose into the world without a step, so the query can find it at z =
  // 5, in front of the outer body's own box.
  s.world().SyncTransforms();
  ASSERT_TRUE(s.world().Raycast({0, 0, 10}, {0, 0, -1}, 20, kAllLayers, hit));
  EXPECT_TRUE(hit.rigidbody == outer);

  auto inner = inner_go->AddComponent<Rigidbody>();  // a body of its own now
  // No step or sync comes between adding the body and this query, so the change of owner must show
  // at once.
  ASSERT_TRUE(s.world().Raycast({0, 0, 10}, {0, 0, -1}, 20, kAllLayers, hit));
  EXPECT_TRUE(hit.rigidbody == inner);
  EXPECT_EQ(s.world().bodyCount(), 2);

  s.scene().Destroy(*inner);  // and back to the outer one
  s.engine.Frame(0.001f);
  ASSERT_TRUE(s.world().Raycast({0, 0, 10}, {0, 0, -1}, 20, kAllLayers, hit));
  EXPECT_TRUE(hit.rigidbody == outer);
  // The hit names the object that carries the collider, even though the rigidbody it reports
  // belongs to the parent.
  EXPECT_EQ(hit.gameObject->name, "inner");
}

}  // namespace
}  // namespace vorkan::engine

namespace vorkan::engine {
namespace {

TEST(Bodies, NewGravityReachesBodiesThatFellAsleep) {
  PhysicsScene s;
  s.world().SetGravity({0, -30, 0});
  s.Box("floor", {0, -1, 0}, {100, 2, 100});
  // Starts already touching the floor, whose top is at y = 0, so it can come to rest without a
  // fall.
  auto rb = s.Body("crate", {0, 0.5f, 0}, {1, 1, 1}, false);
  for (int i = 0; i < 250; ++i) s.world().Step(kDt);  // 5 s at rest: asleep
  const float rested = rb->transform().position().y;
  s.world().SetGravity({0, 30, 0});
  for (int i = 0; i < 10; ++i) s.world().Step(kDt);
  // Ten steps of upward gravity lift a free crate by 0.66 m, which clears the 0.5 m asked for. A
  // body left asleep would not have moved.
  EXPECT_GT(rb->transform().position().y, rested + 0.5f);
}

}  // namespace
}  // namespace vorkan::engine
