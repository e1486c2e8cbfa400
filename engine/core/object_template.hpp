#pragma once
// A data description of a scene object and its children, as read from content/ JSON.
// Instantiate turns it into live objects; it is immutable once loaded.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/math.hpp"

namespace vorkan::engine {

struct ComponentType;
class ContentLibrary;

struct ComponentTemplate {
  const ComponentType* type = nullptr;
  const ContentLibrary* library = nullptr;           // resolves template references when made
  nlohmann::json fields = nlohmann::json::object();  // checked against the type at load
};

struct ObjectTemplate {
  std::string name = "GameObject";
  std::string tag = "Untagged";
  int layer = 0;
  bool active = true;
  Vector3 position;
  Vector3 euler;  // degrees
  Vector3 scale = Vector3::one();
  std::vector<ComponentTemplate> components;
  std::vector<ObjectTemplate> children;
  std::string source;  // file it came from, for error messages
};

}  // namespace vorkan::engine
