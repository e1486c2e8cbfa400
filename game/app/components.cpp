#include "game/app/components.hpp"

#include "engine/audio/audio_source.hpp"
#include "engine/input/gesture_logger.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/camera/camera_components.hpp"
#include "game/net/internet.hpp"
#include "game/net/load_game.hpp"
#include "game/ui/fps.hpp"
#include "game/ui/interface_components.hpp"

namespace vorkan {

void RegisterGameComponents(engine::ComponentRegistry& registry) {
  engine::RegisterRenderComponents(registry);
  engine::RegisterUiComponents(registry);
  engine::RegisterPhysicsComponents(registry);
  engine::RegisterInputComponents(registry);
  engine::RegisterAudioComponents(registry);
  RegisterInterfaceComponents(registry);
  RegisterCameraComponents(registry);
  registry.Add<LoadGame>("LoadGame")
      .Field("btnUpdate", &LoadGame::btnUpdate)
      .Field("txtMessage", &LoadGame::txtMessage)
      .Field("txtRetry", &LoadGame::txtRetry)
      .Field("btnOffline", &LoadGame::btnOffline)
      .Field("nextScene", &LoadGame::nextScene);
  registry.Add<Internet>("Internet")
      .Field("serviceUrl", &Internet::serviceUrl)
      .Field("noticeObject", &Internet::noticeObject);
  // The user-data poll reports the frame-rate monitor's average.
  Internet::averageFps = [] { return FPS::avgFPS; };
}

}  // namespace vorkan
