/*
 * Turns a camera's normalised viewport into pixels, and builds both the screen-ray values and the
 * world-to-screen projection on that rectangle. Nothing is cached, so each call sees the current
 * fields and transform. Main picks a camera by searching the live objects of both scenes on every
 * call.
 */
#include "engine/render/camera.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/render/render_math.hpp"

namespace vorkan::engine {

void Camera::ViewportPixels(int screen_w, int screen_h, int& x, int& y, int& w, int& h) const {
  x = static_cast<int>(std::lround(viewportPosition.x * static_cast<float>(screen_w)));
  y = static_cast<int>(std::lround(viewportPosition.y * static_cast<float>(screen_h)));
  // At least one pixel, so the aspect ratio vw / vh in WorldToScreenPoint cannot divide by zero.
  w = std::max(1, static_cast<int>(std::lround(viewportSize.x * static_cast<float>(screen_w))));
  h = std::max(1, static_cast<int>(std::lround(viewportSize.y * static_cast<float>(screen_h))));
}

CameraView Camera::View(int screen_w, int screen_h) const {
  int x, y, w, h;
  ViewportPixels(screen_w, screen_h, x, y, w, h);
  return {transform().position(), transform().rotation(), fieldOfView, w, h,
          orthographic,           orthographicSize};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world, int screen_w, int screen_h) const {
  int vx, vy, vw, vh;
  ViewportPixels(screen_w, screen_h, vx, vy, vw, vh);
  const glm::mat4 view = ViewMatrix(transform().position(), transform().rotation());
  const glm::mat4 proj = ProjectionMatrix(*this, static_cast<float>(vw) / static_cast<float>(vh));
  const glm::vec4 eye = view * glm::vec4(ToGlm(world), 1);
  glm::vec4 clip = proj * eye;
  // In perspective, w nears 0 for a point level with the camera; this keeps the division finite.
  if (std::fabs(clip.w) < 1e-6f) clip.w = 1e-6f;
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  // Maps -1..1 onto the viewport: with vx 0 and vw 800, ndc.x 0.5 gives 0.75 * 800 = 600. Eye
  // space looks along -z, hence the negated depth.
  return {static_cast<float>(vx) + (ndc.x * 0.5f + 0.5f) * static_cast<float>(vw),
          static_cast<float>(vy) + (ndc.y * 0.5f + 0.5f) * static_cast<float>(vh), -eye.z};
}

Camera* Camera::Main(Engine& engine) {
  Camera* first = nullptr;
  for (Scene* s : {&engine.activeScene(), &engine.persistentScene()}) {
    for (const auto& o : s->objects()) {
      if (o->IsDestroyed() || !o->activeInHierarchy()) continue;
      auto c = o->GetComponent<Camera>();
      if (!c || !c->enabled) continue;
      if (o->CompareTag("MainCamera")) return c.get();
      // Only remembered while the search goes on, so a tagged camera in the persistent scene beats
      // an untagged one in the active scene.
      if (!first) first = c.get();
    }
  }
  return first;
}

void ReadField(const nlohmann::json& j, Camera::Clear& v) {
  if (!j.is_string()) throw std::invalid_argument("expected \"color\", \"depth\" or \"none\"");
  const auto s = j.get<std::string>();
  if (s == "color")
    v = Camera::Clear::Color;
  else if (s == "depth")
    v = Camera::Clear::Depth;
  else if (s == "none")
    v = Camera::Clear::None;
  else
    throw std::invalid_argument("expected \"color\", \"depth\" or \"none\"");
}

}  // namespace vorkan::engine
