/*
 * Answers ray, point, sphere and box questions about oriented boxes by reducing them to interval
 * tests along single axes. Point, ray and sphere tests move their input into the box's own frame,
 * where the box is axis-aligned and centred on zero. The box against box test stays in world space
 * and projects both boxes onto candidate axes.
 */
#include "engine/physics/box_math.hpp"

#include <array>
#include <cmath>

namespace vorkan::engine {

namespace {

float Axis(Vector3 v, int i) {
  return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

Vector3 UnitAxis(int i, float s) {
  return i == 0 ? Vector3{s, 0, 0} : (i == 1 ? Vector3{0, s, 0} : Vector3{0, 0, s});
}

std::array<Vector3, 3> Axes(const OrientedBox& b) {
  return {b.rotation * Vector3::right(), b.rotation * Vector3::up(),
          b.rotation * Vector3::forward()};
}

}  // namespace

// Each world extent sums the half sizes weighted by the absolute components of the box's axes.
// Half sizes (1, 1, 1) turned 45 degrees about y give about 1.414 along x and z, and 1 along y.
void OrientedBox::Bounds(Vector3& min, Vector3& max) const {
  const auto ax = Axes(*this);
  Vector3 e;
  e.x = std::fabs(ax[0].x) * halfExtents.x + std::fabs(ax[1].x) * halfExtents.y +
        std::fabs(ax[2].x) * halfExtents.z;
  e.y = std::fabs(ax[0].y) * halfExtents.x + std::fabs(ax[1].y) * halfExtents.y +
        std::fabs(ax[2].y) * halfExtents.z;
  e.z = std::fabs(ax[0].z) * halfExtents.x + std::fabs(ax[1].z) * halfExtents.y +
        std::fabs(ax[2].z) * halfExtents.z;
  min = center - e;
  max = center + e;
}

bool OrientedBox::Contains(Vector3 point) const {
  const Vector3 l = Quaternion::Inverse(rotation) * (point - center);
  return std::fabs(l.x) <= halfExtents.x && std::fabs(l.y) <= halfExtents.y &&
         std::fabs(l.z) <= halfExtents.z;
}

// Intersects the ray's range with the box's slab on each local axis. With half sizes 1, origin z =
// -5 and direction +z, the z slab gives 4 and 6, so the ray enters at 4 with normal -z.
std::optional<RayBoxHit> RayBox(Vector3 origin, Vector3 direction, float max_distance,
                                const OrientedBox& box, bool hit_inside) {
  const Quaternion inv = Quaternion::Inverse(box.rotation);
  const Vector3 lo = inv * (origin - box.center);
  const Vector3 ld = inv * direction;
  float t_enter = -INFINITY;
  float t_exit = INFINITY;
  int enter_axis = -1;
  float enter_sign = 0;
  for (int i = 0; i < 3; ++i) {
    const float o = Axis(lo, i);
    const float d = Axis(ld, i);
    const float h = Axis(box.halfExtents, i);
    if (std::fabs(d) < 1e-12f) {
      if (o < -h || o > h) return std::nullopt;  // parallel to this slab and outside it
      continue;
    }
    float t1 = (-h - o) / d;
    float t2 = (h - o) / d;
    float sign = -1;  // entering through the -h face has the outward normal -axis
    if (t1 > t2) {
      std::swap(t1, t2);
      sign = 1;
    }
    // The strict comparison keeps the lower axis's normal when a ray enters exactly through an
    // edge or corner.
    if (t1 > t_enter) {
      t_enter = t1;
      enter_axis = i;
      enter_sign = sign;
    }
    t_exit = std::min(t_exit, t2);
    if (t_enter > t_exit) return std::nullopt;
  }
  if (t_exit < 0) return std::nullopt;  // the box lies behind the origin
  if (t_enter < 0 || enter_axis < 0) {
    // The origin is inside the box (or on a face, leaving it).
    if (!hit_inside) return std::nullopt;
    return RayBoxHit{0, -direction};
  }
  if (t_enter > max_distance) return std::nullopt;
  return RayBoxHit{t_enter, box.rotation * UnitAxis(enter_axis, enter_sign)};
}

bool SphereBox(Vector3 center, float radius, const OrientedBox& box) {
  const Vector3 l = Quaternion::Inverse(box.rotation) * (center - box.center);
  // Clamping finds the box's point nearest to the sphere's centre, or the centre itself when it
  // lies inside. std::clamp needs ordered bounds, so half extents must not be negative.
  const Vector3 c{std::clamp(l.x, -box.halfExtents.x, box.halfExtents.x),
                  std::clamp(l.y, -box.halfExtents.y, box.halfExtents.y),
                  std::clamp(l.z, -box.halfExtents.z, box.halfExtents.z)};
  return (l - c).sqrMagnitude() <= radius * radius;
}

// Boxes are disjoint exactly when one of 15 axes separates their projections: three face normals
// from each box and nine edge cross products.
bool BoxBox(const OrientedBox& a, const OrientedBox& b) {
  const auto aa = Axes(a);
  const auto ba = Axes(b);
  const Vector3 t = b.center - a.center;
  auto separated = [&](Vector3 axis) {
    const float len2 = axis.sqrMagnitude();
    if (len2 < 1e-10f) return false;  // parallel edges: covered by the face axes
    const float ra = a.halfExtents.x * std::fabs(Vector3::Dot(aa[0], axis)) +
                     a.halfExtents.y * std::fabs(Vector3::Dot(aa[1], axis)) +
                     a.halfExtents.z * std::fabs(Vector3::Dot(aa[2], axis));
    const float rb = b.halfExtents.x * std::fabs(Vector3::Dot(ba[0], axis)) +
                     b.halfExtents.y * std::fabs(Vector3::Dot(ba[1], axis)) +
                     b.halfExtents.z * std::fabs(Vector3::Dot(ba[2], axis));
    // The axis need not be normalised, because both sides grow with its length.
    return std::fabs(Vector3::Dot(t, axis)) > ra + rb;
  };
  for (int i = 0; i < 3; ++i) {
    if (separated(aa[i]) || separated(ba[i])) return false;
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (separated(Vector3::Cross(aa[i], ba[j]))) return false;
    }
  }
  return true;
}

}  // namespace vorkan::engine
