// vorkan: the game program. Sets up the platform services, loads the content, and runs the
// frame loop, in a window or headless.
#include <random>

#include "engine/app/app_loop.hpp"
#include "engine/app/app_options.hpp"
#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/physics/physics_components.hpp"
#include "engine/platform/config.hpp"
#include "engine/platform/data_dir.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/quit_signals.hpp"
#include "engine/platform/sqlite_settings_store.hpp"
#include "game/ads/house_ads.hpp"
#include "game/ads/notif.hpp"
#include "game/app/components.hpp"
#include "game/app/quit_path.hpp"
#include "game/app/service_host.hpp"
#include "game/base/building_content.hpp"
#include "game/base/training_link.hpp"
#include "game/battle/game_controler_registry.hpp"
#include "game/net/service_link.hpp"
#include "game/scene/gem_prices.hpp"
#include "game/scene/unit_content.hpp"
#include "game/tables/building_table.hpp"
#include "game/tables/unit_table.hpp"
#include "game/ui/panel_controler.hpp"
#include "game/units/unit_controler.hpp"

#ifndef VORKAN_CONTENT_DIR
#define VORKAN_CONTENT_DIR "content"
#endif

using namespace vorkan;
using namespace vorkan::engine;

int main(int argc, char** argv) {
  AppOptions options;
  if (auto exit_code = ParseAppOptions(argc, argv, options)) return *exit_code;

  const auto data_dir = PrepareDataDir(options.dataDir);
  log::OpenLogFile(data_dir);
  Random::InitState(options.seed ? *options.seed : std::random_device{}());

  auto store = SqliteSettingsStore::Open(data_dir / "settings.db");
  Device device(data_dir);
  if (options.processorCount) device.SetProcessorCount(*options.processorCount);
  const Config config = Config::Load(data_dir);
  // From here a signal asks for the same quit as closing the window.
  InstallQuitSignals(device);
  GameControlerRegistry::Workers().SetProcessorCount(device.processorCount());

  SystemClock clock;
  Engine engine(clock);
  engine.time().speed = options.gameSpeed;
  if (options.gameSpeed != 1.0f) log::Info("game speed: {}x", options.gameSpeed);
  engine.SetService<SettingsStore>(store.get());
  engine.SetService<Device>(&device);
  engine.SetService<const Config>(&config);

  ComponentRegistry registry;
  RegisterGameComponents(registry);
  ContentLibrary content(registry);
  const std::filesystem::path content_dir = options.contentDir.value_or(VORKAN_CONTENT_DIR);
  PanelControler::contentRoot = content_dir;
  LayerMatrix layers;
  UnitTemplates units;
  GemPrices prices;
  BuildingTable buildingTable;
  BuildingTemplates buildings;
  try {
    content.LoadFolder(content_dir);
    layers = LoadLayerMatrix(content_dir);
    // A headless run keeps the units' behaviour and leaves out their looks (far fewer objects).
    // A content folder without units (a test fixture) has no battle scenes to fill.
    if (std::filesystem::is_directory(content_dir / "templates" / "units")) {
      units =
          LoadUnitTemplates(content, content_dir, UnitTemplateOptions{.shapes = !options.headless});
      prices = LoadGemPrices(content_dir / "tables" / "gem_prices.json");
      buildingTable = LoadBuildingTable(content_dir / "tables" / "buildings.json");
      buildings = LoadBuildingTemplates(content, content_dir, buildingTable,
                                        BuildingTemplateOptions{.shapes = !options.headless});
    }
  } catch (const ContentError& e) {
    log::Error("broken content, the game will not start: {}", e.what());
    return 1;
  }
  content.RegisterScenes(engine);
  engine.SetService<const LayerMatrix>(&layers);
  engine.SetService<ContentLibrary>(&content);
  engine.SetService<UnitTemplates>(&units);
  engine.SetService<GemPrices>(&prices);
  engine.SetService<const BuildingTable>(&buildingTable);
  engine.SetService<BuildingTemplates>(&buildings);

  ServiceHost service(data_dir, content_dir, options.serviceClockRate);
  service.Choose(options.serviceUrl.value_or(""), config.service_url);
  engine.SetService<ServiceLink>(&service.link());
  // Training: the unit table's prices and times, and orders judged by the service's answers.
  UnitTable unitTable;
  if (std::filesystem::exists(content_dir / "tables" / "units.json")) {
    try {
      unitTable = LoadUnitTable(content_dir / "tables" / "units.json");
      UseUnitTable(unitTable);  // army places and shot sounds of the units
    } catch (const ContentError& e) {
      log::Error("broken content, the game will not start: {}", e.what());
      return 1;
    }
  }
  InternetTrainingService training(unitTable);
  engine.SetService<const UnitTable>(&unitTable);
  engine.SetService<TrainingService>(&training);
  // Videos and the banner come from the game's own reel and tips; the reminder goes through
  // the user's session, except in a headless run (tests, the autoplay's checks).
  HouseAdService houseAds(engine);
  engine.SetService<AdService>(&houseAds);
  SystemSessionTools sessionTools;
  if (!options.headless) engine.SetService<SessionTools>(&sessionTools);
  if (!engine.HasScene(options.scene)) {
    log::Error("no scene with build index {} in {}", options.scene, content_dir.string());
    return 1;
  }
  engine.LoadSceneNow(options.scene);

  const int exit_code =
      RunAppLoop(engine, options, config, device, content_dir, [&] { PrepareQuitScene(engine); });
  FinishQuit(*store, service);
  RestoreQuitSignals();
  return exit_code;
}
