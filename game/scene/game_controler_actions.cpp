// GameControler, the actions of the frame loop that later work fills in, and the watchdog's
// attack-report branch. Each hook is called from the place the frame loop gives it
// (game_controler_scene.cpp) and does nothing yet, so the frame loop is complete and the
// filling work replaces a body without touching the loop:
//  - selection and orders, building placement and sync: game_controler_command.cpp;
//  - the attack mode lives in attack_mode.cpp;
//  - the panels: BtnPanel(id) goes to the scene's PanelControler when it has one; -1 closes
//    the open panel (a long press closes it; the attack report opens panel 15).
#include "engine/core/log.hpp"
#include "game/battle/check_thread_routine.hpp"
#include "game/net/internet.hpp"
#include "game/scene/game_controler.hpp"
#include "game/state/z.hpp"
#include "game/ui/panel_controler.hpp"

namespace vorkan {

void GameControler::BtnPanel(int id) {
  if (panelControler) {
    panelControler->BtnPanel(id);
  } else if (id >= 0) {
    engine::log::Info("panel {} asked for; this scene has no panel manager", id);
  }
}

engine::Routine GameControler::RoutineCheckThread() {
  return CheckThreadRoutine(Workers(), [this] { CheckBaseAttacked(); });
}

void GameControler::CheckBaseAttacked() {
  if (!baseMode || !internet || !internet->baseAttacked) return;
  internet->baseAttacked = false;
  BtnPanel(15);
  engine::log::Info("open panel attacked");
}

}  // namespace vorkan
