/*
 * Folds the events a backend reports into state the game can read for one frame. Held buttons,
 * keys and live touches carry over between frames, while edges, scroll and touch deltas last until
 * the next BeginFrame, which therefore has to run before the frame's events. The pointer and the
 * touch list feed each other: a left press adds a touch with id 0, and the first finger down moves
 * the pointer and holds button 0. Both share held_[0], so a press begun by one can be ended by the
 * other.
 */
#include "engine/input/input.hpp"

#include <algorithm>
#include <cctype>

#include "engine/core/log.hpp"

namespace vorkan::engine {

namespace {
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

const char* ToString(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began:
      return "began";
    case TouchPhase::Moved:
      return "moved";
    case TouchPhase::Stationary:
      return "stationary";
    case TouchPhase::Ended:
      return "ended";
    case TouchPhase::Canceled:
      return "canceled";
  }
  return "?";
}

void Input::BeginFrame(int64_t frame, double time) {
  frame_ = frame;
  time_ = time;
  down_.fill(false);
  up_.fill(false);
  scroll_ = {};
  keys_down_.clear();
  keys_up_.clear();
  // Touches that ended last frame are dropped before pending ends are promoted below; the other
  // order would erase a quick tap's Ended before the game could read it.
  touches_.erase(std::remove_if(touches_.begin(), touches_.end(),
                                [](const TouchState& t) {
                                  return t.touch.phase == TouchPhase::Ended ||
                                         t.touch.phase == TouchPhase::Canceled;
                                }),
                 touches_.end());
  for (TouchState& t : touches_) {
    t.frameStart = t.touch.position;
    t.touch.deltaPosition = {};
    t.touch.phase = t.endPending ? TouchPhase::Ended : TouchPhase::Stationary;
    t.endPending = false;
  }
}

Input::TouchState* Input::FindTouch(int finger_id) {
  for (TouchState& t : touches_) {
    // A touch waiting to end counts as gone, so a finger that comes down again in the same frame
    // gets a second entry under the same id.
    if (t.touch.fingerId == finger_id && t.touch.phase != TouchPhase::Ended &&
        t.touch.phase != TouchPhase::Canceled && !t.endPending) {
      return &t;
    }
  }
  return nullptr;
}

bool Input::AnyRealTouch() const {
  return std::any_of(touches_.begin(), touches_.end(), [](const TouchState& t) {
    return !t.fromMouse && t.touch.phase != TouchPhase::Ended &&
           t.touch.phase != TouchPhase::Canceled && !t.endPending;
  });
}

void Input::MoveTouch(TouchState& t, Vector2 pixel, bool stationary) {
  t.touch.position = pixel;
  // Measured from the start of the frame, so moves from x 100 to 110 and then to 120 in one frame
  // read as 20, not 10. Going back to 100 makes the delta zero, but a Moved phase already set
  // stays.
  t.touch.deltaPosition = pixel - t.frameStart;
  if (t.touch.phase == TouchPhase::Began) return;  // the first frame shows Began, wherever it is
  if (!stationary && t.touch.deltaPosition != Vector2{}) t.touch.phase = TouchPhase::Moved;
}

void Input::EndTouch(TouchState& t, TouchPhase phase) {
  if (t.touch.phase == TouchPhase::Began) {
    t.endPending = true;  // Began this frame, Ended the next
  } else {
    t.touch.phase = phase;
  }
}

void Input::OnPointerMove(Vector2 pixel) {
  pointer_ = pixel;
  for (TouchState& t : touches_) {
    if (t.fromMouse && !t.endPending) MoveTouch(t, pixel, false);
  }
}

void Input::OnMouseButton(int button, bool down) {
  if (!ValidButton(button)) {
    log::Warn("input: mouse button {} ignored (0..{})", button, kButtons - 1);
    return;
  }
  const auto b = static_cast<size_t>(button);
  if (down == held_[b]) return;  // a repeated edge changes nothing
  // A click within one frame leaves held_ false with both down_ and up_ true, so the game still
  // sees it.
  held_[b] = down;
  (down ? down_ : up_)[b] = true;
  if (button != 0) return;
  if (down) {
    // When the pointer finger has lifted but a second finger is still down, button 0 is free
    // again, yet the mouse press adds no touch of its own.
    if (AnyRealTouch() || FindTouch(0)) return;
    TouchState t;
    t.touch = {0, pointer_, {}, TouchPhase::Began};
    t.frameStart = pointer_;
    t.fromMouse = true;
    touches_.push_back(t);
  } else {
    for (TouchState& t : touches_) {
      if (t.fromMouse && !t.endPending && t.touch.phase != TouchPhase::Ended) {
        EndTouch(t, TouchPhase::Ended);
      }
    }
  }
}

void Input::OnTouch(int finger_id, TouchPhase phase, Vector2 pixel) {
  TouchState* t = FindTouch(finger_id);
  if (phase == TouchPhase::Began) {
    if (t) {
      log::Warn("input: touch {} began twice; taken as a move", finger_id);
      MoveTouch(*t, pixel, false);
    } else {
      // Asked before the new touch is stored, since that touch would count itself and no finger
      // would become the pointer.
      const bool first = !AnyRealTouch();
      // A real finger replaces the mouse's touch.
      for (TouchState& m : touches_) {
        if (m.fromMouse && m.touch.phase != TouchPhase::Ended) EndTouch(m, TouchPhase::Canceled);
      }
      TouchState n;
      n.touch = {finger_id, pixel, {}, TouchPhase::Began};
      n.frameStart = pixel;
      touches_.push_back(n);
      if (first) {
        pointer_finger_ = finger_id;
        pointer_ = pixel;
        // If the mouse already holds button 0, the finger joins that press without a second down
        // edge, and whichever lets go first releases it.
        if (!held_[0]) {
          held_[0] = true;
          down_[0] = true;
        }
      }
    }
    return;
  }
  if (!t) {
    log::Warn("input: touch {} {} without a beginning; ignored", finger_id, ToString(phase));
    return;
  }
  const bool is_pointer = finger_id == pointer_finger_;
  if (phase == TouchPhase::Moved || phase == TouchPhase::Stationary) {
    MoveTouch(*t, pixel, phase == TouchPhase::Stationary);
    if (is_pointer) pointer_ = pixel;
    return;
  }
  MoveTouch(*t, pixel, true);
  EndTouch(*t, phase);
  if (is_pointer) {
    pointer_ = pixel;
    // A finger still down does not take over as pointer; that waits for one that comes down while
    // no other finger is.
    pointer_finger_ = -1;
    if (held_[0]) {
      held_[0] = false;
      up_[0] = true;
    }
  }
}

void Input::OnScroll(Vector2 delta) {
  scroll_ += delta;
}

void Input::OnKey(std::string_view name, bool down) {
  std::string key = Lower(name);
  if (key.empty()) return;
  const bool held = keys_.count(key) > 0;
  if (down == held) return;
  if (down) {
    keys_.insert(key);
    keys_down_.insert(std::move(key));
  } else {
    keys_.erase(key);
    keys_up_.insert(std::move(key));
  }
}

bool Input::GetMouseButton(int b) const {
  return ValidButton(b) && held_[static_cast<size_t>(b)];
}
bool Input::GetMouseButtonDown(int b) const {
  return ValidButton(b) && down_[static_cast<size_t>(b)];
}
bool Input::GetMouseButtonUp(int b) const {
  return ValidButton(b) && up_[static_cast<size_t>(b)];
}

Touch Input::GetTouch(int index) const {
  if (index < 0 || index >= touchCount()) {
    log::Error("input: GetTouch({}) with {} touches", index, touchCount());
    // A default Touch reads as finger 0 at Began, so the result alone does not show that the index
    // was bad.
    return {};
  }
  return touches_[static_cast<size_t>(index)].touch;
}

bool Input::GetKey(std::string_view name) const {
  return keys_.count(Lower(name)) > 0;
}
bool Input::GetKeyDown(std::string_view name) const {
  return keys_down_.count(Lower(name)) > 0;
}
bool Input::GetKeyUp(std::string_view name) const {
  return keys_up_.count(Lower(name)) > 0;
}

// Clears held state without raising up edges or Ended phases, so presses simply vanish for the
// game; the pointer position, frame number and time stay.
void Input::Reset() {
  held_.fill(false);
  down_.fill(false);
  up_.fill(false);
  scroll_ = {};
  keys_.clear();
  keys_down_.clear();
  keys_up_.clear();
  touches_.clear();
  pointer_finger_ = -1;
}

}  // namespace vorkan::engine
