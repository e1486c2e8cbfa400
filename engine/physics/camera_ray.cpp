/*
 * Turns a pixel into a world ray by way of -1..1 viewport coordinates and a point in the camera's
 * frame.
 */
#include "engine/physics/camera_ray.hpp"

#include <algorithm>
#include <cmath>

namespace vorkan::engine {

Ray ScreenPointToRay(const CameraRayParams& c, Vector2 pixel) {
  // A floor of one pixel keeps the divisions below finite for an empty viewport.
  const float w = std::max(c.width, 1.0f);
  const float h = std::max(c.height, 1.0f);
  const float aspect = w / h;
  // -1 .. 1 across the viewport.
  const float nx = 2.0f * (pixel.x - c.viewportOrigin.x) / w - 1.0f;
  const float ny = 2.0f * (pixel.y - c.viewportOrigin.y) / h - 1.0f;
  Ray ray;
  if (c.orthographic) {
    const Vector3 local{nx * c.orthographicSize * aspect, ny * c.orthographicSize, c.nearClipPlane};
    ray.origin = c.position + c.rotation * local;
    ray.direction = (c.rotation * Vector3::forward()).normalized();
    return ray;
  }
  const float tan_half = std::tan(c.fieldOfView * 0.5f * kDeg2Rad);
  const Vector3 local{nx * tan_half * aspect, ny * tan_half, 1.0f};
  // local has z = 1, so scaling it by the near distance puts the origin on the near plane.
  ray.origin = c.position + c.rotation * (local * c.nearClipPlane);
  ray.direction = (c.rotation * local).normalized();
  return ray;
}

}  // namespace vorkan::engine
