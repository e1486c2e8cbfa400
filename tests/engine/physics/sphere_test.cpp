/*
 * Checks sphere queries against three boxes on two layers, first as a yes or no answer and then as
 * a list of colliders. The cases sit close to the boundary on purpose, since touching counts as
 * overlap and a turned box must be tested by its real shape rather than by an enclosing upright
 * one.
 */
#include <gtest/gtest.h>

#include "physics_fixture.hpp"

namespace vorkan::engine {
namespace {

using testing_physics::PhysicsScene;

// A unit box at the origin on layer 8, one on layer 9 at x = 10, and a 2 m box on layer 8 at
// x = 20 turned 45 degrees about y (its corner reaches x = 20 + sqrt 2).
class Spheres : public ::testing::Test {
 protected:
  void SetUp() override {
    s.Box("unit", {0, 0, 0}, {1, 1, 1}, 8);
    s.Box("other", {10, 0, 0}, {1, 1, 1}, 9);
    auto turned = s.Box("turned", {20, 0, 0}, {2, 2, 2}, 8);
    // The turn comes after Box has already synced, hence the second sync below.
    turned->transform().SetRotation(Quaternion::Euler(0, 45, 0));
    s.world().SyncTransforms();
  }
  PhysicsScene s;
};

TEST_F(Spheres, TableOfChecks) {
  struct Case {
    const char* name;
    Vector3 center;
    float radius;
    int32_t mask;
    bool expected;
  };
  // Touching: the face is at x = 0.5, exactly 1 from 1.5. Turned corner: it reaches x = 21.414,
  // which is 0.586 from 22, so radius 0.6 overlaps and 0.55 does not.
  const Case cases[] = {
      {"inside", {0.1f, 0, 0}, 0.1f, kAllLayers, true},
      {"touching the face", {1.5f, 0, 0}, 1, kAllLayers, true},
      {"a hair outside the face", {1.5001f, 0, 0}, 1, kAllLayers, false},
      {"other layer only", {0, 0, 0}, 1, LayerBit(9), false},
      {"its own layer", {0, 0, 0}, 1, LayerBit(8), true},
      {"layer 9 box, mask 8 and 9", {10, 0, 0}, 0.5f, LayerBit(8) | LayerBit(9), true},
      {"turned box corner", {22, 0, 0}, 0.6f, kAllLayers, true},
      {"beyond the turned corner", {22, 0, 0}, 0.55f, kAllLayers, false},
      {"empty space", {5, 0, 0}, 1, kAllLayers, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.world().CheckSphere(c.center, c.radius, c.mask), c.expected);
  }
}

TEST_F(Spheres, OverlapSphereListsCollidersInCreationOrder) {
  // From x = 10 the nearest points of the outer boxes are 9.5 and about 8.59 away, both within 11.
  // Sorted by distance, "other" would come first, so the order checked below is that of SetUp.
  auto all = s.world().OverlapSphere({10, 0, 0}, 11);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->gameObject().name, "unit");
  EXPECT_EQ(all[1]->gameObject().name, "other");
  EXPECT_EQ(all[2]->gameObject().name, "turned");
  // The mask drops the two layer 8 boxes, although they are in reach.
  EXPECT_EQ(s.world().OverlapSphere({10, 0, 0}, 11, LayerBit(9)).size(), 1u);
}

}  // namespace
}  // namespace vorkan::engine
