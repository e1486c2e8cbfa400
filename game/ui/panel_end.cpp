/*
 * Runs the prize count as a small state machine in which phase_ picks the counter, target and
 * label that a tick works on. Show() reads win at once and rewinds the state, while the targets
 * are read again at each tick. Update() turns elapsed time into whole ticks, and Tick() either
 * moves one counter or closes its phase.
 */
#include "game/ui/panel_end.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/time.hpp"
#include "engine/ui/widgets.hpp"

namespace vorkan {

int PanelEndStep(int shown, int target) {
  // Also covers a zero or negative target, which is returned as it is.
  if (shown >= target) return target;
  // Integer division gives 250 / 100 = 2 a step, so the min is what stops 249 from going to 251.
  return std::min(target, shown + std::max(1, target / 100));
}

void PanelEnd::FindLabels() {
  // The first object with the name ends the search, even if it carries no Text.
  auto find = [this](const char* name) -> engine::Ref<engine::Text> {
    std::vector<engine::GameObject*> stack{&gameObject()};
    while (!stack.empty()) {
      engine::GameObject* g = stack.back();
      stack.pop_back();
      if (g->name == name) return g->GetComponent<engine::Text>();
      for (engine::Transform* c : g->transform().children()) stack.push_back(&c->gameObject());
    }
    return {};
  };
  // A label that is already set is kept, so a later Show() searches only for those still empty.
  if (!txtResult) txtResult = find("txtResult");
  if (!txtWinGem) txtWinGem = find("txtWinGem");
  if (!txtWinEnergy) txtWinEnergy = find("txtWinEnergy");
  if (!txtWinMetal) txtWinMetal = find("txtWinMetal");
}

void PanelEnd::Show() {
  FindLabels();
  if (!gameObject().activeSelf()) gameObject().SetActive(true);
  wingem1 = winenergy1 = winmetal1 = 0;
  if (txtResult) txtResult->text = win ? "You win" : "You lose";
  for (auto* t : {&txtWinGem, &txtWinEnergy, &txtWinMetal}) {
    if (*t) (*t)->text = "0";
  }
  phase_ = 0;
  ticksDue_ = 0;
  engine::log::Info("end panel: {} energy {} metal {}", win ? "won" : "lost", winenergy, winmetal);
}

void PanelEnd::Update() {
  if (phase_ > 2) return;
  // Sixty ticks per second of run time, whatever the frame rate; the fraction left over is
  // kept for the next frame (a little slack so that 1/60 s frames make one tick each).
  ticksDue_ += time().runDeltaTime() * kTicksPerSecond;
  const int ticks = static_cast<int>(std::floor(ticksDue_ + 1e-3f));
  // A 0.025 s frame owes 1.5 ticks: one runs and 0.5 is carried. The slack can leave this slightly
  // below zero, which the next frame makes up.
  ticksDue_ -= static_cast<float>(ticks);
  for (int i = 0; i < ticks && phase_ <= 2; ++i) Tick();
}

void PanelEnd::Tick() {
  int* shown = phase_ == 0 ? &wingem1 : phase_ == 1 ? &winenergy1 : &winmetal1;
  const int target = phase_ == 0 ? wingem : phase_ == 1 ? winenergy : winmetal;
  engine::Ref<engine::Text>& label = phase_ == 0   ? txtWinGem
                                     : phase_ == 1 ? txtWinEnergy
                                                   : txtWinMetal;
  if (*shown < target) {
    *shown = PanelEndStep(*shown, target);
    if (label) label->text = std::to_string(*shown);
  } else {
    // Closing a phase takes a tick of its own: a target of 3 needs three growing ticks and this
    // one, a target of 0 only this one.
    if (label) label->text = std::to_string(target);
    ++phase_;
    if (phase_ > 2) engine::log::Info("end panel: counted");
  }
}

}  // namespace vorkan
