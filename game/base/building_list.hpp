#pragma once
// Buildings made from the service's two building lists: the player's own list ("id;model;0;
// x;z;readyat#" records, decoded by game/net) and the enemy's ("model;x;z*"). The own list is
// applied the way the building sync does it: a record whose id is already in the scene only
// updates that building's ready time, a new id makes the building (named "Building" + id),
// records never remove buildings; parkings add army places.
//
// Main thread only. The scene builder keeps the list of the player's buildings.
#include <string_view>
#include <vector>

#include "engine/core/object_template.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene.hpp"
#include "game/base/building.hpp"
#include "game/base/building_content.hpp"
#include "game/net/wire_records.hpp"

namespace vorkan {

// Army places of a base without parkings, and what each parking adds.
inline constexpr int kBaseCapacity = 32;
inline constexpr int kPlacesPerParking = 4;
// Buildings stand with their origin this high (the ground top is at -1).
inline constexpr float kBuildingY = 0.1f;

// A building of model `model` (0..7) of team 1 (own) or 2 (enemy) at ground (x, z), or the
// command center for model -1. None for a model without a template. Factories of the player
// get `unitTemplates` (index = unit model).
engine::Ref<Building> PlaceBuilding(
    engine::Scene& scene, const BuildingTemplates& templates, int model, int team, float x, float z,
    const std::vector<const engine::ObjectTemplate*>& unitTemplates = {});

struct OwnListResult {
  int maxUnit = kBaseCapacity;     // 32 + 4 per parking of the list
  std::vector<Building*> created;  // buildings made for new ids, in list order
};

// Applies an own building list to the scene; `listBuilding` holds the buildings made so far
// (and gains the new ones). `announce`: play "commencing" for each new building (not for the
// list that arrives at start-up).
OwnListResult ApplyOwnBuildingList(engine::Scene& scene, const BuildingTemplates& templates,
                                   const std::vector<wire::BuildingRecord>& records,
                                   std::vector<engine::Ref<Building>>& listBuilding,
                                   const std::vector<const engine::ObjectTemplate*>& unitTemplates,
                                   bool announce);

}  // namespace vorkan
