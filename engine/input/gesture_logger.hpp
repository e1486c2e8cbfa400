#pragma once
// A test-scene component that writes what the pointer, the touches, the wheel and the keys did
// in each frame to the platform log, so a scripted headless run can be checked from its log:
//   "GestureLogger: frame 3 button 0 down at (100, 200)"
//   "GestureLogger: frame 4 touch 0 moved at (120, 200) delta (20, 0)"
//   "GestureLogger: frame 10 scroll (0, 1)"
//   "GestureLogger: frame 11 key w down"
// A touch is logged when its phase changes and on every move (not while it stays still).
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
  bool warned_ = false;
  std::map<int, TouchPhase> last_phase_;
};

// "GestureLogger" for content files ({ "type": "GestureLogger" }).
void RegisterInputComponents(ComponentRegistry& registry);

}  // namespace vorkan::engine
