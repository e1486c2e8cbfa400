/*
 * Translates SDL events into Input calls, converting coordinates, button numbers and finger ids on
 * the way. The window size feeds the conversions, and the finger map lives from a finger's down
 * event to its up event or a loss of focus. Window events also update this state but are reported
 * as not taken.
 */
#include "engine/input/sdl_input.hpp"

#include <SDL.h>

#include <algorithm>
#include <string>

namespace vorkan::engine {

namespace {
// SDL numbers the middle button 2 and the right one 3, while Input has right as 1 and middle as 2,
// so a plain subtraction would swap them.
int ButtonIndex(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    case SDL_BUTTON_X1:
      return 3;
    case SDL_BUTTON_X2:
      return 4;
    default:
      return -1;
  }
}
}  // namespace

// Sizes are kept at 1 or more; with a height of 0 the flip would put row 0 at -1.
SdlInput::SdlInput(Input& input, int window_width, int window_height)
    : input_(&input), width_(std::max(window_width, 1)), height_(std::max(window_height, 1)) {}

void SdlInput::SetWindowSize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
}

Vector2 SdlInput::FlipMouse(int x, int y) const {
  // Rows run from 0 to height - 1: at height 720, y 0 becomes 719 and y 719 becomes 0.
  return {static_cast<float>(x), static_cast<float>(height_ - 1 - y)};
}

int SdlInput::FingerId(int64_t sdl_finger, bool create) {
  if (auto it = fingers_.find(sdl_finger); it != fingers_.end()) return it->second;
  if (!create) return -1;
  int id = 0;
  // Finds the smallest free id: with 0 and 1 down and 0 lifted, the next finger gets 0. The break
  // skips the increment, so id stays on the free value.
  for (bool taken = true; taken; ++id) {
    taken = std::any_of(fingers_.begin(), fingers_.end(),
                        [&](const auto& f) { return f.second == id; });
    if (!taken) break;
  }
  fingers_[sdl_finger] = id;
  return id;
}

bool SdlInput::HandleSdlEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return true;
      input_->OnPointerMove(FlipMouse(e.motion.x, e.motion.y));
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return true;
      const int b = ButtonIndex(e.button.button);
      if (b < 0) return true;
      // The position goes first because a left press starts its touch at the current pointer.
      input_->OnPointerMove(FlipMouse(e.button.x, e.button.y));
      input_->OnMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
      return true;
    }
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return true;
      // SDL negates the wheel values when the direction is flipped; multiplying by -1 undoes that.
      const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      input_->OnScroll({e.wheel.preciseX * flip, e.wheel.preciseY * flip});
      return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger positions are fractions, so the flip needs no pixel offset: y 0.25 at height 800
      // gives 600.
      const Vector2 p{e.tfinger.x * static_cast<float>(width_),
                      (1.0f - e.tfinger.y) * static_cast<float>(height_)};
      const int id = FingerId(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
      if (id < 0) return true;  // a finger we never saw come down
      if (e.type == SDL_FINGERDOWN) {
        input_->OnTouch(id, TouchPhase::Began, p);
      } else if (e.type == SDL_FINGERMOTION) {
        input_->OnTouch(id, TouchPhase::Moved, p);
      } else {
        input_->OnTouch(id, TouchPhase::Ended, p);
        // Erased after the end is delivered, which frees the id for the next finger.
        fingers_.erase(e.tfinger.fingerId);
      }
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (e.key.repeat) return true;
      const char* name = SDL_GetKeyName(e.key.keysym.sym);
      if (name && *name) input_->OnKey(name, e.type == SDL_KEYDOWN);
      return true;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        SetWindowSize(e.window.data1, e.window.data2);
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        input_->Reset();  // keys and buttons released while away would stick otherwise
        // Cleared together with Input's touches; a finger still on the screen is then ignored
        // until it comes down again.
        fingers_.clear();
      }
      return false;
    default:
      return false;
  }
}

}  // namespace vorkan::engine
