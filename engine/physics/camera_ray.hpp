#pragma once
// Rays from a camera through a screen point. The camera looks along its +z (left-handed world);
// pixels count from the lower-left corner of the camera's viewport. Plain functions.
#include "engine/core/math.hpp"

namespace vorkan::engine {

struct Ray {
  Vector3 origin;
  Vector3 direction;  // unit length
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

// What a screen ray needs from a camera: its world pose and projection.
struct CameraRayParams {
  Vector3 position;
  Quaternion rotation;
  float fieldOfView = 60;           // vertical, degrees
  float width = 800, height = 480;  // viewport, pixels
  bool orthographic = false;
  float orthographicSize = 5;  // half the view height, world units
  float nearClipPlane = 0.3f;  // rays start on the near plane, world units
  Vector2 viewportOrigin;      // screen pixels of the viewport's lower-left corner
};

// From any view struct with the same field names (the renderer's camera view, for one).
template <class View>
CameraRayParams CameraRayParamsFrom(const View& v) {
  CameraRayParams p;
  p.position = v.position;
  p.rotation = v.rotation;
  p.fieldOfView = static_cast<float>(v.fieldOfView);
  p.width = static_cast<float>(v.width);
  p.height = static_cast<float>(v.height);
  p.orthographic = v.orthographic;
  p.orthographicSize = static_cast<float>(v.orthographicSize);
  return p;
}

// The ray from the camera through `pixel` (x right, y up from the lower-left corner). The
// viewport's centre gives the camera's forward direction.
// Pixels are screen pixels; a viewport that does not start at the screen's corner says where
// it starts in viewportOrigin.
Ray ScreenPointToRay(const CameraRayParams& camera, Vector2 pixel);
// The same for Input::mousePosition() (z is ignored).
inline Ray ScreenPointToRay(const CameraRayParams& camera, Vector3 pixel) {
  return ScreenPointToRay(camera, Vector2{pixel.x, pixel.y});
}

}  // namespace vorkan::engine
