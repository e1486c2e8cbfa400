// ScreenPointToRay against the renderer's own projection: a point along the ray through a
// pixel projects back onto that pixel, for perspective and orthographic cameras.
#include <gtest/gtest.h>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/physics/camera_ray.hpp"
#include "engine/render/camera.hpp"

namespace vorkan::engine {
namespace {

TEST(ScreenPointToRay, MatchesTheRenderersProjection) {
  ManualClock clock;
  Engine engine(clock);
  engine.RegisterScene(0, "s", [](Scene&) {});
  engine.LoadSceneNow(0);
  auto go = engine.activeScene().CreateGameObject("camera");
  go->transform().SetPosition({3, 60, -60});
  go->transform().SetRotation(Quaternion::Euler(50, 20, 0));
  auto cam = go->AddComponent<Camera>();
  const int w = 1600, h = 900;
  for (int variant = 0; variant < 3; ++variant) {
    const bool ortho = variant == 1, half = variant == 2;
    SCOPED_TRACE(ortho ? "orthographic" : (half ? "right half of the screen" : "perspective"));
    cam->orthographic = ortho;
    cam->orthographicSize = 40;
    cam->viewportPosition = {half ? 0.5f : 0.0f, 0};
    cam->viewportSize = {half ? 0.5f : 1.0f, 1};
    CameraRayParams p = CameraRayParamsFrom(cam->View(w, h));
    p.nearClipPlane = cam->nearClipPlane;
    p.viewportOrigin = {half ? 800.0f : 0.0f, 0};
    const float x0 = half ? 800.0f : 0.0f;
    for (Vector2 pixel :
         {Vector2{x0 + 400, 450}, Vector2{x0, 0}, Vector2{1600, 900}, Vector2{x0 + 123, 777}}) {
      const Ray r = ScreenPointToRay(p, pixel);
      const Vector3 back = cam->WorldToScreenPoint(r.GetPoint(75), w, h);
      EXPECT_NEAR(back.x, pixel.x, 0.05f);
      EXPECT_NEAR(back.y, pixel.y, 0.05f);
      EXPECT_GT(back.z, 0);  // in front of the camera
    }
  }
}

}  // namespace
}  // namespace vorkan::engine
