/*
 * Casts rays into a small fixed scene and checks what is reported: the nearest object, the
 * distance, the point, the normal and the owning body. The fixture rebuilds the scene for each
 * test, so tests may move, disable or destroy boxes freely. Most rays start on the line of A and
 * B, whose near faces seen from the origin lie at z = 9 and z = 19. Tests that change the scene
 * then sync the transforms or run a frame before they cast again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "physics_fixture.hpp"

namespace vorkan::engine {
namespace {

using testing_physics::PhysicsScene;

// Boxes: A (0,0,10) and B (0,0,20) in line on +z, C on layer 8 at (10,0,10), a trigger T above
// the origin, a far box F 50 km down -z, and a body P at (-10,0,0) with a child "Child" 5 m
// ahead of it.
class Raycasts : public ::testing::Test {
 protected:
  void SetUp() override {
    s.Box("A", {0, 0, 10}, {2, 2, 2});
    s.Box("B", {0, 0, 20}, {2, 2, 2});
    s.Box("C", {10, 0, 10}, {2, 2, 2}, 8);
    s.Box("T", {0, 20, 0}, {2, 2, 2}, 0, nullptr, true);
    s.Box("F", {0, 0, -50000}, {2, 2, 2});
    // Kinematic and without gravity, so the body stays put and the distances to its child hold.
    auto body = s.Body("P", {-10, 0, 0}, {1, 1, 1}, /*kinematic=*/true, /*gravity=*/false);
    // The position is local to P, so the box is centred at (-10, 0, 5) with its near face at z =
    // 4. A ray from z = 2 starts beyond P's own box and meets the child after 2 m.
    s.Box("Child", {0, 0, 5}, {2, 2, 2}, 0, &body->transform());
    parent = body;
  }
  PhysicsScene s;
  // Kept so that a test can compare the body a hit reports with this one.
  Ref<Rigidbody> parent;
};

struct RayCase {
  const char* name;
  Vector3 origin, direction;
  float length;
  int32_t mask;
  QueryOptions options;
  std::optional<std::string> object;  // none: a miss
  // Measured in metres along the ray, whatever the length of the direction; not read for a miss.
  float distance;
};

TEST_F(Raycasts, TableOfRays) {
  const float inf = kInfiniteDistance;
  const RayCase cases[] = {
      {"hit", {0, 0, 0}, {0, 0, 1}, inf, kAllLayers, {}, "A", 9},
      {"miss", {0, 0, 0}, {1, 0, 0}, inf, kAllLayers, {}, std::nullopt, 0},
      {"behind the origin is no hit", {0, 0, 30}, {0, 0, 1}, inf, kAllLayers, {}, std::nullopt, 0},
      {"mask excludes", {10, 0, 0}, {0, 0, 1}, inf, ~LayerBit(8), {}, std::nullopt, 0},
      {"mask includes", {10, 0, 0}, {0, 0, 1}, inf, LayerBit(8), {}, "C", 9},
      {"length too short", {0, 0, 0}, {0, 0, 1}, 8.99f, kAllLayers, {}, std::nullopt, 0},
      {"length just reaches", {0, 0, 0}, {0, 0, 1}, 9, kAllLayers, {}, "A", 9},
      {"two in line, nearest wins", {0, 0, 30}, {0, 0, -1}, inf, kAllLayers, {}, "B", 9},
      {"origin inside passes through", {0, 0, 10}, {0, 0, 1}, inf, kAllLayers, {}, "B", 9},
      {"origin inside with hitInside",
       {0, 0, 10},
       {0, 0, 1},
       inf,
       kAllLayers,
       {.hitTriggers = true, .hitInside = true},
       "A",
       0},
      {"origin on a face going in", {0, 0, 9}, {0, 0, 1}, inf, kAllLayers, {}, "A", 0},
      {"child collider reports its own object",
       {-10, 0, 2},
       {0, 0, 1},
       inf,
       kAllLayers,
       {},
       "Child",
       2},
      {"direction need not be unit", {0, 0, 0}, {0, 0, 5}, inf, kAllLayers, {}, "A", 9},
      {"zero direction", {0, 0, 0}, {0, 0, 0}, inf, kAllLayers, {}, std::nullopt, 0},
      {"unlimited length", {0, 0, 0}, {0, 0, -1}, inf, kAllLayers, {}, "F", 49999},
      {"triggers are hit", {0, 0, 0}, {0, 1, 0}, inf, kAllLayers, {}, "T", 19},
      {"triggers can be left out",
       {0, 0, 0},
       {0, 1, 0},
       inf,
       kAllLayers,
       {.hitTriggers = false, .hitInside = false},
       std::nullopt,
       0},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    RaycastHit hit;
    const bool got = s.world().Raycast(c.origin, c.direction, c.length, c.mask, hit, c.options);
    // A wrong hit or miss ends the whole test here, because the checks below need a filled hit and
    // an expected name.
    ASSERT_EQ(got, c.object.has_value());
    if (!got) continue;
    EXPECT_EQ(hit.gameObject->name, *c.object);
    EXPECT_EQ(hit.collider->gameObject().name, *c.object);
    // Floats near 49999 lie about 0.004 apart, so for the box F this tolerance demands the exact
    // value.
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    // Normalizing matters for the direction (0, 0, 5): its hit is at z = 9, not at 5 * 9 = 45. The
    // zero direction is a miss and has already been skipped.
    const Vector3 expected_point = c.origin + c.direction.normalized() * c.distance;
    EXPECT_NEAR(Vector3::Distance(hit.point, expected_point), 0, 1e-2f);
  }
}

TEST_F(Raycasts, HitGivesTheFaceNormalAndTheBody) {
  RaycastHit hit;
  ASSERT_TRUE(s.world().Raycast({0, 0, 0}, {0, 0, 1}, kInfiniteDistance, kAllLayers, hit));
  EXPECT_EQ(hit.normal, Vector3(0, 0, -1));
  // A has no body, so transform() falls back to the hit object's own.
  EXPECT_FALSE(hit.rigidbody);
  EXPECT_EQ(hit.transform(), &hit.gameObject->transform());
  // The same hit is used again, so the second ray must replace the empty body left by the first.
  ASSERT_TRUE(s.world().Raycast({-10, 0, 2}, {0, 0, 1}, kInfiniteDistance, kAllLayers, hit));
  EXPECT_TRUE(hit.rigidbody == parent);
  EXPECT_EQ(hit.transform(), &parent->transform());  // the body, for tag and unit look-ups
  EXPECT_EQ(hit.gameObject->name, "Child");
}

TEST_F(Raycasts, MovedAndRotatedBoxesAreHitWhereTheyAre) {
  auto a = s.scene().Find("A");
  a->transform().SetPosition({0, 0, 40});
  a->transform().SetRotation(Quaternion::Euler(0, 45, 0));
  s.world().SyncTransforms();
  RaycastHit hit;
  // Starting at z = 30 leaves B behind the ray, so only the moved box can answer.
  ASSERT_TRUE(s.world().Raycast({0, 0, 30}, {0, 0, 1}, kInfiniteDistance, kAllLayers, hit));
  EXPECT_EQ(hit.gameObject->name, "A");
  // Half the side is 1, so after the 45 degree turn the edge stands sqrt 2, about 1.414, in front
  // of the centre: 10 - 1.414 = 8.586.
  EXPECT_NEAR(hit.distance, 10 - std::sqrt(2.0f), 1e-4f);  // a vertical edge faces the ray
}

TEST_F(Raycasts, DestroyedAndInactiveObjectsAreNotHit) {
  s.scene().Find("A")->SetActive(false);
  s.world().SyncTransforms();
  RaycastHit hit;
  // With A inactive, the ray passes through its place and reaches B behind it.
  ASSERT_TRUE(s.world().Raycast({0, 0, 0}, {0, 0, 1}, kInfiniteDistance, kAllLayers, hit));
  EXPECT_EQ(hit.gameObject->name, "B");

  s.scene().Destroy(*s.scene().Find("B"));
  s.engine.Frame(0.001f);  // destroys run at the end of the frame
  // A is still inactive and B is gone, so nothing is left on this line.
  EXPECT_FALSE(s.world().Raycast({0, 0, 0}, {0, 0, 1}));
  // SetUp makes seven colliders: five free boxes, the one on P and its child.
  EXPECT_EQ(s.world().colliderCount(), 6);  // B gone; A still known, only inactive
}

}  // namespace
}  // namespace vorkan::engine
