/*
 * Checks the rays built from camera settings against answers worked out by hand, with no engine,
 * scene or renderer running. The first three tests fill a parameter struct, ask for the ray
 * through a pixel and compare its direction or origin; the last covers only the copying of fields
 * from a view. Pixels count from the lower-left corner, so a larger y looks further up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/camera_ray.hpp"

namespace vorkan::engine {
namespace {

void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(ScreenPointToRay, PerspectiveRaysFollowTheFieldOfView) {
  CameraRayParams cam;
  cam.position = {1, 2, 3};
  // Half of 90 degrees has tangent 1 and the viewport is square, so at depth 1 the view reaches 1
  // unit each way: pixel 0 maps to -1, 100 to 0 and 200 to 1.
  cam.fieldOfView = 90;
  cam.width = cam.height = 200;
  cam.nearClipPlane = 0.5f;
  struct Case {
    Vector2 pixel;
    Vector3 direction;
  } cases[] = {
      {{100, 100}, {0, 0, 1}},                      // centre: forward
      {{0, 0}, Vector3{-1, -1, 1}.normalized()},    // lower-left corner
      {{200, 200}, Vector3{1, 1, 1}.normalized()},  // upper-right corner
      {{200, 100}, Vector3{1, 0, 1}.normalized()},  // right edge
  };
  for (const auto& c : cases) {
    const Ray r = ScreenPointToRay(cam, c.pixel);
    ExpectNear(r.direction, c.direction);
    // The ray starts on the near plane.
    EXPECT_NEAR(Vector3::Dot(r.origin - cam.position, Vector3::forward()), 0.5f, 1e-5f);
  }
}

TEST(ScreenPointToRay, WideViewportAndATurnedCamera) {
  CameraRayParams cam;
  cam.fieldOfView = 90;
  cam.width = 400;
  cam.height = 200;
  cam.rotation = Quaternion::Euler(90, 0, 0);  // looking straight down
  ExpectNear(ScreenPointToRay(cam, {200, 100}).direction, {0, -1, 0});
  // Right edge of a 2:1 viewport: twice the vertical half-angle's tangent to the right.
  ExpectNear(ScreenPointToRay(cam, {400, 100}).direction, Vector3{2, -1, 0}.normalized());
}

TEST(ScreenPointToRay, OrthographicRaysAreParallel) {
  CameraRayParams cam;
  cam.orthographic = true;
  // Half the view's height in world units. The 200 by 100 viewport doubles it sideways, so the
  // lower-right pixel (200, 0) starts at x = 20, y = -10.
  cam.orthographicSize = 10;
  cam.width = 200;
  cam.height = 100;
  cam.nearClipPlane = 0;
  const Ray r = ScreenPointToRay(cam, {200, 0});
  ExpectNear(r.direction, {0, 0, 1});
  ExpectNear(r.origin, {20, -10, 0});
}

TEST(ScreenPointToRay, TakesAnyViewWithTheSameFields) {
  // Shares no base with the engine's camera types: the conversion relies on the field names alone.
  struct View {
    Vector3 position{0, 5, 0};
    Quaternion rotation;
    float fieldOfView = 60;
    int width = 800, height = 480;
    bool orthographic = false;
    float orthographicSize = 5;
  } view;
  const CameraRayParams p = CameraRayParamsFrom(view);
  EXPECT_EQ(p.width, 800);
  EXPECT_EQ(p.position, Vector3(0, 5, 0));
}

}  // namespace
}  // namespace vorkan::engine
