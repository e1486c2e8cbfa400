/*
 * Builds, blends and takes apart rotations held as quaternions, with angles in degrees outside and
 * radians inside. Inputs too short to give a direction fall back to the identity instead of
 * dividing by almost zero. LookRotation goes through a matrix, or through FromToRotation when it
 * has no usable up; RotateTowards measures with Angle, then steps with Slerp, which hands nearly
 * equal rotations to Lerp.
 */
#include "engine/core/math.hpp"

namespace vorkan::engine {

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
  const Vector3 n = axis.normalized();
  if (n.sqrMagnitude() < kEpsilon) return identity();
  // A quaternion holds half the angle: 90 degrees about y gives y = w = sin 45 = 0.707.
  const float half = degrees * kDeg2Rad * 0.5f;
  const float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float x_deg, float y_deg, float z_deg) {
  // With the usual product order z turns first, then x, then y; eulerAngles relies on the same
  // order.
  return AngleAxis(y_deg, Vector3::up()) * AngleAxis(x_deg, Vector3::right()) *
         AngleAxis(z_deg, Vector3::forward());
}

Quaternion Quaternion::normalized() const {
  const float m = std::sqrt(x * x + y * y + z * z + w * w);
  if (m < kEpsilon) return identity();
  return {x / m, y / m, z / m, w / m};
}

Quaternion Quaternion::Inverse(Quaternion q) {
  const float n = Dot(q, q);
  if (n < kEpsilon) return identity();
  // Dividing the conjugate by the squared length also inverts non-unit input: w = 2 gives n = 4
  // and w = 0.5.
  return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

namespace {
// Rotation matrix (columns r, u, f) to quaternion.
Quaternion FromBasis(Vector3 r, Vector3 u, Vector3 f) {
  const float m00 = r.x, m10 = r.y, m20 = r.z;
  const float m01 = u.x, m11 = u.y, m21 = u.z;
  const float m02 = f.x, m12 = f.y, m22 = f.z;
  const float trace = m00 + m11 + m22;
  Quaternion q;
  // Each branch divides by four times a component known to be large, so s is at least about 2 for
  // a true rotation. A half turn about y has trace -1 and m11 = 1, which gives s = 4, y = 1, w =
  // 0.
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.normalized();
}
}  // namespace

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  const Vector3 a = from.normalized(), b = to.normalized();
  if (a.sqrMagnitude() < kEpsilon || b.sqrMagnitude() < kEpsilon) return identity();
  const float d = Vector3::Dot(a, b);
  if (d > 1.0f - 1e-6f) return identity();
  // Opposite directions have no cross product to turn about, so any perpendicular axis serves; up
  // steps in when `a` lies along x.
  if (d < -1.0f + 1e-6f) {
    Vector3 axis = Vector3::Cross(Vector3::right(), a);
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), a);
    return AngleAxis(180.0f, axis);
  }
  const Vector3 c = Vector3::Cross(a, b);
  // The parts are in the ratio sin to 1 + cos, the tangent of the half angle: +x to +y gives (0,
  // 0, 1, 1), normalized to 90 degrees about z.
  return Quaternion{c.x, c.y, c.z, 1.0f + d}.normalized();
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  const Vector3 f = forward.normalized();
  if (f.sqrMagnitude() < kEpsilon) return identity();
  Vector3 r = Vector3::Cross(up, f);
  if (r.sqrMagnitude() < 1e-10f) {
    // Forward parallel to up: the shortest turn from +z still gives a sound orientation.
    return FromToRotation(Vector3::forward(), f);
  }
  r = r.normalized();
  const Vector3 u = Vector3::Cross(f, r);
  return FromBasis(r, u, f);
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  float d = Dot(a, b);
  // q and -q are the same rotation; flipping one makes the blend take the shorter way.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // Near d = 1 the sine below approaches zero, and a straight blend is almost exact.
  if (d > 0.9995f) return Lerp(a, b, t);
  const float theta = std::acos(std::clamp(d, -1.0f, 1.0f));
  const float s = std::sin(theta);
  const float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
  return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb,
                    a.w * wa + b.w * wb}
      .normalized();
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
  return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                    a.w + (b.w - a.w) * t}
      .normalized();
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  const float d = std::min(std::fabs(Dot(a.normalized(), b.normalized())), 1.0f);
  // One float step below 1 would already read as about 0.04 degrees, so such rounding counts as no
  // turn.
  return d > 1.0f - 1e-7f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float max_degrees) {
  const float angle = Angle(from, to);
  if (angle < 1e-4f) return to;
  // A limit of 30 on a 90 degree turn gives t = 1/3; Slerp clamps a negative limit to no turn.
  return Slerp(from, to, std::min(1.0f, max_degrees / angle));
}

Vector3 Quaternion::eulerAngles() const {
  const Quaternion q = normalized();
  const float m02 = 2 * (q.x * q.z + q.w * q.y);
  const float m22 = 1 - 2 * (q.x * q.x + q.y * q.y);
  const float m12 = 2 * (q.y * q.z - q.w * q.x);
  const float m10 = 2 * (q.x * q.y + q.w * q.z);
  const float m11 = 1 - 2 * (q.x * q.x + q.z * q.z);
  const float m00 = 1 - 2 * (q.y * q.y + q.z * q.z);
  const float m20 = 2 * (q.x * q.z - q.w * q.y);
  float ex, ey, ez;
  if (std::fabs(m12) < 0.99999f) {
    // asin keeps x within 90 degrees of level, so Euler(100, 0, 0) reads back as (80, 180, 180),
    // the same rotation.
    ex = std::asin(-m12);
    ey = std::atan2(m02, m22);
    ez = std::atan2(m10, m11);
  } else {
    // Looking straight up or down: y and z turn about the same axis; keep it all in y.
    ex = m12 < 0 ? std::numbers::pi_v<float> / 2 : -std::numbers::pi_v<float> / 2;
    // Euler(90, 30, 10) reads back as y = 20, z = 0.
    ey = std::atan2(-m20, m00);
    ez = 0;
  }
  auto wrap = [](float rad) {
    float d = mathf::Repeat360(rad * kRad2Deg);
    // Values a hair below 360 from rounding read back as 0, as a scene author expects.
    if (d > 360.0f - 1e-4f) d = 0.0f;
    return d;
  };
  return {wrap(ex), wrap(ey), wrap(ez)};
}

}  // namespace vorkan::engine
