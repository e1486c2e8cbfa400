/*
 * Turns each frame's input into log lines for buttons, pinches, taps, drags, touches, scroll and
 * keys. Update keeps only what spans frames: where button 0 went down, the pinch state and the
 * last phase of each finger. It handles the press before the touches and the release after them,
 * so a pinch can rule out a tap or drag.
 */
#include "engine/input/gesture_logger.hpp"

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

void GestureLogger::Update() {
  const Input* input = engine().Service<Input>();
  if (!input) {
    if (!warned_) log::Warn("GestureLogger: no Input service; nothing to log");
    // Set once and not cleared here, so a missing service does not log every frame.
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
  const Vector2 pointer{p.x, p.y};
  if (input->GetMouseButtonDown(0)) {
    down_at_ = pointer;
    pinched_ = false;
  }
  if (input->touchCount() >= 2) {
    const float d = Vector2::Distance(input->GetTouch(0).position, input->GetTouch(1).position);
    if (!pinching_) log::Info("GestureLogger: frame {} pinch began {} px apart", frame, d);
    // pinching_ ends with the second finger, but pinched_ lasts until the next press, so lifting
    // the remaining finger logs no tap or drag.
    pinching_ = pinched_ = true;
    pinch_distance_ = d;
  } else if (pinching_) {
    log::Info("GestureLogger: frame {} pinch ended {} px apart", frame, pinch_distance_);
    pinching_ = false;
  }
  if (input->GetMouseButtonUp(0) && !pinched_) {
    // Only the end points count: a pointer that wanders off and returns is still a tap.
    if (Vector2::Distance(down_at_, pointer) < kTapPixels) {
      log::Info("GestureLogger: frame {} tap at ({}, {})", frame, pointer.x, pointer.y);
    } else {
      log::Info("GestureLogger: frame {} drag from ({}, {}) to ({}, {})", frame, down_at_.x,
                down_at_.y, pointer.x, pointer.y);
    }
  }
  std::map<int, TouchPhase> seen;
  for (int i = 0; i < input->touchCount(); ++i) {
    const Touch t = input->GetTouch(i);
    auto last = last_phase_.find(t.fingerId);
    // Began, Moved, Moved gives three lines; a finger resting in any other phase gives one.
    const bool changed = last == last_phase_.end() || last->second != t.phase;
    if (changed || t.phase == TouchPhase::Moved) {
      log::Info("GestureLogger: frame {} touch {} {} at ({}, {}) delta ({}, {}) of {}", frame,
                t.fingerId, ToString(t.phase), t.position.x, t.position.y, t.deltaPosition.x,
                t.deltaPosition.y, input->touchCount());
    }
    seen[t.fingerId] = t.phase;
  }
  // Replacing the whole map drops lifted fingers, so a reused id counts as new.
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
