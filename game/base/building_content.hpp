#pragma once
// Building content: the "Building" component type for content files, and the building
// templates composed from one definition per model (content/templates/buildings/NN_name.json)
// and the figures of the building table (content/tables/buildings.json).
//
// A definition gives the model number (-1 for the command center), the shape (a model of
// content/models/ built from primitives), the shape's scale, the collider box and the
// Building values that are content, not figures ("building": buildingType, subType, head,
// firePos, projectile, arm, drill). The loader composes, per model:
//   "building_own_N"    the player's building: tag by kind ("PowerPlant", ...), team 1;
//   "building_enemy_N"  the enemy's: tag "Enemy", team 2;
//   "building_ghost_N"  the placement ghost: the shape in see-through green, a trigger box,
//                       no Building (the placement colours its meshes);
// and "building_own_center" / "building_enemy_center". Life, and a tower's range, damage and
// cadence, come from the table: no figure is typed into a definition. A definition that
// names a missing part, a tower without a head or fire point, or a model the table lacks is
// a ContentError naming the file and the key.
#include <array>
#include <filesystem>

#include "engine/core/content.hpp"
#include "game/tables/building_table.hpp"

namespace vorkan {

// Registers "Building" (and nothing else; the battlefield registers the engine's types).
void RegisterBuildingComponents(engine::ComponentRegistry& registry);

struct BuildingTemplates {
  std::array<const engine::ObjectTemplate*, kBuildingModelCount> own{};  // index = model
  std::array<const engine::ObjectTemplate*, kBuildingModelCount> enemy{};
  std::array<const engine::ObjectTemplate*, kBuildingModelCount> ghost{};
  const engine::ObjectTemplate* ownCenter = nullptr;
  const engine::ObjectTemplate* enemyCenter = nullptr;
};

struct BuildingTemplateOptions {
  // False: no meshes (a headless simulator run); the head, fire points and collider stay.
  bool shapes = true;
};

// Loads <root>/templates/buildings/*.json into `library` (shapes from <root>/models/); every
// model 0..7 and the command center must be defined once. Throws engine::ContentError.
BuildingTemplates LoadBuildingTemplates(engine::ContentLibrary& library,
                                        const std::filesystem::path& root,
                                        const BuildingTable& table,
                                        BuildingTemplateOptions options = {});

}  // namespace vorkan
