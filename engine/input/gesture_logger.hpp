#pragma once
// A test-scene component that writes what the pointer, the touches, the wheel and the keys did
// in each frame to the platform log, so a scripted headless run can be checked from its log:
//   "GestureLogger: frame 3 button 0 down at (100, 200)"
//   "GestureLogger: frame 4 touch 0 moved at (120, 200) delta (20, 0)"
//   "GestureLogger: frame 10 scroll (0, 1)"
//   "GestureLogger: frame 11 key w down"
//   "GestureLogger: frame 3 tap at (100, 200)"            (released within 20 px)
//   "GestureLogger: frame 8 drag from (300, 100) to (360, 110)"
//   "GestureLogger: frame 10 pinch began 100 px apart"    (and "pinch ended")
// A touch is logged when its phase changes and on every move (not while it stays still); a
// press that saw two fingers is a pinch, neither tap nor drag.
// It reads the engine's Input service; without one it logs that once.
#include <map>

#include "engine/core/component.hpp"
#include "engine/input/input.hpp"

namespace vorkan::engine {

class ComponentRegistry;

class GestureLogger : public ComponentOf<GestureLogger> {
 public:
  void Update() override;

 private:
  static constexpr float kTapPixels = 20;

  bool warned_ = false;
  std::map<int, TouchPhase> last_phase_;
  Vector2 down_at_;
  bool pinched_ = false;  // two fingers were down during this press
  bool pinching_ = false;
  float pinch_distance_ = 0;
};

// "GestureLogger" for content files ({ "type": "GestureLogger" }).
void RegisterInputComponents(ComponentRegistry& registry);

}  // namespace vorkan::engine
