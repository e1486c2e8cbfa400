#include "engine/input/gesture_logger.hpp"

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

void GestureLogger::Update() {
  const Input* input = engine().Service<Input>();
  if (!input) {
    if (!warned_) log::Warn("GestureLogger: no Input service; nothing to log");
    warned_ = true;
    return;
  }
  const int64_t frame = time().frameCount;
  const Vector3 p = input->mousePosition();
  for (int b = 0; b < Input::kButtons; ++b) {
    if (input->GetMouseButtonDown(b)) {
      log::Info("GestureLogger: frame {} button {} down at ({}, {})", frame, b, p.x, p.y);
    }
    if (input->GetMouseButtonUp(b)) {
      log::Info("GestureLogger: frame {} button {} up at ({}, {})", frame, b, p.x, p.y);
    }
  }
  std::map<int, TouchPhase> seen;
  for (int i = 0; i < input->touchCount(); ++i) {
    const Touch t = input->GetTouch(i);
    auto last = last_phase_.find(t.fingerId);
    const bool changed = last == last_phase_.end() || last->second != t.phase;
    if (changed || t.phase == TouchPhase::Moved) {
      log::Info("GestureLogger: frame {} touch {} {} at ({}, {}) delta ({}, {}) of {}", frame,
                t.fingerId, ToString(t.phase), t.position.x, t.position.y, t.deltaPosition.x,
                t.deltaPosition.y, input->touchCount());
    }
    seen[t.fingerId] = t.phase;
  }
  last_phase_ = std::move(seen);
  const Vector2 s = input->mouseScrollDelta();
  if (s != Vector2{}) log::Info("GestureLogger: frame {} scroll ({}, {})", frame, s.x, s.y);
  for (const std::string& k : input->keysDown()) {
    log::Info("GestureLogger: frame {} key {} down", frame, k);
  }
  for (const std::string& k : input->keysUp())
    log::Info("GestureLogger: frame {} key {} up", frame, k);
}

void RegisterInputComponents(ComponentRegistry& registry) {
  registry.Add<GestureLogger>("GestureLogger");
}

}  // namespace vorkan::engine
