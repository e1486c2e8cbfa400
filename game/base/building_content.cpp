/*
 * Turns the building definitions under templates/buildings into engine templates and describes to
 * the component registry how JSON keys map onto Building's fields. For each definition the loader
 * checks the values, joins them with the named shape and the figures of the building table, and
 * adds an own, an enemy and a ghost template to the library. Part paths are checked against the
 * shape while loading, so a misspelt one stops the load with the file and key named, not a tower
 * that silently never turns. The result holds pointers to the templates in the library and must
 * not outlive them.
 */
#include "game/base/building_content.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include <algorithm>
#include "game/base/building.hpp"

namespace vorkan {

using engine::ContentError;
using nlohmann::json;

namespace {

// Sits outside 0..7 on purpose: it must never index the per-model arrays, so each use of the model
// number branches on it first.
constexpr int kCenterModel = -1;
// Buildings stand with their origin at y 0.1 (where the building sync and the enemy base put
// them); the battlefield's ground top is at y -1, so the shape sits this much below.
constexpr double kShapeDrop = -1.1;
constexpr int kBuildingLayerNumber = 8;  // the grid's building pass and the unit rays see it

// Tint of the plate under a building: this one for variant 0, the next for variant 1.
constexpr const char* kOwnMark = "#4fc3ff";
constexpr const char* kEnemyMark = "#ff4a2e";
constexpr const char* kGhostColour = "#37d04a";

// Tags for own buildings only; an enemy template is tagged "Enemy" whatever its type. Towers are
// told apart by subType: 1 gives Turret1, any other value Turret2.
const char* OwnTag(BuildingType type, int subType) {
  switch (type) {
    case BuildingType::Center:
      return "CommandCenter";
    case BuildingType::PowerPlant:
      return "PowerPlant";
    case BuildingType::Extractor:
      return "Extractor";
    case BuildingType::Factory:
      return "FactoryVehicle";
    case BuildingType::TankFactory:
      return "FactoryTank";
    case BuildingType::Airport:
      return "Airport";
    case BuildingType::Turret:
      return subType == 1 ? "Turret1" : "Turret2";
    case BuildingType::Parking:
      return "Untagged";
  }
  // Covers an integer cast to BuildingType that matches no enumerator.
  return "Untagged";
}

// The shape without its meshes: what a headless run needs (head and fire points).
json BareParts(const json& parts) {
  json out = json::array();
  for (const auto& part : parts) {
    // Names are kept along with the placement because the head and fire points are looked up by
    // path, and a tower still aims and fires from them without meshes.
    json bare = {{"name", part.value("name", "")}};
    for (const char* key : {"position", "rotation", "scale"}) {
      if (part.contains(key)) bare[key] = part[key];
    }
    json kids = BareParts(part.value("children", json::array()));
    if (!kids.empty()) bare["children"] = kids;
    out.push_back(bare);
  }
  return out;
}

// Every mesh of `parts` in see-through `colour`, no shadows: the placement ghost.
void Ghostly(json& parts) {
  // Edits the JSON in place, so the caller must pass its own copy of the parts.
  for (auto& part : parts) {
    if (part.contains("components")) {
      for (auto& c : part["components"]) {
        // Other component types keep their settings.
        if (c.value("type", "") == "MeshRenderer") {
          c["color"] = json::array({0.22, 0.82, 0.29, 0.45});
          c["transparent"] = true;
          c["castShadows"] = false;
        }
      }
    }
    if (part.contains("children")) Ghostly(part["children"]);
  }
}

bool HasPath(const json& parts, const std::string& path) {
  // Matches one path segment per level: "head/gun" looks for "head" here, then for "gun" among its
  // children. Without a slash the whole path is the segment.
  const size_t slash = path.find('/');
  const std::string first = path.substr(0, slash);
  for (const auto& p : parts) {
    if (p.value("name", "") != first) continue;
    if (slash == std::string::npos) return true;
    // A failed descent does not end the search, since a later sibling may carry the same name and
    // hold the rest of the path.
    if (HasPath(p.value("children", json::array()), path.substr(slash + 1))) return true;
  }
  return false;
}

}  // namespace

// The keys are those the loader writes, and several differ from the member: "head" fills headPath,
// "smoke" fills smokePath. A new template value needs a line here as well as in Building's copy
// constructor. Per-building state such as id and readyat is left out.
void RegisterBuildingComponents(engine::ComponentRegistry& registry) {
  registry.Add<Building>("Building")
      .Field("team", &Building::team)
      .Field("model", &Building::model)
      .Field("buildingType", &Building::buildingType)
      .Field("subType", &Building::subType)
      .Field("life", &Building::life)
      .Field("matUnder", &Building::matUnder)
      .Field("body", &Building::bodyPath)
      .Field("readyLabel", &Building::readyLabel)
      .Field("progressBar", &Building::progressBar)
      .Field("minimapIcon", &Building::minimapIcon)
      .Field("selectBuilding", &Building::selectPath)
      .Field("smoke", &Building::smokePath)
      .Field("arm", &Building::armPath)
      .Field("drill", &Building::drillPath)
      .Field("head", &Building::headPath)
      .Field("firePos", &Building::firePosPaths)
      .Field("projectile", &Building::projectile)
      .Field("firewait", &Building::firewait)
      .Field("damage", &Building::damage)
      .Field("firedistance", &Building::firedistance)
      .Field("lifeBar", &Building::lifeBar)
      .Field("heightLife", &Building::heightLife);
}

// Throws ContentError at the first bad definition. Templates are added file by file, so those of
// earlier files are already in the library by then.
BuildingTemplates LoadBuildingTemplates(engine::ContentLibrary& library,
                                        const std::filesystem::path& root,
                                        const BuildingTable& table,
                                        BuildingTemplateOptions options) {
  BuildingTemplates out;
  const auto dir = root / "templates" / "buildings";
  for (const auto& file : engine::JsonFilesIn(dir)) {
    const std::string source = file.string();
    const json def = engine::ReadJsonFile(file);
    if (!def.is_object()) throw ContentError(source, "", "a building definition must be an object");
    // Checked before any access: def is const, and operator[] on a const json object is undefined
    // for a missing key.
    for (const char* key : {"model", "shape", "collider", "building"}) {
      if (!def.contains(key)) throw ContentError(source, key, "missing");
    }
    // Without this, get<int> would quietly cut 2.5 down to 2.
    if (!def["model"].is_number_integer()) throw ContentError(source, "model", "not an integer");
    const int model = def["model"].get<int>();
    if (model < kCenterModel || model >= kBuildingModelCount)
      throw ContentError(source, "model", "must be -1 (command center) to 7");
    // The own slot doubles as the record of models already seen, as each definition fills it.
    const engine::ObjectTemplate* already =
        model == kCenterModel ? out.ownCenter : out.own[static_cast<size_t>(model)];
    if (already) throw ContentError(source, "model", "defined twice");
    // From here on, null figures mean the command center, which has no row in the table.
    const BuildingDef* figures = model == kCenterModel ? nullptr : table.Find(model);
    if (model != kCenterModel && !figures)
      throw ContentError(source, "model", "not in the building table");

    if (!def["shape"].is_string()) throw ContentError(source, "shape", "must be a model name");
    const auto shapeFile = root / "models" / (def["shape"].get<std::string>() + ".json");
    if (!std::filesystem::exists(shapeFile))
      throw ContentError(source, "shape", "no model file " + shapeFile.string());
    const json shape = engine::ReadJsonFile(shapeFile);
    const json parts = shape.value("children", json::array());
    const double scale = def.value("scale", 1.0);
    // The team plate's size is divided by this scale further down, so zero must not pass.
    if (!(scale > 0)) throw ContentError(source, "scale", "must be above 0");
    const json& collider = def["collider"];
    if (!collider.is_array() || collider.size() != 3)
      throw ContentError(source, "collider", "must be [x, y, z]");
    const double height = collider[1].get<double>();

    // A copy, because the paths and figures below are written into it.
    json building = def["building"];
    if (!building.is_object()) throw ContentError(source, "building", "must be an object");
    // A missing buildingType reads as 0, Center, which the next check refuses for every model but
    // -1.
    const auto type = static_cast<BuildingType>(building.value("buildingType", 0));
    const int subType = building.value("subType", 0);
    // Model and type numbers differ: model 5 needs type 7 (Parking), and models 6 and 7 both need
    // type 6 (Turret).
    if ((model == kCenterModel) != (type == BuildingType::Center) ||
        (figures && BuildingTypeOfModel(model) != type)) {
      throw ContentError(source, "building.buildingType", "does not match the model number");
    }
    // Part paths are relative to the shape; the shape hangs under "model".
    auto checkPath = [&](const std::string& key) {
      if (!building.contains(key)) return;
      const std::string path = building[key].get<std::string>();
      if (!HasPath(parts, path))
        throw ContentError(source, "building." + key, "no part \"" + path + "\" in the shape");
      // Building resolves paths from its own transform, one level above the shape, so "base/head"
      // becomes "model/base/head".
      building[key] = "model/" + path;
    };
    for (const char* key : {"head", "arm", "drill"}) checkPath(key);
    if (building.contains("firePos")) {
      for (auto& p : building["firePos"]) {
        const std::string path = p.get<std::string>();
        if (!HasPath(parts, path))
          throw ContentError(source, "building.firePos", "no part \"" + path + "\" in the shape");
        p = "model/" + path;
      }
    }
    // Building::Aim returns early without a head, so the tower would never start its fire routine;
    // without a fire point a volley would launch nothing.
    if (type == BuildingType::Turret) {
      if (!building.contains("head"))
        throw ContentError(source, "building.head", "a tower needs a head");
      if (!building.contains("firePos") || building["firePos"].empty())
        throw ContentError(source, "building.firePos", "a tower needs a fire point");
    }
    // These assignments replace whatever the definition gave for the same keys, so the table
    // decides life and, for towers, range, damage and fire rate.
    building["type"] = "Building";
    building["model"] = model;
    building["life"] = figures ? figures->life : table.center_life;
    if (figures && figures->isTower()) {
      building["firedistance"] = figures->firedistance;
      building["damage"] = figures->damage;
      building["firewait"] = figures->firewait;
    }

    const double drop = kShapeDrop;
    // The box's underside stays at local y -1 for any height: with height 4 the center is -1.1 +
    // 0.1 + 2 = 1, spanning -1 to 3.
    json box = {{"type", "BoxCollider"},
                {"size", collider},
                {"center", json::array({0, drop + 0.1 + height / 2, 0})}};
    const std::string suffix = model == kCenterModel ? "center" : std::to_string(model);

    for (int variant = 0; variant < 3; ++variant) {  // own, enemy, ghost
      // The ghost keeps its meshes even when shapes are off. Each variant works on a fresh copy,
      // so the ghost's tint never reaches the others.
      json shapeParts = options.shapes || variant == 2 ? parts : BareParts(parts);
      if (variant == 2) Ghostly(shapeParts);
      // The plate hangs under "model" and is scaled with it, hence the division: a footprint 10
      // wide at scale 2 gives 5.4, which ends up 10.8 wide, 8% over the collider.
      if (options.shapes && variant < 2) {
        // The team's colour: a thin plate under the footprint, seen from the camera above.
        shapeParts.push_back(
            {{"name", "teamMark"},
             {"position", json::array({0, 0.04, 0})},
             {"scale", json::array({collider[0].get<double>() * 1.08 / scale, 0.08,
                                    collider[2].get<double>() * 1.08 / scale})},
             {"components", json::array({{{"type", "MeshRenderer"},
                                          {"mesh", "box"},
                                          {"castShadows", false},
                                          {"color", variant == 0 ? kOwnMark : kEnemyMark}}})}});
      }
      // Drop and scale sit on this child alone, leaving the building's origin and its collider
      // unscaled.
      json modelChild = {{"name", "model"},
                         {"position", json::array({0, drop, 0})},
                         {"scale", json::array({scale, scale, scale})},
                         {"children", shapeParts}};
      json children = json::array({modelChild});
      if (variant < 2 && options.shapes) {
        // The selection marker: a flat ring around the footprint, hidden until selected.
        const double ring = std::max(collider[0].get<double>(), collider[2].get<double>()) + 3;
        children.push_back(
            {{"name", "selectBuilding"},
             {"position", json::array({0, drop + 0.15, 0})},
             {"scale", json::array({ring, 0.1, ring})},
             {"components", json::array({{{"type", "MeshRenderer"},
                                          {"mesh", "cylinder"},
                                          {"color", json::array({0.3, 1.0, 0.4, 0.35})},
                                          {"transparent", true},
                                          {"castShadows", false}}})}});
        building["selectBuilding"] = "selectBuilding";
      }
      // The smoke object is made even without shapes, just without puffs, so the path given to
      // Building still resolves. Its position is relative to the building's origin, not to the
      // dropped and scaled shape.
      if (variant < 2 && building.contains("smokeAt")) {
        json smoke = {{"name", "smoke"}, {"position", building["smokeAt"]}};
        if (options.shapes) {
          // Two soft puffs, the upper one larger and fainter.
          auto puff = [](double y, double size, double alpha) {
            return json{
                {"name", "puff"},
                {"position", json::array({0, y, 0})},
                {"components", json::array({{{"type", "BillboardRenderer"},
                                             {"size", size},
                                             {"sprite", "circle"},
                                             {"color", json::array({0.7, 0.7, 0.72, alpha})}}})}};
          };
          smoke["children"] = json::array({puff(0, 2.5, 0.6), puff(2.2, 3.6, 0.4)});
        }
        children.push_back(smoke);
      }
      json t;
      // The ghost carries no Building component, so it runs no building logic, and layer 0 keeps
      // it off the layer the grid's building pass reads.
      if (variant == 2) {
        json trigger = box;
        trigger["isTrigger"] = true;
        t = {{"name", "building_ghost_" + suffix},
             {"layer", 0},
             {"components", json::array({trigger})},
             {"children", children}};
      } else {
        json b = building;
        // smokeAt is only a position for this loader and no registered field. The test after it
        // reads building, since b has just lost the key.
        b.erase("smokeAt");
        if (building.contains("smokeAt")) b["smoke"] = "smoke";
        b["team"] = variant == 0 ? 1 : 2;
        if (type == BuildingType::Turret)
          b["projectile"] = variant == 0 ? "projectile_blue" : "projectile_red";
        t = {{"name", std::string(variant == 0 ? "building_own_" : "building_enemy_") + suffix},
             {"tag", variant == 0 ? OwnTag(type, subType) : "Enemy"},
             {"layer", kBuildingLayerNumber},
             {"components", json::array({b, box})},
             {"children", children}};
      }
      const std::string name = t["name"].get<std::string>();
      const engine::ObjectTemplate& made = library.AddTemplate(name, t, source);
      // The command center's ghost is reachable only by its library name, building_ghost_center;
      // the result has no entry for it.
      if (model == kCenterModel) {
        if (variant == 0) out.ownCenter = &made;
        if (variant == 1) out.enemyCenter = &made;
      } else {
        const auto i = static_cast<size_t>(model);
        (variant == 0 ? out.own : variant == 1 ? out.enemy : out.ghost)[i] = &made;
      }
    }
  }
  // Checking own is enough: one pass over a definition fills own, enemy and ghost together, or
  // throws.
  for (int m = 0; m < kBuildingModelCount; ++m) {
    if (!out.own[static_cast<size_t>(m)])
      throw ContentError(dir.string(), "model",
                         "no definition of building model " + std::to_string(m));
  }
  if (!out.ownCenter) throw ContentError(dir.string(), "model", "no command center (model -1)");
  return out;
}

}  // namespace vorkan
