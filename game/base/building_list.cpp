/*
 * Turns decoded building records into scene objects. A record whose id matches a building the
 * caller already holds gives it only a new ready time. Any other is instantiated from its
 * template, given its name, id and ready time, and appended to the caller's list. As that list
 * grows during the loop, an id repeated later in the same batch finds the building just made.
 */
#include "game/base/building_list.hpp"

#include <limits>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "game/ui/sound_cues.hpp"

namespace vorkan {

using engine::Quaternion;
using engine::Vector3;

namespace {
// The wire carries 64-bit fields; a building id or ready time beyond 32 bits cannot be the
// service's, and reads as 0 like any other unreadable field.
int Narrow(int64_t v) {
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}
}  // namespace

engine::Ref<Building> PlaceBuilding(
    engine::Scene& scene, const BuildingTemplates& templates, int model, int team, float x, float z,
    const std::vector<const engine::ObjectTemplate*>& unitTemplates) {
  const engine::ObjectTemplate* t = nullptr;
  // Any team other than 1 takes the enemy's template. A model that is neither -1 nor inside the
  // arrays leaves `t` null, so the caller gets an empty reference and nothing is instantiated.
  if (model == -1) {
    t = team == 1 ? templates.ownCenter : templates.enemyCenter;
  } else if (model >= 0 && model < kBuildingModelCount) {
    t = (team == 1 ? templates.own : templates.enemy)[static_cast<size_t>(model)];
  }
  if (!t) return {};
  auto go = scene.Instantiate(*t, Vector3{x, kBuildingY, z}, Quaternion::identity());
  auto b = go->GetComponent<Building>();
  if (b && team == 1) b->unitTemplates = unitTemplates;
  return b;
}

OwnListResult ApplyOwnBuildingList(engine::Scene& scene, const BuildingTemplates& templates,
                                   const std::vector<wire::BuildingRecord>& records,
                                   std::vector<engine::Ref<Building>>& listBuilding,
                                   const std::vector<const engine::ObjectTemplate*>& unitTemplates,
                                   bool announce) {
  OwnListResult result;
  auto* sound = scene.engine().Service<SoundCues>();
  for (const auto& r : records) {
    // Counted before the id lookup, so parkings already standing count too: a list with three of
    // them gives 32 + 3 * 4 = 44.
    if (r.model == kParkingModel) result.maxUnit += kPlacesPerParking;
    const int id = Narrow(r.id);
    Building* existing = nullptr;
    for (const auto& b : listBuilding) {
      // An empty reference is passed over, so a record with the id it stood for makes the building
      // anew.
      if (b.get() && b->id == id) existing = b.get();
    }
    if (existing) {
      existing->readyat = Narrow(r.ready_at);
      continue;
    }
    auto b = PlaceBuilding(scene, templates, r.model, 1, static_cast<float>(Narrow(r.x)),
                           static_cast<float>(Narrow(r.z)), unitTemplates);
    if (!b) {
      engine::log::Warn("building list: no building model {} (id {}); record skipped", r.model, id);
      continue;
    }
    if (announce && sound) sound->PlayVoice("commencing");
    b->gameObject().name = "Building" + std::to_string(id);
    // A factory's StoreKey is built from this id, so it must be set before ReadData looks up the
    // stored training queue.
    b->id = id;
    b->readyat = Narrow(r.ready_at);
    listBuilding.push_back(b);
    result.created.push_back(b.get());
  }
  if (!result.created.empty()) {
    engine::log::Info("building list: {} new, {} in the base", result.created.size(),
                      listBuilding.size());
  }
  return result;
}

}  // namespace vorkan
