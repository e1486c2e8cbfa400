/*
 * Runs one crowded physics scene twice in the same process and compares a hash of the final body
 * states, so a result that depends on state left over from the first run shows as a mismatch.
 * Equality between machines or builds is not covered.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "physics_fixture.hpp"

namespace vorkan::engine {
namespace {

using testing_physics::PhysicsScene;

// FNV-1a over the bytes of every body's pose and velocity.
uint64_t RunAndHash() {
  PhysicsScene s;
  s.world().SetGravity({0, -30, 0});
  s.Box("floor", {0, -1, 0}, {200, 2, 200});
  std::vector<Ref<Rigidbody>> bodies;
  for (int i = 0; i < 60; ++i) {
    // Remainders scatter the boxes without a random source, the same way in both runs: i = 1 gives
    // 37 % 11 - 5 = -1 here and 53 % 13 - 6 = -5 for z, before the 0.7 scale.
    const float x = static_cast<float>((i * 37) % 11) - 5.0f;
    const float z = static_cast<float>((i * 53) % 13) - 6.0f;
    auto rb = s.Body("b" + std::to_string(i), {x * 0.7f, 2.0f + i * 0.9f, z * 0.7f},
                     {1, 0.8f, 1.3f}, false);
    rb->transform().SetRotation(Quaternion::Euler(i * 7.0f, i * 13.0f, i * 3.0f));
    rb->SetAngularVelocity({0.1f * (i % 5), 0.2f, 0});
    bodies.push_back(rb);
  }
  auto pusher = s.Body("pusher", {-20, 1, 0}, {2, 2, 2}, /*kinematic=*/true, false);
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  // The pusher travels from x = -20 to 19.96, straight through the middle where the boxes come
  // down.
  for (int step = 0; step < 1000; ++step) {
    pusher->MovePosition({-20 + step * 0.04f, 1, 0});
    s.world().Step(Time::kFixedDeltaTime);
  }
  for (const auto& rb : bodies) {
    const Vector3 p = rb->transform().position();
    const Quaternion q = rb->transform().rotation();
    const Vector3 v = rb->velocity();
    // Raw bytes leave no tolerance: a change in the last bit, or -0 in place of 0, gives another
    // hash.
    mix(&p, sizeof p);
    mix(&q, sizeof q);
    mix(&v, sizeof v);
  }
  return h;
}

TEST(Determinism, TheSameSceneSteppedTwiceEndsBitIdentical) {
  const uint64_t first = RunAndHash();
  const uint64_t second = RunAndHash();
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace vorkan::engine
