/*
 * Builds the blue and red template of each unit model from JSON and registers the component types
 * of a battle. LoadUnitTemplates loads the effects, then joins each unit definition with its shape
 * file, adds team colours, body and collider, and hands the result to the library.
 * ValidateUnitTemplate then checks each built template, so bad content stops the load with a
 * ContentError naming file and key. RegisterBattleComponents has to run first, as the check finds
 * the UnitControler by its registered type name. With options.shapes off, the units are cut down
 * to turret and fire points.
 */
#include "game/scene/unit_content.hpp"

#include <algorithm>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "game/base/building_content.hpp"
#include "game/scene/effects.hpp"
#include "game/ui/fog_of_war.hpp"
#include "game/units/unit_controler.hpp"

namespace vorkan {

using engine::ContentError;
using nlohmann::json;

namespace {

// Parse errors become ContentErrors too, so callers see one kind of error with the file named in
// it.
json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw ContentError(file.string(), "", "cannot be read");
  try {
    return json::parse(in);
  } catch (const json::parse_error& e) {
    throw ContentError(file.string(), "", std::string("is not valid JSON: ") + e.what());
  }
}

// Lists one folder without its subfolders. A missing folder gives an empty list; for the units
// this ends in the missing model error of LoadUnitTemplates.
std::vector<std::filesystem::path> JsonFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  // The order of a directory_iterator is unspecified; sorting makes load order, and which error
  // comes first, the same on every machine.
  std::sort(files.begin(), files.end());
  return files;
}

// Team colours of the body parts and of the mark on top of every unit.
constexpr const char* kBlueBody = "#3f6fb4";
constexpr const char* kRedBody = "#b43f3a";
constexpr const char* kBlueMark = "#4fc3ff";
constexpr const char* kRedMark = "#ff4a2e";
constexpr const char* kSelectedMark = "#b6ff5c";

bool IsBodyPart(const std::string& name) {
  return name == "hull" || name == "body" || name == "fuselage" || name == "core";
}

// Overwrites the colour of every MeshRenderer on a body part. The children are visited whatever
// the parent is called, so a hull nested under another part is found too.
void Recolour(json& object, const char* colour) {
  if (object.contains("name") && IsBodyPart(object["name"].get<std::string>()) &&
      object.contains("components")) {
    for (auto& c : object["components"]) {
      if (c.value("type", "") == "MeshRenderer") c["color"] = colour;
    }
  }
  if (object.contains("children")) {
    for (auto& child : object["children"]) Recolour(child, colour);
  }
}

// The turret ("head") and its fire points only, without meshes: what the behaviour needs.
json BareShape(const json& shape) {
  json out = {{"children", json::array()}};
  for (const auto& part : shape.value("children", json::array())) {
    // Only a direct child of the shape counts as the turret; a head nested deeper is dropped.
    if (part.value("name", "") != "head") continue;
    json head = {{"name", "head"}, {"children", json::array()}};
    for (const char* key : {"position", "rotation", "scale"}) {
      if (part.contains(key)) head[key] = part[key];
    }
    for (const auto& c : part.value("children", json::array())) {
      // rfind with position 0 tests for a prefix, so firePos1 and firePos2 both match.
      if (c.value("name", "").rfind("firePos", 0) != 0) continue;
      json fp = {{"name", c["name"]}};
      // The transforms are kept so that the fire points sit where they do in the full shape.
      for (const char* key : {"position", "rotation", "scale"}) {
        if (c.contains(key)) fp[key] = c[key];
      }
      head["children"].push_back(fp);
    }
    out["children"].push_back(head);
  }
  return out;
}

// Headless units keep the turret directly under the unit object (one object fewer per unit):
// the shape's offset moves into the turret's position and "model/" leaves the paths.
void Flatten(json& unit_template, const json& model_child, double offset_y) {
  json children = json::array();
  for (json c : model_child["children"]) {
    json pos = c.value("position", json::array({0, 0, 0}));
    // The model child has only a height offset, no rotation or scale, so adding to y is enough:
    // with -1, a turret at y = 1.4 moves to 0.4 and keeps its place relative to the unit.
    pos[1] = pos[1].get<double>() + offset_y;
    c["position"] = pos;
    children.push_back(c);
  }
  unit_template["children"] = children;
  // "model/head/firePos1" becomes "head/firePos1"; a path without the prefix stays as it is.
  auto strip = [](std::string path) {
    return path.rfind("model/", 0) == 0 ? path.substr(6) : path;
  };
  // Relies on the UnitControler being the first component, which is how LoadUnitTemplates lists
  // them.
  json& unit = unit_template["components"][0];
  if (unit.contains("head")) unit["head"] = strip(unit["head"].get<std::string>());
  if (unit.contains("firePos") && unit["firePos"].is_array()) {
    for (auto& p : unit["firePos"]) {
      if (p.is_string()) p = strip(p.get<std::string>());
    }
  }
}

// Follows the path one direct child at a time and takes the first with a matching name. Returns a
// pointer into t, or null as soon as a part is not found.
const engine::ObjectTemplate* FindPath(const engine::ObjectTemplate& t, const std::string& path) {
  const engine::ObjectTemplate* at = &t;
  size_t start = 0;
  // The <= lets an empty last part be looked up as well: "head/" searches for a child with an
  // empty name instead of passing as "head".
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const engine::ObjectTemplate* next = nullptr;
    for (const auto& c : at->children) {
      if (c.name == part) {
        next = &c;
        break;
      }
    }
    if (!next) return nullptr;
    at = next;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return at;
}

}  // namespace

// The strings are the keys used in the JSON and need not equal the member names: "head", "firePos"
// and "selected" fill headPath, firePosPaths and selectedPath. Renaming a string breaks the
// content that uses it.
void RegisterBattleComponents(engine::ComponentRegistry& registry) {
  engine::RegisterPhysicsComponents(registry);
  engine::RegisterRenderComponents(registry);
  RegisterBuildingComponents(registry);
  registry.Add<UnitControler>("UnitControler")
      .Field("team", &UnitControler::team)
      .Field("life", &UnitControler::life)
      .Field("heightLife", &UnitControler::heightLife)
      .Field("lifeBar", &UnitControler::lifeBar)
      .Field("maxSpeed", &UnitControler::maxSpeed)
      .Field("fireDistance", &UnitControler::fireDistance)
      .Field("damage", &UnitControler::damage)
      .Field("turretSpeed", &UnitControler::turretSpeed)
      .Field("waitBeforeFire", &UnitControler::waitBeforeFire)
      .Field("model", &UnitControler::model)
      .Field("canFireAir", &UnitControler::canFireAir)
      .Field("canFireGround", &UnitControler::canFireGround)
      .Field("AirVehicle", &UnitControler::AirVehicle)
      .Field("layerObstacle", &UnitControler::layerObstacle)
      .Field("layerFire", &UnitControler::layerFire)
      .Field("head", &UnitControler::headPath)
      .Field("firePos", &UnitControler::firePosPaths)
      .Field("selected", &UnitControler::selectedPath)
      .Field("targetPos", &UnitControler::targetPos);
  registry.Add<FogOfWar>("FogOfWar")
      .Field("textureWidth", &FogOfWar::textureWidth)
      .Field("textureHeight", &FogOfWar::textureHeight)
      .Field("fogColor", &FogOfWar::fogColor)
      .Field("visible", &FogOfWar::visible);
  registry.Add<Explosif>("Explosif");
  registry.Add<RotEffect>("RotEffect")
      .Field("axle", &RotEffect::axle)
      .Field("speed", &RotEffect::speed)
      .Field("invert", &RotEffect::invert)
      .Field("minAngle", &RotEffect::minAngle)
      .Field("maxAngle", &RotEffect::maxAngle);
}

// Works on the built template, so paths are tested against the objects that really exist in it,
// with or without the model level. Throws at the first rule broken.
void ValidateUnitTemplate(const engine::ObjectTemplate& t, const std::string& source) {
  const engine::ComponentTemplate* unit = nullptr;
  for (const auto& c : t.components) {
    if (c.type && c.type->name == "UnitControler") unit = &c;
  }
  if (!unit) throw ContentError(source, "stats", "a unit template needs a UnitControler");
  const json& f = unit->fields;
  // A unit without a head field is looked up as "head", directly under the unit object.
  const std::string head = f.value("head", std::string("head"));
  if (head.empty() || !FindPath(t, head)) {
    throw ContentError(source, "stats.head", "no turret object \"" + head + "\" in the unit");
  }
  if (!f.contains("firePos") || !f["firePos"].is_array() || f["firePos"].empty()) {
    throw ContentError(source, "stats.firePos", "a unit needs at least one fire point");
  }
  for (const auto& p : f["firePos"]) {
    if (!p.is_string() || !FindPath(t, p.get<std::string>())) {
      throw ContentError(source, "stats.firePos",
                         "no fire point object " + p.dump() + " in the unit");
    }
  }
  // A missing value counts as 0 and fails. The values are read as int, so a fireDistance of 0.5
  // becomes 0 and is refused, while 1.5 passes as 1.
  if (f.value("life", 0) < 1) throw ContentError(source, "stats.life", "must be at least 1");
  if (f.value("fireDistance", 0) < 1) {
    throw ContentError(source, "stats.fireDistance", "must be at least 1");
  }
  if (!f.value("canFireAir", false) && !f.value("canFireGround", false)) {
    throw ContentError(source, "stats.canFireGround", "a unit that can fire at nothing");
  }
  bool hasCollider = false;
  for (const auto& c : t.components) hasCollider |= c.type && c.type->name == "BoxCollider";
  if (!hasCollider) throw ContentError(source, "collider", "a unit needs a box collider");
}

// The result holds plain pointers to templates owned by the library, so the library must outlive
// it and must not move a template while later ones are added.
UnitTemplates LoadUnitTemplates(engine::ContentLibrary& library, const std::filesystem::path& root,
                                UnitTemplateOptions options) {
  UnitTemplates out;
  out.blue.assign(kUnitModelCount, nullptr);
  out.red.assign(kUnitModelCount, nullptr);
  // The effects must be loaded before the three lookups by name below.
  for (const auto& file : JsonFiles(root / "templates" / "effects")) library.LoadTemplateFile(file);
  out.projectileBlue = library.FindTemplate("projectile_blue");
  out.projectileRed = library.FindTemplate("projectile_red");
  out.explosion = library.FindTemplate("explosion");

  const auto files = JsonFiles(root / "templates" / "units");
  for (const auto& file : files) {
    const std::string source = file.string();
    const json def = ReadJson(file);
    if (!def.is_object()) throw ContentError(source, "", "a unit definition must be a JSON object");
    for (const char* key : {"model", "shape", "collider", "stats"}) {
      if (!def.contains(key)) throw ContentError(source, key, "missing");
    }
    if (!def["model"].is_number_integer())
      throw ContentError(source, "model", "must be a whole number");
    const int model = def["model"].get<int>();
    if (model < 0 || model >= kUnitModelCount)
      throw ContentError(source, "model", "must be 0 to 10");
    // Looking at blue is enough, here and in the final check, because each definition fills both
    // teams.
    if (out.blue[static_cast<size_t>(model)]) {
      throw ContentError(source, "model", "model " + std::to_string(model) + " is defined twice");
    }
    if (!def["shape"].is_string()) throw ContentError(source, "shape", "must be a model name");
    const auto shapeFile = root / "models" / (def["shape"].get<std::string>() + ".json");
    if (!std::filesystem::exists(shapeFile)) {
      throw ContentError(source, "shape", "no model file " + shapeFile.string());
    }
    json shape = ReadJson(shapeFile);
    // Bare shapes have no components left, so Recolour finds nothing to paint in them.
    if (!options.shapes) shape = BareShape(shape);
    const bool air = def.value("air", false);
    const json& stats = def["stats"];
    if (!stats.is_object()) throw ContentError(source, "stats", "must be an object");

    for (int team = 1; team <= 2; ++team) {
      // value() returns a copy of the children, so painting the blue unit leaves the shape clean
      // for the red one. A ground unit's model hangs 1 below the unit object; an air unit's sits
      // level with it.
      json model_child = {{"name", "model"},
                          {"position", json::array({0, air ? 0.0 : -1.0, 0})},
                          {"children", shape.value("children", json::array())}};
      Recolour(model_child, team == 1 ? kBlueBody : kRedBody);
      if (options.shapes)
        model_child["children"].push_back(
            {{"name", "teamMark"},
             {"position", json::array({0, air ? 0.6 : 2.2, 0})},
             {"scale", json::array({0.8, 0.15, 0.8})},
             {"components", json::array({{{"type", "MeshRenderer"},
                                          {"mesh", "box"},
                                          {"color", team == 1 ? kBlueMark : kRedMark}}})}});
      json unit = stats;
      // Set after copying the stats, so these four win over entries of the same name in the file.
      unit["type"] = "UnitControler";
      unit["team"] = team;
      unit["model"] = model;
      unit["AirVehicle"] = air;
      // Air units are kinematic and feel no gravity. Ground units are moved by physics, with
      // rotation about x and z frozen so they cannot tip over.
      json body = {{"type", "Rigidbody"},     {"mass", def.value("mass", 1.0)},
                   {"useGravity", !air},      {"isKinematic", air},
                   {"freezeRotationX", true}, {"freezeRotationZ", true}};
      json box = {
          {"type", "BoxCollider"}, {"size", def["collider"]}, {"center", json::array({0, 0, 0})}};
      const std::string name =
          std::string(team == 1 ? "unit_blue_" : "unit_red_") + std::to_string(model);
      // json::array states the list outright; a brace list with a single element can be read as a
      // plain copy of that element.
      json children = json::array({model_child});
      if (options.shapes && team == 1) {
        // The player's units show their selection as a flat disc on the ground under them,
        // a little wider than the hull so its rim shows around it; hidden until selected.
        const json& size = def["collider"];
        // A collider of [3, 2, 4] gives a disc scaled 4.5 by 6. A side that cannot be read falls
        // back to 5.
        const double w = (size.is_array() && size.size() == 3 && size[0].is_number())
                             ? size[0].get<double>() * 1.5
                             : 5.0;
        const double d = (size.is_array() && size.size() == 3 && size[2].is_number())
                             ? size[2].get<double>() * 1.5
                             : 5.0;
        // At -0.95 the disc lies 0.05 above the origin of a ground unit's model, which is at -1.
        children.push_back({{"name", "selected"},
                            {"active", false},
                            {"position", json::array({0, air ? -0.8 : -0.95, 0})},
                            {"scale", json::array({w, 0.04, d})},
                            {"components", json::array({{{"type", "MeshRenderer"},
                                                         {"mesh", "cylinder"},
                                                         {"color", kSelectedMark}}})}});
        unit["selected"] = "selected";
      }
      json t = {{"name", name},
                {"tag", team == 1 ? "Player" : "Enemy"},
                {"layer", kUnitLayer},
                {"components", json::array({unit, body, box})},
                {"children", children}};
      // Replaces the children list, which loses nothing here: the selection disc is added only
      // when shapes are on.
      if (!options.shapes) Flatten(t, model_child, air ? 0.0 : -1.0);
      const engine::ObjectTemplate& made = library.AddTemplate(name, t, source);
      ValidateUnitTemplate(made, source);
      (team == 1 ? out.blue : out.red)[static_cast<size_t>(model)] = &made;
    }
  }
  // A gap in the model numbers is an error, so after a normal return each index holds a template
  // for both teams.
  for (int m = 0; m < kUnitModelCount; ++m) {
    if (!out.blue[static_cast<size_t>(m)]) {
      throw ContentError((root / "templates" / "units").string(), "model",
                         "no definition of unit model " + std::to_string(m));
    }
  }
  return out;
}

}  // namespace vorkan
