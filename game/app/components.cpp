/*
 * Ties the type and field names used in content to C++ classes and their members. The program
 * fills the registry through one call at start, before the content library reads its folder, so
 * that the names are known when templates and scenes are loaded. It also connects the network
 * component to the frame-rate monitor, which keeps the two from depending on each other here.
 */
#include "game/app/components.hpp"

#include "engine/audio/audio_source.hpp"
#include "engine/input/gesture_logger.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/ads/ads_controler.hpp"
#include "game/ads/house_ads.hpp"
#include "game/ads/notif.hpp"
#include "game/app/battle_scene.hpp"
#include "game/camera/camera_components.hpp"
#include "game/net/internet.hpp"
#include "game/net/load_game.hpp"
#include "game/scene/screen_fade.hpp"
#include "game/scene/unit_content.hpp"
#include "game/ui/fps.hpp"
#include "game/ui/interface_components.hpp"

namespace vorkan {

namespace {
// The battle scenes: the battlefield's own types, the scene builder and the fade.
void RegisterBattleSceneComponents(engine::ComponentRegistry& registry) {
  RegisterBattleComponents(registry);
  // The strings are the names content uses, so changing one cuts off content that still has the
  // old name; the C++ member can be renamed freely.
  registry.Add<BattleScene>("BattleScene")
      .Field("baseMode", &BattleScene::baseMode)
      .Field("fog", &BattleScene::fog);
  registry.Add<ScreenFade>("ScreenFade").Field("seconds", &ScreenFade::seconds);
}
}  // namespace

void RegisterGameComponents(engine::ComponentRegistry& registry) {
  engine::RegisterRenderComponents(registry);
  engine::RegisterUiComponents(registry);
  engine::RegisterPhysicsComponents(registry);
  engine::RegisterInputComponents(registry);
  engine::RegisterAudioComponents(registry);
  RegisterInterfaceComponents(registry);
  RegisterCameraComponents(registry);
  RegisterBattleSceneComponents(registry);
  registry.Add<LoadGame>("LoadGame")
      .Field("btnUpdate", &LoadGame::btnUpdate)
      .Field("txtMessage", &LoadGame::txtMessage)
      .Field("txtRetry", &LoadGame::txtRetry)
      .Field("btnOffline", &LoadGame::btnOffline)
      .Field("nextScene", &LoadGame::nextScene);
  registry.Add<Internet>("Internet")
      .Field("serviceUrl", &Internet::serviceUrl)
      .Field("noticeObject", &Internet::noticeObject);
  registry.Add<AdsControler>("AdsControler")
      .Field("testMode", &AdsControler::testMode)
      .Field("noticeObject", &AdsControler::noticeObject)
      .Field("noticeSeconds", &AdsControler::noticeSeconds);
  // The names of the reel's children (Field, ReelCamera, txtTip and the others) are not bound
  // here, so they keep the class defaults unless code sets them.
  registry.Add<HouseVideo>("HouseVideo")
      .Field("duration", &HouseVideo::duration)
      .Field("skipAfter", &HouseVideo::skipAfter)
      .Field("tips", &HouseVideo::tips)
      .Field("blueModels", &HouseVideo::blueModels)
      .Field("redModels", &HouseVideo::redModels)
      .Field("speed", &HouseVideo::speed)
      .Field("laneGap", &HouseVideo::laneGap)
      .Field("startGap", &HouseVideo::startGap)
      .Field("effect", &HouseVideo::effect);
  // The name of the text child is likewise left at its default, "Text".
  registry.Add<HouseBanner>("HouseBanner")
      .Field("tips", &HouseBanner::tips)
      .Field("seconds", &HouseBanner::seconds);
  // No fields: the component passes no delay, so the scheduler's default of 24 hours applies.
  registry.Add<Notif>("Notif");
  // The user-data poll reports the frame-rate monitor's average.
  Internet::averageFps = [] { return FPS::avgFPS; };
}

}  // namespace vorkan
