#pragma once
// Unit content: the component types of the battlefield for content files, and the unit
// templates of both teams, composed from one definition per model.
//
// A definition (content/templates/units/NN_name.json) gives the model number, the shape
// (a model template of content/models/ built from primitives), the collider box, the body's
// mass, whether it flies, and the UnitControler values ("stats"). The loader composes
// "unit_blue_N" and "unit_red_N": the unit object (tag "Player" or "Enemy", layer kUnitLayer)
// with its UnitControler, Rigidbody and BoxCollider, and the shape under a child "model" in
// the team's colour. Every composed template is checked when it loads: a missing head or fire
// point, no life, no range or a unit that can fire at nothing is a ContentError naming the
// definition file and the key.
#include <filesystem>
#include <vector>

#include "engine/core/content.hpp"

namespace vorkan {

// Physics layers of the battlefield (bit n of a mask = layer n). The free-place search of Z
// treats layers 8 and 9 as taken.
inline constexpr int kBuildingLayer = 8;
inline constexpr int kUnitLayer = 9;
inline constexpr int kTerrainLayer = 10;

inline constexpr int kUnitModelCount = 11;  // factory models 0..10

// "UnitControler", "Building", "FogOfWar", "Explosif", "RotEffect", and the engine's physics
// and render component types.
void RegisterBattleComponents(engine::ComponentRegistry& registry);

struct UnitTemplates {
  std::vector<const engine::ObjectTemplate*> blue;  // index = model
  std::vector<const engine::ObjectTemplate*> red;
  const engine::ObjectTemplate* projectileBlue = nullptr;
  const engine::ObjectTemplate* projectileRed = nullptr;
  const engine::ObjectTemplate* explosion = nullptr;
};

struct UnitTemplateOptions {
  // False: the shape keeps only the turret and its fire points (no meshes). Behaviour is the
  // same (colliders sit on the unit object); a headless run makes a tenth of the objects.
  bool shapes = true;
};

// Loads <root>/templates/units/*.json and <root>/templates/effects/*.json into `library`
// (the shapes are read from <root>/models/). Every model 0..10 must be defined once.
// Throws ContentError.
UnitTemplates LoadUnitTemplates(engine::ContentLibrary& library, const std::filesystem::path& root,
                                UnitTemplateOptions options = {});

// Checks one composed unit template; `source` names the definition in the error.
void ValidateUnitTemplate(const engine::ObjectTemplate& t, const std::string& source);

}  // namespace vorkan
