#pragma once
// Input: pointer, buttons, touches, scroll wheel and keys as the game reads them in a frame.
// An engine service (engine.SetService<Input>(&input)), not a global. Main thread only.
//
// Each frame, before the engine's frame runs, the app loop calls BeginFrame(frame, time) and
// then lets a backend (SDL or scripted) feed this frame's events through the On* calls. What
// the game reads stays fixed for the rest of the frame.
//
// Positions are pixels from the lower-left corner. A mouse acts as the first touch: while its
// left button is held there is a touch with fingerId 0. A real touch screen's first finger
// acts as the pointer: it moves mousePosition and presses button 0.
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.hpp"

namespace vorkan::engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

const char* ToString(TouchPhase phase);

struct Touch {
  int fingerId = 0;
  Vector2 position;       // pixels
  Vector2 deltaPosition;  // pixels moved since the last frame
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  static constexpr int kButtons = 8;  // 0 left, 1 right, 2 middle, 3.. extra buttons

  // Starts frame `frame` at `time` seconds since start (unscaled): edges (down, up, began,
  // ended) of the last frame end, ended touches leave, the others turn stationary.
  void BeginFrame(int64_t frame, double time);
  int64_t frame() const { return frame_; }
  double time() const { return time_; }

  // Backend events.
  void OnPointerMove(Vector2 pixel);
  void OnMouseButton(int button, bool down);
  void OnTouch(int finger_id, TouchPhase phase, Vector2 pixel);
  void OnScroll(Vector2 delta);  // wheel notches; +y away from the user
  void OnKey(std::string_view name, bool down);

  // What the game reads.
  Vector3 mousePosition() const { return {pointer_.x, pointer_.y, 0}; }
  bool GetMouseButton(int button) const;
  bool GetMouseButtonDown(int button) const;  // pressed in this frame
  bool GetMouseButtonUp(int button) const;    // released in this frame
  Vector2 mouseScrollDelta() const { return scroll_; }
  int touchCount() const { return static_cast<int>(touches_.size()); }
  // Touch `index` (0 .. touchCount() - 1) in the order the fingers came down.
  Touch GetTouch(int index) const;
  // Keys by lower-case name: "a", "w", "space", "escape", "left shift", "return", ...
  bool GetKey(std::string_view name) const;
  bool GetKeyDown(std::string_view name) const;
  bool GetKeyUp(std::string_view name) const;
  bool anyKey() const { return !keys_.empty(); }
  // True while the pointer is the mouse, false while a real touch screen's finger drives it.
  bool pointerIsMouse() const { return pointer_finger_ < 0; }
  // Names of the keys pressed / released in this frame, sorted.
  std::vector<std::string> keysDown() const { return {keys_down_.begin(), keys_down_.end()}; }
  std::vector<std::string> keysUp() const { return {keys_up_.begin(), keys_up_.end()}; }

  // Everything released, no touches (focus lost, tests).
  void Reset();

 private:
  struct TouchState {
    Touch touch;
    Vector2 frameStart;  // position at the start of the frame
    bool fromMouse = false;
    bool endPending = false;  // began and ended in one frame: Ended shows next frame
  };
  static bool ValidButton(int b) { return b >= 0 && b < kButtons; }
  TouchState* FindTouch(int finger_id);
  void MoveTouch(TouchState& t, Vector2 pixel, bool stationary);
  void EndTouch(TouchState& t, TouchPhase phase);
  bool AnyRealTouch() const;

  int64_t frame_ = 0;
  double time_ = 0;
  Vector2 pointer_;
  std::array<bool, kButtons> held_{}, down_{}, up_{};
  Vector2 scroll_;
  std::set<std::string, std::less<>> keys_, keys_down_, keys_up_;
  std::vector<TouchState> touches_;
  int pointer_finger_ = -1;  // the real touch that acts as the pointer
};

}  // namespace vorkan::engine
