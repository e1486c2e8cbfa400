/*
 * Does the game's own work on either side of the engine's shutdown: the army record before it,
 * settings and the built-in service after it.
 */
#include "game/app/quit_path.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/settings_store.hpp"
#include "game/app/service_host.hpp"
#include "game/scene/game_controler.hpp"
#include "game/state/z.hpp"

namespace vorkan {

void PrepareQuitScene(engine::Engine& engine) {
  engine::log::Info("quit: leaving the game");
  // Scenes without a battle controller have no army record to hand over, so a failed lookup is
  // normal.
  if (auto go = engine.Find("GameControler")) {
    if (auto gc = go->GetComponent<GameControler>()) {
      gc->PrepareQuit();
      engine::log::Info("quit: army record handed to the service link");
    }
  }
}

void FinishQuit(engine::SettingsStore& store, ServiceHost& host) {
  // Saving comes before the flush, so that the flush covers these values too.
  if (Z::initialized) Z::SaveData();  // the played time and names of this run
  store.Flush();
  host.Stop();
  engine::log::Info("quit: settings flushed, service link closed");
}

}  // namespace vorkan
