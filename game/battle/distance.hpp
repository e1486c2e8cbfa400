#pragma once
// The two distances of the battle rules, written once so that every pass (plain and indexed)
// computes bit-identical values and so takes identical decisions.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/math.hpp"

namespace vorkan {

// Square of the ground-plane distance; PlaneDistance is exactly its square root.
inline float PlaneDistanceSq(engine::Vector3 a, engine::Vector3 b) {
  const float dx = a.x - b.x;
  const float dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// Ground-plane distance: heights ignored. Same arithmetic as Z::DistanceXZ.
inline float PlaneDistance(engine::Vector3 a, engine::Vector3 b) {
  return std::sqrt(PlaneDistanceSq(a, b));
}

// Full three-dimensional distance (projectile hit tests).
inline float SpaceDistance(engine::Vector3 a, engine::Vector3 b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A range (an integer) as the float it is compared with.
inline float RangeF(int r) {
  return static_cast<float>(r);
}
// 1.5 times a range: the give-up distance of target search, the flight limit of projectiles.
inline float GiveUpRangeF(int r) {
  return static_cast<float>(r) * 1.5f;
}

// An engaged unit keeps a target until it is farther than its shots fly: a projectile is spent
// beyond 1.5 times its shooter's fire distance in space, not on the ground plane. A drone
// 20 up keeping a ground target at 1.5 times its fire distance on the plane would fire, never
// hit, and never move again.
inline bool BeyondShotReach(engine::Vector3 shooter, engine::Vector3 target, int fireDistance) {
  return SpaceDistance(shooter, target) > GiveUpRangeF(fireDistance);
}

// Searches for the nearest candidate start from this distance: none at or beyond it counts.
inline constexpr float kNoCandidateDistance = 999999.0f;
// Team-1 units close in on enemies nearer than this, even beyond their fire distance.
inline constexpr float kCloseInDistance = 70.0f;
// A projectile hits what is nearer than this (three-dimensional distance).
inline constexpr float kHitDistance = 4.0f;

// Between two tests a projectile may fly further than its hit diameter (long frames, a fast
// game speed): the flight since the last test is swept in steps of at most kSweepStep, so a
// shot cannot pass through its target unseen. A flight of one step or less (a 100 units/s
// shot between 60 Hz frames) is tested at its end alone, as a single point.
inline constexpr float kSweepStep = 2.0f;
inline constexpr int kMaxSweepPoints = 64;  // a longer flight is swept in longer steps
using SweepPoints = std::array<engine::Vector3, kMaxSweepPoints>;

// Where a projectile fired at `init` and now at `now` is to be tested up to: `now`, or, once it
// has flown beyond `range`, the point of its flight where it reached that range. A shot that
// passes its target and its range between two tests (a long frame) is spent, but what it flew
// through before counts.
inline engine::Vector3 FlightEnd(engine::Vector3 init, engine::Vector3 now, float flown,
                                 float range) {
  if (!(flown > range)) return now;
  const float t = range / flown;
  return {init.x + (now.x - init.x) * t, init.y + (now.y - init.y) * t,
          init.z + (now.z - init.z) * t};
}

// The points of a flight from `from` (already tested) to `to`, earliest first and ending
// exactly at `to`; returns their count, at least 1.
inline int Sweep(engine::Vector3 from, engine::Vector3 to, SweepPoints& out) {
  const float length = SpaceDistance(from, to);
  const int n = std::clamp(static_cast<int>(std::ceil(length / kSweepStep)), 1, kMaxSweepPoints);
  for (int i = 1; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    out[static_cast<size_t>(i - 1)] = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                                       from.z + (to.z - from.z) * t};
  }
  out[static_cast<size_t>(n - 1)] = to;
  return n;
}

}  // namespace vorkan
