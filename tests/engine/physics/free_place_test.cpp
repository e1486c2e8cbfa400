#include <gtest/gtest.h>

#include "engine/core/random.hpp"
#include "game/state/z.hpp"
#include "physics_fixture.hpp"

namespace vorkan {
namespace {

using engine::testing_physics::PhysicsScene;

Vector3 Draw() {
  const int x = engine::Random::Range(-100, 100);
  const int z = engine::Random::Range(-100, 100);
  return {static_cast<float>(x), 10, static_cast<float>(z)};
}

class FreePlace : public ::testing::Test {
 protected:
  void SetUp() override {
    Z::ResetForTests();
    Z::layerMask = 768;  // as Init sets it: layers 8 and 9
  }
  void TearDown() override { Z::ResetForTests(); }
  PhysicsScene s;
};

TEST_F(FreePlace, NothingOnTheOccupiedLayersGivesTheFirstDraw) {
  // Covered, but on a layer the search does not look at, and covered far above the segment.
  s.Box("ground", {0, 50, 0}, {300, 100, 300}, 0);
  s.Box("sky", {0, 200, 0}, {300, 10, 300}, 8);
  engine::Random::InitState(7);
  const Vector3 first = Draw();
  engine::Random::InitState(7);
  EXPECT_EQ(Z::GetFreePlace(s.world()), first);
}

TEST_F(FreePlace, EveryDrawCoveredReturnsTheHundredth) {
  for (int layer : {8, 9}) {
    SCOPED_TRACE(layer);
    PhysicsScene scene;
    // One roof over the whole field on the segment, one block that spans height 10 itself.
    scene.Box("roof", {0, 50, 0}, {300, 2, 300}, layer);
    scene.Box("block", {0, 10, 0}, {300, 4, 300}, layer == 8 ? 9 : 8);
    engine::Random::InitState(11);
    Vector3 hundredth;
    for (int i = 0; i < 100; ++i) hundredth = Draw();
    const Vector3 after = Draw();
    engine::Random::InitState(11);
    EXPECT_EQ(Z::GetFreePlace(scene.world()), hundredth);
    EXPECT_EQ(Draw(), after);  // exactly 200 numbers were drawn
    EXPECT_TRUE(Z::hit.gameObject);
  }
}

TEST_F(FreePlace, ABlockSpanningTheStartHeightTakesThePlace) {
  s.Box("block", {0, 10, 0}, {300, 4, 300}, 9);
  engine::Random::InitState(3);
  Vector3 hundredth;
  for (int i = 0; i < 100; ++i) hundredth = Draw();
  engine::Random::InitState(3);
  EXPECT_EQ(Z::GetFreePlace(s.world()), hundredth);
}

}  // namespace
}  // namespace vorkan
