// The ray grid only skips Bullet's broad phase: every ray must get the answer it gets without
// the grid, on random scenes and on the rays that graze, touch or end exactly at a box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "physics_fixture.hpp"

namespace vorkan::engine {
namespace {

using testing_physics::PhysicsScene;

struct Rng {
  uint64_t s;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  float Uniform(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(Next() % 1000003) / 1000002.0f;
  }
  int Int(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

struct Ray {
  Vector3 origin, direction;
  float length;
  int32_t mask;
  QueryOptions options;
};

// The same ray with and without the grid, in the same frame (one sync for both).
void ExpectSameAnswer(PhysicsWorld& w, const Ray& r, const std::string& what) {
  RaycastHit with, without;
  w.SetRayGrid(true);
  const bool a = w.Raycast(r.origin, r.direction, r.length, r.mask, with, r.options);
  w.SetRayGrid(false);
  const bool b = w.Raycast(r.origin, r.direction, r.length, r.mask, without, r.options);
  w.SetRayGrid(true);
  ASSERT_EQ(a, b) << what;
  if (!a) return;
  EXPECT_EQ(with.collider.get(), without.collider.get()) << what;
  EXPECT_EQ(with.distance, without.distance) << what;
  EXPECT_EQ(with.normal, without.normal) << what;
}

// Rays aimed at a box: through its centre, grazing each face plane from just inside, on and
// just outside it, starting on a face, ending exactly at its nearest face or just short of it.
std::vector<Ray> RaysAt(const OrientedBox& b, Rng& rng) {
  std::vector<Ray> rays;
  const Vector3 axes[3] = {b.rotation * Vector3::right(), b.rotation * Vector3::up(),
                           b.rotation * Vector3::forward()};
  const float h[3] = {b.halfExtents.x, b.halfExtents.y, b.halfExtents.z};
  for (int i = 0; i < 3; ++i) {
    const Vector3 along = axes[(i + 1) % 3];
    for (float sign : {-1.0f, 1.0f}) {
      for (float off : {-1e-4f, 0.0f, 1e-4f}) {
        // In the face's plane (or a hair off it), parallel to the face, from outside the box.
        const Vector3 on = b.center + axes[i] * (sign * (h[i] + off));
        // Short rays, so that no other box decides the answer; and long ones.
        const float past = 2 * h[(i + 1) % 3] + 4.0f;
        const Vector3 from = on - along * (h[(i + 1) % 3] + 3.0f);
        rays.push_back({from, along, past, kAllLayers, {}});
        rays.push_back({from, along + axes[i] * 1e-6f, past, kAllLayers, {}});
        rays.push_back({from, along, kInfiniteDistance, kAllLayers, {}});
        rays.push_back({from, along - axes[i] * 1e-6f, 1e6f, kAllLayers, {}});
      }
      const Vector3 face = b.center + axes[i] * (sign * h[i]);
      rays.push_back({face, -axes[i] * sign, kInfiniteDistance, kAllLayers, {}});
      rays.push_back(
          {face, axes[i] * sign, 40, kAllLayers, {.hitTriggers = true, .hitInside = true}});
      const Vector3 from = face + axes[i] * (sign * 5.0f);
      rays.push_back({from, -axes[i] * sign, 5.0f, kAllLayers, {}});
      rays.push_back({from, -axes[i] * sign, std::nextafter(5.0f, 0.0f), kAllLayers, {}});
    }
  }
  const Vector3 from{rng.Uniform(-150, 150), rng.Uniform(-5, 30), rng.Uniform(-150, 150)};
  rays.push_back({from, b.center - from, kInfiniteDistance, kAllLayers, {}});
  rays.push_back({b.center, {0, 1, 0}, kInfiniteDistance, kAllLayers, {.hitInside = true}});
  return rays;
}

class RayGridScene : public ::testing::Test {
 protected:
  // About 200 boxes over 300 m: statics, triggers, falling bodies, children of bodies, some
  // coincident, some thin, a floor, some past the grid's extent; layers 0 to 3.
  void SetUp() override {
    s.world().SetGravity({0, -9.81f, 0});
    s.Box("floor", {0, -1, 0}, {400, 2, 400});
    for (int i = 0; i < 200; ++i) {
      const std::string name = "b" + std::to_string(i);
      const Vector3 pos{rng.Uniform(-150, 150), rng.Uniform(0, 25), rng.Uniform(-150, 150)};
      const Vector3 size{rng.Uniform(0.2f, 9), rng.Int(8) == 0 ? 1e-3f : rng.Uniform(0.2f, 4),
                         rng.Uniform(0.2f, 9)};
      const int layer = rng.Int(4);
      const int kind = rng.Int(6);
      Ref<BoxCollider> box;
      if (kind <= 1) {
        auto rb = s.Body(name, pos, size, /*kinematic=*/kind == 1, /*gravity=*/true, layer);
        if (rng.Int(3) == 0) {
          s.Box(name + "c", {0, rng.Uniform(-2, 2), 3}, {1, 1, 1}, layer, &rb->transform());
        }
        box = rb->gameObject().GetComponent<BoxCollider>();
        bodies.push_back(rb);
      } else {
        box = s.Box(name, pos, size, layer, nullptr, /*trigger=*/kind == 2);
      }
      if (rng.Int(2) == 0) {
        box->transform().SetRotation(
            Quaternion::Euler(rng.Uniform(0, 360), rng.Uniform(0, 360), rng.Uniform(0, 360)));
      }
      boxes.push_back(box);
      if (i % 25 == 0) {
        boxes.push_back(s.Box(name + "twin", pos, size, layer));  // coincident: ties by id
      }
    }
    boxes.push_back(s.Box("far", {5000, 0, 0}, {3, 3, 3}));
    boxes.push_back(s.Box("wide", {0, 40, 0}, {300, 1, 2}));
    s.world().SyncTransforms();
  }

  void CheckRays(const std::string& round) {
    int n = 0;
    for (const auto& box : boxes) {
      if (box->IsDestroyed()) continue;
      for (Ray r : RaysAt(box->ComputeWorldBox(), rng)) {
        const int32_t masks[] = {kAllLayers, kDefaultRaycastLayers, LayerBit(1) | LayerBit(2),
                                 LayerBit(3), LayerBit(9)};
        // Its own layer alone, or others too.
        r.mask = rng.Int(2) == 0 ? LayerBit(box->gameObject().layer) : masks[rng.Int(5)];
        if (rng.Int(4) == 0) r.options.hitTriggers = false;
        ExpectSameAnswer(s.world(), r, round + " ray " + std::to_string(n++));
      }
    }
    for (int i = 0; i < 2000; ++i) {
      Ray r{{rng.Uniform(-300, 300), rng.Uniform(-10, 50), rng.Uniform(-300, 300)},
            {rng.Uniform(-1, 1), rng.Uniform(-0.2f, 0.2f), rng.Uniform(-1, 1)},
            rng.Int(3) == 0 ? kInfiniteDistance : rng.Uniform(0, 200),
            rng.Int(2) == 0 ? kAllLayers : static_cast<int32_t>(rng.Next()),
            {.hitTriggers = rng.Int(2) == 0, .hitInside = rng.Int(2) == 0}};
      if (i % 7 == 0) r.direction = {0, rng.Int(2) == 0 ? -1.0f : 1.0f, 0};  // vertical
      if (i % 11 == 0) r.direction = {1, 0, 0};                              // axis-aligned
      ExpectSameAnswer(s.world(), r, round + " random ray " + std::to_string(i));
    }
  }

  Rng rng{0x9e3779b97f4a7c15ull};
  PhysicsScene s;
  std::vector<Ref<BoxCollider>> boxes;
  std::vector<Ref<Rigidbody>> bodies;
};

TEST_F(RayGridScene, EveryRayGetsTheBroadPhaseAnswer) {
  CheckRays("at rest");
  // Bodies fall and tumble; statics move, change layer, go inactive or away.
  for (int step = 0; step < 40; ++step) s.world().Step(0.02f);
  s.engine.Frame(0.001f);
  for (size_t i = 0; i < boxes.size(); i += 5) {
    GameObject& go = boxes[i]->gameObject();
    switch (i % 4) {
      case 0:
        go.transform().SetPosition(go.transform().position() + Vector3{7, 0.5f, -3});
        break;
      case 1:
        go.layer = (go.layer + 1) % 4;
        break;
      case 2:
        go.SetActive(false);
        break;
      default:
        s.scene().Destroy(go);
        break;
    }
  }
  s.engine.Frame(0.001f);  // destroys run at the end of the frame
  s.world().SyncTransforms();
  CheckRays("after moves");
}

// A layer changed after the frame's sync is seen by both paths alike (they read it live).
TEST_F(RayGridScene, ALayerChangedSinceTheSyncIsReadAlike) {
  RaycastHit hit;
  s.world().Raycast({0, 100, 0}, {0, -1, 0}, kInfiniteDistance, kAllLayers, hit);
  for (size_t i = 0; i < boxes.size(); i += 3) boxes[i]->gameObject().layer = 9;
  CheckRays("relayered");
}

}  // namespace
}  // namespace vorkan::engine

namespace vorkan::engine {
namespace {

// An army's rows (8 m apart, many astride the grid's 16 m cell edges, some twinned, one row
// flush with a cell edge) and the rays units cast over them, toward the enemy and back, along
// the rows, across, and at slants: the grid walks from the origin and stops past the nearest
// hit so far; every answer stays the one the broad phase gives.
TEST(RayGridArmy, RaysOverRowsOfUnitsGetTheBroadPhaseAnswer) {
  PhysicsScene s;
  s.Box("floor", {0, -1.5f, 0}, {2400, 1, 2400});
  std::vector<Vector3> at;
  for (int row = 0; row < 6; ++row) {
    for (int i = 0; i < 20; ++i) {
      const Vector3 p{static_cast<float>(i * 8 - 80), 0, static_cast<float>(row * 8 - 24)};
      s.Box("u" + std::to_string(row) + "_" + std::to_string(i), p, {2, 2, 4});
      if (i % 7 == 3) s.Box("twin" + std::to_string(row) + "_" + std::to_string(i), p, {2, 2, 4});
      at.push_back(p);
    }
  }
  // Faces exactly on the cell edges x = 32 and x = 48.
  s.Box("flush", {40, 0, 40}, {16, 2, 2});
  s.world().SyncTransforms();
  Rng rng{12345};
  int n = 0;
  for (const Vector3& p : at) {
    // Level with the units, and down to the ground among them or past them (the floor, too
    // wide for the cells, is a hit known before the walk starts).
    const Vector3 targets[] = {{p.x, 0, 500},
                               {p.x, 0, -500},
                               {500, 0, p.z},
                               {-500, 0, p.z},
                               {40, 0, 40},
                               {rng.Uniform(-300, 300), 0, 300},
                               {rng.Uniform(-90, 90), -1.2f, rng.Uniform(-30, 30)},
                               {-p.x, -1.2f, -p.z},
                               {p.x + rng.Uniform(-40, 40), -1.1f, p.z + rng.Uniform(-40, 40)}};
    for (const Vector3& t : targets) {
      for (float y : {0.0f, 1.0f, 1.01f}) {
        // From beside the unit (its own box left out by the mask, as units skip themselves)
        // and from inside it.
        const Vector3 from = p + Vector3{1.5f, y, 0};
        ExpectSameAnswer(s.world(), {from, t - p, kInfiniteDistance, kAllLayers, {}},
                         "army ray " + std::to_string(n++));
        ExpectSameAnswer(s.world(),
                         {p + Vector3{0, y, 0}, t - p, 1e6f, kAllLayers, {.hitInside = true}},
                         "army ray " + std::to_string(n++));
        ExpectSameAnswer(s.world(), {from, t - p, 12.0f, kAllLayers, {}},
                         "army ray " + std::to_string(n++));
      }
    }
  }
}

}  // namespace
}  // namespace vorkan::engine
