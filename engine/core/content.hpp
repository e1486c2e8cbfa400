#pragma once
// Content as data: component types with named fields, object templates and scenes read from
// JSON under content/. A bad file, an unknown component type or field, or a value of the wrong
// kind is a ContentError naming the file and the key; the game refuses to start on it.
//
// Template file (content/templates/NAME.json) or an entry of a scene's "objects":
//   { "name": "Box", "tag": "Untagged", "layer": 0, "active": true,
//     "position": [0,0,0], "rotation": [0,90,0], "scale": [1,1,1],
//     "components": [ { "type": "Spinner", "speed": 30 } ],
//     "children": [ { ... } ] }
// Scene file (content/scenes/NAME.json): { "name": "menu", "buildIndex": 1, "objects": [ ... ] }
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/atomic_field.hpp"
#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/core/object_template.hpp"
#include "engine/core/tracked.hpp"

namespace vorkan::engine {

class ContentLibrary;
class Engine;

struct ContentError : std::runtime_error {
  ContentError(const std::string& file, const std::string& key, const std::string& what);
  std::string file, key;
};

// A name of a template, resolved against the content library when the component is made.
struct TemplateRef {
  std::string name;
  const ObjectTemplate* get() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }
  const ObjectTemplate* ptr = nullptr;
};

// Conversions from JSON for field types; throws std::invalid_argument on a wrong kind.
void ReadField(const nlohmann::json& j, int& v);
void ReadField(const nlohmann::json& j, float& v);
void ReadField(const nlohmann::json& j, double& v);
void ReadField(const nlohmann::json& j, bool& v);
void ReadField(const nlohmann::json& j, std::string& v);
void ReadField(const nlohmann::json& j, Vector2& v);
void ReadField(const nlohmann::json& j, Vector3& v);
template <class E>
requires std::is_enum_v<E>
void ReadField(const nlohmann::json& j, E& v) {
  int i = 0;
  ReadField(j, i);
  v = static_cast<E>(i);
}
// Fields that workers share are whole-value atomics; they read like their value.
template <class T>
void ReadField(const nlohmann::json& j, AtomicField<T>& v) {
  T value{};
  ReadField(j, value);
  v.store(value);
}
template <class T>
void ReadField(const nlohmann::json& j, std::vector<T>& v) {
  if (!j.is_array()) throw std::invalid_argument("expected an array");
  v.clear();
  for (const auto& e : j) {
    T item{};
    ReadField(e, item);
    v.push_back(std::move(item));
  }
}

struct ComponentType {
  using Factory = std::function<std::shared_ptr<Component>()>;
  using Setter = std::function<void(Component&, const nlohmann::json&, const ContentLibrary*)>;
  std::string name;
  Factory make;
  std::map<std::string, Setter, std::less<>> fields;
};

// Field table of one component type: registry.Add<Spinner>("Spinner").Field("speed",
// &Spinner::speed);
template <class T>
class ComponentTypeBuilder {
 public:
  explicit ComponentTypeBuilder(ComponentType& type) : type_(&type) {}
  // `member` may belong to a base of T (a component's shared part).
  template <class M, class B>
  requires std::is_base_of_v<B, T> ComponentTypeBuilder& Field(const std::string& name,
                                                               M B::*member) {
    type_->fields[name] = [member](Component& c, const nlohmann::json& j,
                                   const ContentLibrary* lib) {
      Assign(static_cast<T&>(c).*member, j, lib);
    };
    return *this;
  }

 private:
  template <class M>
  static void Assign(M& target, const nlohmann::json& j, const ContentLibrary*) {
    ReadField(j, target);
  }
  template <class M>
  static void Assign(Tracked<M>& target, const nlohmann::json& j, const ContentLibrary*) {
    M value = target;
    ReadField(j, value);
    target = value;
  }
  static void Assign(TemplateRef& target, const nlohmann::json& j, const ContentLibrary* lib);
  ComponentType* type_;
};

class ComponentRegistry {
 public:
  template <class T>
  ComponentTypeBuilder<T> Add(const std::string& name) {
    auto& type = types_[name];
    type.name = name;
    type.make = [] { return std::make_shared<T>(); };
    return ComponentTypeBuilder<T>(type);
  }
  const ComponentType* Find(std::string_view name) const;

 private:
  std::map<std::string, ComponentType, std::less<>> types_;
};

// Makes a component of `type` and sets `fields` on it; errors name `source` and the key.
std::shared_ptr<Component> MakeComponent(const ComponentType& type, const nlohmann::json& fields,
                                         const std::string& source,
                                         const ContentLibrary* library = nullptr);

// Parses one JSON file (comments allowed); a missing file or bad JSON is a ContentError naming it.
nlohmann::json ReadJsonFile(const std::filesystem::path& file);

// The *.json files directly in `dir`, sorted by name; empty when there is no such folder.
std::vector<std::filesystem::path> JsonFilesIn(const std::filesystem::path& dir);

struct SceneDescription {
  std::string name;
  int buildIndex = -1;
  std::vector<ObjectTemplate> objects;
  std::string source;
};

// Every template and scene of a content folder, loaded and checked once at start.
class ContentLibrary {
 public:
  explicit ContentLibrary(const ComponentRegistry& registry) : registry_(&registry) {}

  // Folders of a content root whose *.json files are object templates, named by file stem.
  static constexpr const char* kTemplateFolders[] = {"templates", "models", "ui", "ads"};
  // Loads the template folders, then root/scenes/*.json, then checks every template reference;
  // throws ContentError.
  void LoadFolder(const std::filesystem::path& root);
  // Every *.json of one folder as a template, in name order (a missing folder adds nothing).
  void LoadTemplateFolder(const std::filesystem::path& dir);
  void LoadTemplateFile(const std::filesystem::path& file);
  void LoadSceneFile(const std::filesystem::path& file);
  // Parses one template from JSON text (tests); `source` names it in errors.
  const ObjectTemplate& AddTemplate(const std::string& name, const nlohmann::json& j,
                                    const std::string& source);

  const ObjectTemplate* FindTemplate(std::string_view name) const;
  const ObjectTemplate& GetTemplate(std::string_view name) const;  // throws ContentError
  const std::map<int, SceneDescription>& scenes() const { return scenes_; }
  // Registers every loaded scene with the engine (the builder instantiates its objects).
  void RegisterScenes(Engine& engine) const;
  const ComponentRegistry& registry() const { return *registry_; }

 private:
  ObjectTemplate ParseObject(const nlohmann::json& j, const std::string& source,
                             const std::string& path) const;
  // Makes every component once more with references resolved (all files are in by now).
  void CheckReferences() const;

  const ComponentRegistry* registry_;
  std::map<std::string, ObjectTemplate, std::less<>> templates_;
  std::map<int, SceneDescription> scenes_;
};

template <class T>
void ComponentTypeBuilder<T>::Assign(TemplateRef& target, const nlohmann::json& j,
                                     const ContentLibrary* lib) {
  std::string name;
  ReadField(j, name);
  target.name = name;
  target.ptr = lib ? lib->FindTemplate(name) : nullptr;
  if (lib && !target.ptr && !name.empty()) throw std::invalid_argument("no template named " + name);
}

}  // namespace vorkan::engine
