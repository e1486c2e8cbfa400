#pragma once
// The perspective (or orthographic) camera component. Its object's position and rotation give
// the view (left-handed: it looks along its +z); the renderer alone converts to OpenGL's
// right-handed clip space. Cameras draw in ascending `depth`; each clears its viewport as
// `clearFlags` says. Screen points are pixels from the lower-left corner of the window.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/render/color.hpp"

namespace vorkan::engine {

class Engine;

// Plain values a screen-to-world ray needs (physics builds ScreenPointToRay from them).
struct CameraView {
  Vector3 position;
  Quaternion rotation;
  float fieldOfView = 60;         // vertical, degrees
  int width = 800, height = 480;  // pixels of the camera's viewport
  bool orthographic = false;
  float orthographicSize = 5;  // half the view height, world units
  float nearClipPlane = 0.3f;
};

class Camera final : public ComponentOf<Camera> {
 public:
  enum class Clear { Color, Depth, None };

  float fieldOfView = 60;      // vertical, degrees
  float nearClipPlane = 0.3f;  // world units
  float farClipPlane = 2000;
  bool orthographic = false;
  float orthographicSize = 5;
  Color backgroundColor{0.28f, 0.38f, 0.5f, 1};
  Clear clearFlags = Clear::Color;
  Vector2 viewportPosition{0, 0};  // normalised (0..1) lower-left corner
  Vector2 viewportSize{1, 1};      // normalised size
  int depth = 0;
  int cullingMask = -1;  // layers drawn (bit per layer)

  // Viewport in pixels for a screen of `screen_w` x `screen_h`.
  void ViewportPixels(int screen_w, int screen_h, int& x, int& y, int& w, int& h) const;
  // Pose and projection for screen rays (physics: CameraRayParamsFrom(camera.View(w, h))).
  CameraView View(int screen_w, int screen_h) const;
  // Pixel position (lower-left origin) of a world point; z is the distance along the view axis
  // (negative behind the camera).
  Vector3 WorldToScreenPoint(Vector3 world, int screen_w, int screen_h) const;

  // The camera tagged "MainCamera" in the active scene (then persistent), else the first
  // enabled camera; nullptr when none.
  static Camera* Main(Engine& engine);
};

// Content reads clearFlags as "color", "depth" or "none".
void ReadField(const nlohmann::json& j, Camera::Clear& v);

}  // namespace vorkan::engine
