#pragma once
// The battlefield scene in code: terrain, the interface roots the units hang their bars and
// icons under, the navigation grid (2000 x 2000, cells of 10) with its path search service,
// the fog plane, and the scene controller with the unit templates of both teams. Shared by
// the simulator, its tests and benchmarks; the next step builds the same from content/scenes.
//
// Order matters: the controller and the grid are made before any unit, so their creation
// resets (registry, counters, obstacle list, result slots, fog grid) come first.
#include "engine/core/ref.hpp"
#include "engine/core/scene.hpp"
#include "game/base/building.hpp"
#include "game/base/building_content.hpp"
#include "game/navigation/grid.hpp"
#include "game/navigation/pathfinding.hpp"
#include "game/scene/game_controler.hpp"
#include "game/scene/unit_content.hpp"
#include "game/ui/fog_of_war.hpp"

namespace vorkan {

struct BattlefieldOptions {
  bool baseMode = false;
  // False: nobody starts worker threads; the owner runs the passes inline (see BattleSim).
  bool useWorkerThreads = true;
  bool fog = true;  // the fog plane is in use (red units hide until revealed)
  // The interface roots "Canvas3D" and "minimap" exist, so units make their life bars and
  // minimap icons (plain objects). Without them the units keep none.
  bool hud = true;
};

struct Battlefield {
  engine::Ref<engine::GameObject> terrain;
  engine::Ref<Grid> grid;
  engine::Ref<Pathfinding> pathfinding;
  engine::Ref<FogOfWar> fog;
  engine::Ref<GameControler> controler;
};

Battlefield BuildBattlefield(engine::Scene& scene, const UnitTemplates& templates,
                             const BattlefieldOptions& options);

// A building of the enemy list (model number 0 generator .. 7 cannon) at ground position
// (x, z), from the enemy templates: a team-2 Building on the building layer that the grid's
// building pass and the rays see; towers register and defend once their first frame has run.
// None for a model outside 0..7.
engine::Ref<Building> PlaceEnemyBuilding(engine::Scene& scene, const BuildingTemplates& templates,
                                         int model, int x, int z);

}  // namespace vorkan
