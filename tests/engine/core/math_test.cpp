/*
 * Pins down the conventions of the vector and quaternion types: left-handed turns, Euler order,
 * look rotations, angle read-back and interpolation. The tests share no state; they build
 * rotations from literal degrees or directions, then compare a rotated vector, the Euler angles
 * read back, or the angle between two rotations. Tolerances absorb float rounding, and are wider
 * where a result passes through more trigonometry.
 */
#include <gtest/gtest.h>

#include "engine/core/math.hpp"

namespace vorkan::engine {
namespace {

void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(MathConventions, PositiveTurnsFollowTheLeftHandedRule) {
  // +y takes +z toward +x; +x takes +z toward -y; +z takes +x toward +y.
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::forward(), Vector3::right());
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::forward(), Vector3::down());
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::right(), Vector3::up());
}

TEST(MathConventions, EulerAppliesZThenXThenY) {
  const Quaternion e = Quaternion::Euler(30, 40, 50);
  // A product applies its rightmost factor first, so this turns 50 about z, then 30 about x, then
  // 40 about y, though Euler takes its arguments as x, y, z.
  const Quaternion manual = Quaternion::AngleAxis(40, Vector3::up()) *
                            Quaternion::AngleAxis(30, Vector3::right()) *
                            Quaternion::AngleAxis(50, Vector3::forward());
  // q and -q are the same rotation, so a dot product of -1 counts as a match too.
  EXPECT_NEAR(std::fabs(Quaternion::Dot(e, manual)), 1.0f, 1e-6f);
}

struct LookCase {
  Vector3 forward;
  Vector3 euler;  // expected read-back
};

TEST(MathConventions, LookRotationOfTheSixAxes) {
  const LookCase cases[] = {
      {{0, 0, 1}, {0, 0, 0}},    {{0, 0, -1}, {0, 180, 0}}, {{1, 0, 0}, {0, 90, 0}},
      {{-1, 0, 0}, {0, 270, 0}}, {{0, 1, 0}, {270, 0, 0}},  {{0, -1, 0}, {90, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "forward " << c.forward.x << "," << c.forward.y << "," << c.forward.z);
    const Quaternion q = Quaternion::LookRotation(c.forward);
    ExpectNear(q * Vector3::forward(), c.forward);
    const Vector3 e = q.eulerAngles();
    // Compared without wrapping: looking up must read back as 270, and -90 would fail.
    ExpectNear(e, c.euler, 1e-2f);
    if (c.forward.y == 0) ExpectNear(q * Vector3::up(), Vector3::up());  // stays upright
  }
}

TEST(MathConventions, EulerRoundTripsStayInZeroTo360) {
  const Vector3 cases[] = {{0, 0, 0},      {10, 20, 30},   {0, 359.9f, 0}, {0, 0.05f, 0},
                           {359.5f, 0, 0}, {45, 300, 350}, {0, -10, 0},    {80, 190, 10},
                           {0, 360, 0},    {-0.01f, 0, 0}};
  for (const Vector3& in : cases) {
    SCOPED_TRACE(testing::Message() << in.x << "," << in.y << "," << in.z);
    const Vector3 out = Quaternion::Euler(in).eulerAngles();
    for (float a : {out.x, out.y, out.z}) {
      EXPECT_GE(a, 0.0f);
      // In float a tiny negative angle plus 360 can round to 360 itself, which this strict bound
      // rejects.
      EXPECT_LT(a, 360.0f);
    }
    // Differences wrap around the circle, so an input of -10 matches 350 and 360 matches 0.
    auto same = [](float a, float b) { return std::fabs(mathf::DeltaAngle(a, b)) < 1e-2f; };
    EXPECT_TRUE(same(out.x, in.x) && same(out.y, in.y) && same(out.z, in.z))
        << out.x << "," << out.y << "," << out.z;
  }
}

TEST(MathConventions, SlerpEndsAndMiddle) {
  const Quaternion a = Quaternion::Euler(0, 0, 0), b = Quaternion::Euler(0, 90, 0);
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(a, b, 0), a), 0, 1e-3f);
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(a, b, 1), b), 0, 1e-3f);
  EXPECT_NEAR(Quaternion::Slerp(a, b, 0.5f).eulerAngles().y, 45, 1e-3f);
  // The midpoint of the chord points the same way as the midpoint of the arc, so Lerp gives 45
  // here as well.
  EXPECT_NEAR(Quaternion::Lerp(a, b, 0.5f).eulerAngles().y, 45, 1e-3f);
  EXPECT_NEAR(Quaternion::Slerp(a, b, 2.0f).eulerAngles().y, 90, 1e-3f);  // t is clamped
  // The shorter arc: 350 to 10 passes through 0, not 180.
  const Quaternion m =
      Quaternion::Slerp(Quaternion::Euler(0, 350, 0), Quaternion::Euler(0, 10, 0), 0.5f);
  EXPECT_NEAR(Quaternion::Angle(m, Quaternion::identity()), 0, 1e-2f);
}

TEST(MathConventions, RotateTowardsAndAngle) {
  const Quaternion a = Quaternion::identity(), b = Quaternion::Euler(0, 90, 0);
  EXPECT_NEAR(Quaternion::Angle(a, b), 90, 1e-3f);
  EXPECT_NEAR(Quaternion::RotateTowards(a, b, 30).eulerAngles().y, 30, 1e-3f);
  // A step larger than the 90 degrees left stops at the target.
  EXPECT_NEAR(Quaternion::Angle(Quaternion::RotateTowards(a, b, 500), b), 0, 1e-3f);
  EXPECT_NEAR(Vector3::Angle(Vector3::forward(), Vector3::right()), 90, 1e-4f);
  // A zero vector has no direction; the result is exactly 0, not NaN.
  EXPECT_EQ(Vector3::Angle(Vector3::zero(), Vector3::right()), 0);
}

}  // namespace
}  // namespace vorkan::engine
