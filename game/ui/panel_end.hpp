#pragma once
// PanelEnd: the end-of-battle panel of the attack scene. Show() opens it with the result line
// and counts the prize up, one phase per figure (gems, then energy, then metal), one step per
// tick, sixty ticks per second of run time (real seconds at the game speed: one a frame at 60
// frames a second): a figure with target t grows by t / 100 a tick, but by at least 1, so
// that a small prize (1 to 99) also reaches its target, then the next figure starts at the
// next tick.
//
// The labels are found by name under the panel's object at Show(): "txtResult", "txtWinGem",
// "txtWinEnergy", "txtWinMetal"; a missing one is skipped.
//
// Main thread only.
#include "engine/core/component.hpp"
#include "engine/core/ref.hpp"

namespace vorkan::engine {
class Text;
}

namespace vorkan {

// One counting step of a figure shown at `shown` towards `target`.
int PanelEndStep(int shown, int target);

class PanelEnd : public engine::ComponentOf<PanelEnd> {
 public:
  bool win = true;
  int wingem = 0;  // a scene setting; the battle never changes it
  int winenergy = 0, winmetal = 0;
  int wingem1 = 0, winenergy1 = 0, winmetal1 = 0;
  engine::Ref<engine::Text> txtResult, txtWinGem, txtWinEnergy, txtWinMetal;

  // Activates the panel's object and starts the animation from 0.
  void Show();
  // True once all three figures show their targets.
  bool counted() const { return phase_ > 2; }

  static constexpr float kTicksPerSecond = 60;

  void Update() override;

 private:
  void FindLabels();
  void Tick();          // one counting step, or the end of a phase
  int phase_ = 3;       // 0 gems, 1 energy, 2 metal, 3 done
  float ticksDue_ = 0;  // ticks owed, carried between frames
};

}  // namespace vorkan
