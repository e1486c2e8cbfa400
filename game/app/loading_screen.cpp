/*
 * Initialises the game state, greets the player by name and, after a pause, moves on to the next
 * scene. If the settings store or the device is missing, it stops before all of this and the
 * routine never starts.
 */
#include "game/app/loading_screen.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/settings_store.hpp"
#include "engine/ui/widgets.hpp"
#include "game/state/z.hpp"

namespace vorkan {

void LoadingScreen::Start() {
  auto* store = engine().Service<engine::SettingsStore>();
  auto* device = engine().Service<engine::Device>();
  if (!store || !device) {
    engine::log::Error(
        "loading scene without stored settings or device facts; nothing initialised");
    return;
  }
  // Comes before the log line and the greeting, which both read the state.
  Z::Init(*store, *device);
  engine::log::Info("game state ready: {} (start {}), version {}", Z::nickname, Z::counter,
                    Z::version);
  if (auto message = engine().Find(messageObject)) {
    if (auto text = message->GetComponent<engine::Text>())
      text->text = "Welcome, " + Z::nickname + ".";
  }
  StartRoutine("RoutineNextScene", RoutineNextScene());
}

engine::Routine LoadingScreen::RoutineNextScene() {
  co_await engine::Seconds(greetingSeconds);
  // With an unknown index no load is requested and only a warning is logged.
  if (engine().HasScene(nextScene)) {
    engine().LoadScene(nextScene);
  } else {
    engine::log::Warn("loading scene: no scene with build index {} to go on to", nextScene);
  }
}

}  // namespace vorkan
