/*
 * Assembles a battlefield in a scene and hands back references to its parts. BuildBattlefield
 * makes the terrain and the interface roots, then attaches the grid, the path search, the fog and,
 * last, the controller, with their settings filled in beforehand. The controller looks up the
 * interface roots by name in Awake and the grid's object by name in Start, so a renamed object
 * would silently not be found. PlaceEnemyBuilding adds team-2 buildings to such a scene.
 */
#include "game/scene/battlefield.hpp"

#include "engine/core/game_object.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/physics_world.hpp"
#include "game/base/building_list.hpp"

namespace vorkan {

using engine::Vector3;

namespace {
// The ground plane is y = -1: a ground unit's origin (its collider's centre) rests at y = 0.
constexpr float kGroundTop = -1.0f;
}  // namespace

Battlefield BuildBattlefield(engine::Scene& scene, const UnitTemplates& templates,
                             const BattlefieldOptions& options) {
  Battlefield f;
  auto& world = scene.System<engine::PhysicsWorld>();

  f.terrain = scene.CreateGameObject("Terrain");
  f.terrain->tag = "Terrain";
  f.terrain->layer = kTerrainLayer;
  // The box is 1 high and centred on its object, so the centre lies half a unit under the ground
  // plane: -1 - 0.5 = -1.5 puts the top face at -1.
  f.terrain->transform().SetPosition({0, kGroundTop - 0.5f, 0});
  {
    auto box = f.terrain->AddComponent<engine::BoxCollider>();
    box->size = {2400, 1, 2400};
  }
  if (options.hud) {
    scene.CreateGameObject("Canvas3D");
    scene.CreateGameObject("minimap");
  }

  // Grid settings go in before AddComponent runs Awake: made on a detached component first.
  auto nav = scene.CreateGameObject("PathFinding");
  {
    auto grid = std::make_shared<Grid>();
    grid->gridWorldSize = {2000, 2000};
    grid->nodeRadius = 5;
    grid->buildingMask = engine::LayerBit(kBuildingLayer);
    // The physics world is held by reference, so the grid must not run this check once the scene's
    // world is gone.
    grid->checkSphere = [&world](Vector3 c, float r, int mask) {
      return world.CheckSphere(c, r, mask);
    };
    auto pf = std::make_shared<Pathfinding>();
    if (!options.useWorkerThreads) {
      // An empty launcher turns each request for a worker into a no-op, so no thread touches the
      // grid or the paths behind the owner's inline passes.
      grid->worker.launchWorker = [](std::function<void(std::stop_token)>) {};
      pf->worker.launchWorker = [](std::function<void(std::stop_token)>) {};
    }
    nav->Attach(grid);
    nav->Attach(pf);
    f.grid = engine::Ref<Grid>(grid);
    f.pathfinding = engine::Ref<Pathfinding>(pf);
  }

  auto fogObject = scene.CreateGameObject("FogOfWar");
  fogObject->transform().SetPosition({0, 30, 0});
  {
    auto fog = std::make_shared<FogOfWar>();
    fog->visible = options.fog;
    fogObject->Attach(fog);
    f.fog = engine::Ref<FogOfWar>(fog);
  }

  auto controlerObject = scene.CreateGameObject("GameControler");
  {
    auto gc = std::make_shared<GameControler>();
    gc->baseMode = options.baseMode;
    gc->useWorkerThreads = options.useWorkerThreads;
    gc->unitTemplatesBlue = templates.blue;
    gc->unitTemplatesRed = templates.red;
    gc->projectileBlue = templates.projectileBlue;
    gc->projectileRed = templates.projectileRed;
    gc->explosion = templates.explosion;
    controlerObject->Attach(gc);
    f.controler = engine::Ref<GameControler>(gc);
  }
  return f;
}

engine::Ref<Building> PlaceEnemyBuilding(engine::Scene& scene, const BuildingTemplates& templates,
                                         int model, int x, int z) {
  if (model < 0 || model >= kBuildingModelCount) return {};
  return PlaceBuilding(scene, templates, model, 2, static_cast<float>(x), static_cast<float>(z));
}

}  // namespace vorkan
