#pragma once
// Exact geometry of oriented boxes for the physics queries (ray, sphere, box overlap). Bullet
// gives the broad phase; these decide the hits, so a face touched exactly counts and no
// collision margin blurs the answer. Plain functions, any thread.
#include <optional>

#include "engine/core/math.hpp"

namespace vorkan::engine {

// A box in world space: centre, orientation and half sizes along its own axes (metres).
struct OrientedBox {
  Vector3 center;
  Quaternion rotation;
  Vector3 halfExtents;

  // The world-space axis-aligned bounds of the box.
  void Bounds(Vector3& min, Vector3& max) const;
  bool Contains(Vector3 point) const;
};

// Where a ray enters a box: distance along the unit `direction` and the outward normal of the
// face it enters through.
struct RayBoxHit {
  float distance = 0;
  Vector3 normal;
};

// The entry of the ray origin + t * direction (direction of unit length), 0 <= t <= max_distance.
// A ray whose origin lies inside the box has no entry: it yields nothing unless hit_inside,
// then distance 0 with the normal opposite to the ray. An origin on a face going inward enters
// at distance 0.
std::optional<RayBoxHit> RayBox(Vector3 origin, Vector3 direction, float max_distance,
                                const OrientedBox& box, bool hit_inside = false);

// True when the sphere and the box share at least one point (touching counts).
bool SphereBox(Vector3 center, float radius, const OrientedBox& box);

// True when the two boxes share at least one point (separating-axis test; touching counts).
bool BoxBox(const OrientedBox& a, const OrientedBox& b);

}  // namespace vorkan::engine
