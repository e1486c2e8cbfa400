/*
 * Checks the world's box queries against three fixed boxes that no test steps or moves. The table
 * puts each question to both CheckBox and OverlapBox, which must agree on whether anything is
 * there. The last test looks at what OverlapBox returns: the order of the list and the effect of
 * the collider to ignore.
 */
#include <gtest/gtest.h>

#include "physics_fixture.hpp"

namespace vorkan::engine {
namespace {

using testing_physics::PhysicsScene;

// Takes half the edge length, while the fixture's Box takes full sizes: Cube(center, 0.5f) is as
// large as the unit box.
OrientedBox Cube(Vector3 center, float half, Quaternion rot = Quaternion::identity()) {
  return OrientedBox{center, rot, {half, half, half}};
}

// A unit box at the origin on layer 8, a trigger on layer 9 at x = 10, and a 2 m box on
// layer 8 at x = 20 turned 45 degrees about y (its corner reaches x = 20 + sqrt 2).
class Boxes : public ::testing::Test {
 protected:
  void SetUp() override {
    s.Box("unit", {0, 0, 0}, {1, 1, 1}, 8);
    s.Box("trigger", {10, 0, 0}, {1, 1, 1}, 9, nullptr, true);
    auto turned = s.Box("turned", {20, 0, 0}, {2, 2, 2}, 8);
    turned->transform().SetRotation(Quaternion::Euler(0, 45, 0));
    // The rotation was set on the transform after the box was made. With no step to carry it over,
    // the queries need this sync to see the turned pose.
    s.world().SyncTransforms();
  }
  PhysicsScene s;
};

TEST_F(Boxes, TableOfChecks) {
  struct Case {
    const char* name;
    OrientedBox box;
    int32_t mask;
    bool hitTriggers;
    bool expected;
  };
  // Touching counts as overlap: a 0.5 cube at x = 1 starts at 0.5, exactly on the unit box's face,
  // while at 1.001 a gap of 1 mm is enough to miss. The turned box reaches x = 21.414. A 0.6 cube
  // at 22 starts at 21.4 and just overlaps it, and at 22.1 it starts at 21.5 and misses. That pair
  // would fail if the rotation were ignored or its bounds were padded.
  const Case cases[] = {
      {"inside", Cube({0.1f, 0, 0}, 0.1f), kAllLayers, true, true},
      {"face against face", Cube({1, 0, 0}, 0.5f), kAllLayers, true, true},
      {"a hair apart", Cube({1.001f, 0, 0}, 0.5f), kAllLayers, true, false},
      {"other layer only", Cube({0, 0, 0}, 1), LayerBit(9), true, false},
      {"its own layer", Cube({0, 0, 0}, 1), LayerBit(8), true, true},
      {"trigger seen", Cube({10, 0, 0}, 0.1f), kAllLayers, true, true},
      {"trigger left out", Cube({10, 0, 0}, 0.1f), kAllLayers, false, false},
      {"turned box corner", Cube({22, 0, 0}, 0.6f), kAllLayers, true, true},
      {"beyond the turned corner", Cube({22.1f, 0, 0}, 0.6f), kAllLayers, true, false},
      {"turned query into the corner gap", Cube({1.6f, 0, 1.6f}, 0.5f, Quaternion::Euler(0, 45, 0)),
       kAllLayers, true, false},
      {"empty space", Cube({5, 0, 0}, 1), kAllLayers, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.world().CheckBox(c.box, c.mask, {.hitTriggers = c.hitTriggers}), c.expected);
    EXPECT_EQ(s.world().OverlapBox(c.box, c.mask, {.hitTriggers = c.hitTriggers}).empty(),
              !c.expected);
  }
}

TEST_F(Boxes, OverlapBoxListsCollidersInCreationOrderAndLeavesOutTheIgnoredOne) {
  // The query spans x = -1 to 21, which takes in all three boxes. The defaults include all layers
  // and triggers.
  auto all = s.world().OverlapBox(Cube({10, 0, 0}, 11));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->gameObject().name, "unit");
  EXPECT_EQ(all[1]->gameObject().name, "trigger");
  EXPECT_EQ(all[2]->gameObject().name, "turned");

  const BoxCollider* trigger = all[1].get();
  EXPECT_EQ(s.world().OverlapBox(Cube({10, 0, 0}, 11), kAllLayers, {}, trigger).size(), 2u);
  // The small cube reaches nothing but the trigger, so ignoring that one collider leaves no hit.
  EXPECT_FALSE(s.world().CheckBox(Cube({10, 0, 0}, 0.1f), kAllLayers, {}, trigger));
}

}  // namespace
}  // namespace vorkan::engine
