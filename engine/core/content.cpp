/*
 * Turns JSON into ObjectTemplate trees and scene descriptions, which the library keeps in two
 * maps, by template name and by build index. ReadField checks one value and knows nothing of its
 * origin; ReadKey and MakeComponent catch what it throws and add the source and key. ParseObject
 * serves templates and scene objects alike and calls itself for children. Components are made
 * twice just to test their fields: while parsing, without a library, so template names are not
 * looked up yet, and in CheckReferences, once LoadFolder has read every file. The single loaders
 * do not run that second check.
 */
#include "engine/core/content.hpp"

#include <fstream>

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

// An empty key drops the key part of the message: "a.json: cannot be read" against "a.json: key
// "speed": expected a number".
ContentError::ContentError(const std::string& f, const std::string& k, const std::string& what)
    : std::runtime_error(f + ": " + (k.empty() ? "" : "key \"" + k + "\": ") + what),
      file(f),
      key(k) {}

void ReadField(const nlohmann::json& j, int& v) {
  if (!j.is_number_integer()) throw std::invalid_argument("expected an integer");
  // Read at 64 bits first, so that 3000000000 is seen to be out of range instead of being narrowed
  // to some other int. A literal such as 1.0 has already been refused, as JSON stores it as a
  // float.
  const auto i = j.get<int64_t>();
  if (i < INT32_MIN || i > INT32_MAX) throw std::invalid_argument("integer out of range");
  v = static_cast<int>(i);
}
void ReadField(const nlohmann::json& j, float& v) {
  if (!j.is_number()) throw std::invalid_argument("expected a number");
  v = j.get<float>();
}
void ReadField(const nlohmann::json& j, double& v) {
  // Integers pass too, so 30 and 30.0 both fit a floating-point field.
  if (!j.is_number()) throw std::invalid_argument("expected a number");
  v = j.get<double>();
}
void ReadField(const nlohmann::json& j, bool& v) {
  if (!j.is_boolean()) throw std::invalid_argument("expected true or false");
  v = j.get<bool>();
}
void ReadField(const nlohmann::json& j, std::string& v) {
  if (!j.is_string()) throw std::invalid_argument("expected a text");
  v = j.get<std::string>();
}
void ReadField(const nlohmann::json& j, Vector2& v) {
  if (!j.is_array() || j.size() != 2) throw std::invalid_argument("expected [x, y]");
  ReadField(j[0], v.x);
  ReadField(j[1], v.y);
}
void ReadField(const nlohmann::json& j, Vector3& v) {
  if (!j.is_array() || j.size() != 3) throw std::invalid_argument("expected [x, y, z]");
  ReadField(j[0], v.x);
  ReadField(j[1], v.y);
  ReadField(j[2], v.z);
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
  // The result points into a std::map node, which stays put when more types are added, so
  // templates can hold it as long as the registry lives.
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : &it->second;
}

std::shared_ptr<Component> MakeComponent(const ComponentType& type, const nlohmann::json& fields,
                                         const std::string& source, const ContentLibrary* library) {
  // Fields missing from the JSON keep the values the factory gave them.
  auto c = type.make();
  for (const auto& [key, value] : fields.items()) {
    // The stored JSON is the whole component entry, so its "type" comes along with the real
    // fields.
    if (key == "type") continue;
    auto it = type.fields.find(key);
    if (it == type.fields.end()) {
      throw ContentError(source, key, "component " + type.name + " has no field of that name");
    }
    try {
      it->second(*c, value, library);
    } catch (const std::invalid_argument& e) {
      throw ContentError(source, key, type.name + ": " + e.what());
    } catch (const nlohmann::json::exception& e) {
      throw ContentError(source, key, type.name + ": " + e.what());
    }
  }
  return c;
}

nlohmann::json ReadJsonFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw ContentError(file.string(), "", "cannot be read");
  try {
    return nlohmann::json::parse(in, nullptr, true, /*ignore_comments=*/true);
  } catch (const nlohmann::json::parse_error& e) {
    throw ContentError(file.string(), "", std::string("is not valid JSON: ") + e.what());
  }
}

namespace {

template <class T>
void ReadKey(const nlohmann::json& j, const char* key, T& out, const std::string& source,
             const std::string& path) {
  // A missing key leaves `out` as it was, so the caller's initial value is the default. A null is
  // not missing: it reaches ReadField and is refused.
  auto it = j.find(key);
  if (it == j.end()) return;
  try {
    ReadField(*it, out);
  } catch (const std::invalid_argument& e) {
    // `path` is empty or ends in a dot, so "children[1]." and "layer" give "children[1].layer".
    throw ContentError(source, path + key, e.what());
  }
}

}  // namespace

ObjectTemplate ContentLibrary::ParseObject(const nlohmann::json& j, const std::string& source,
                                           const std::string& path) const {
  if (!j.is_object())
    throw ContentError(source, path, "an object description must be a JSON object");
  static const char* kKeys[] = {"name",     "tag",   "layer",      "active",  "position",
                                "rotation", "scale", "components", "children"};
  // Unknown keys are refused so that a misspelt "positon" stops the load instead of leaving the
  // object at its default place.
  for (const auto& item : j.items()) {
    const std::string& key = item.key();
    if (std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; }) ==
        std::end(kKeys)) {
      throw ContentError(source, path + key, "unknown key of an object");
    }
  }
  ObjectTemplate t;
  t.source = source;
  ReadKey(j, "name", t.name, source, path);
  ReadKey(j, "tag", t.tag, source, path);
  ReadKey(j, "layer", t.layer, source, path);
  if (t.layer < 0 || t.layer > 31) throw ContentError(source, path + "layer", "must be 0 to 31");
  ReadKey(j, "active", t.active, source, path);
  ReadKey(j, "position", t.position, source, path);
  ReadKey(j, "rotation", t.euler, source, path);
  ReadKey(j, "scale", t.scale, source, path);
  if (auto it = j.find("components"); it != j.end()) {
    if (!it->is_array()) throw ContentError(source, path + "components", "must be an array");
    for (size_t i = 0; i < it->size(); ++i) {
      const auto& cj = (*it)[i];
      const std::string cpath = path + "components[" + std::to_string(i) + "].";
      // The order matters: a const JSON object must not be indexed with a key it lacks, so
      // contains comes before cj["type"].
      if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
        throw ContentError(source, cpath + "type", "a component needs a \"type\" text");
      }
      const auto* type = registry_->Find(cj["type"].get<std::string>());
      if (!type) {
        throw ContentError(source, cpath + "type",
                           "unknown component type " + cj["type"].get<std::string>());
      }
      // Made once now so that a bad field fails at load, not at the first Instantiate.
      MakeComponent(*type, cj, source + " (" + cpath.substr(0, cpath.size() - 1) + ")");
      // The trial component is dropped; the template keeps the JSON and this library's address, so
      // the library must not move while its templates are in use.
      t.components.push_back({type, this, cj});
    }
  }
  if (auto it = j.find("children"); it != j.end()) {
    if (!it->is_array()) throw ContentError(source, path + "children", "must be an array");
    for (size_t i = 0; i < it->size(); ++i) {
      t.children.push_back(
          ParseObject((*it)[i], source, path + "children[" + std::to_string(i) + "]."));
    }
  }
  return t;
}

const ObjectTemplate& ContentLibrary::AddTemplate(const std::string& name, const nlohmann::json& j,
                                                  const std::string& source) {
  ObjectTemplate t = ParseObject(j, source, "");
  if (!j.contains("name")) t.name = name;
  // A repeated name replaces the earlier template, so ads/box.json wins over templates/box.json.
  // The map node is reused, so pointers to it stay valid and see the new content. Parsing came
  // first, so a bad description leaves the old one in place.
  auto [it, inserted] = templates_.insert_or_assign(name, std::move(t));
  return it->second;
}

void ContentLibrary::LoadTemplateFile(const std::filesystem::path& file) {
  AddTemplate(file.stem().string(), ReadJsonFile(file), file.string());
}

void ContentLibrary::LoadSceneFile(const std::filesystem::path& file) {
  const std::string source = file.string();
  const auto j = ReadJsonFile(file);
  if (!j.is_object()) throw ContentError(source, "", "a scene must be a JSON object");
  SceneDescription d;
  d.source = source;
  d.name = file.stem().string();
  ReadKey(j, "name", d.name, source, "");
  ReadKey(j, "buildIndex", d.buildIndex, source, "");
  // Also catches a missing buildIndex, which leaves the default of -1.
  if (d.buildIndex < 0)
    throw ContentError(source, "buildIndex", "a scene needs a build index >= 0");
  // Unlike template names, build indexes may not repeat.
  if (scenes_.count(d.buildIndex)) {
    throw ContentError(source, "buildIndex",
                       "build index already used by " + scenes_[d.buildIndex].source);
  }
  for (const auto& [key, _] : j.items()) {
    if (key != "name" && key != "buildIndex" && key != "objects") {
      throw ContentError(source, key, "unknown key of a scene");
    }
  }
  if (auto it = j.find("objects"); it != j.end()) {
    if (!it->is_array()) throw ContentError(source, "objects", "must be an array");
    for (size_t i = 0; i < it->size(); ++i) {
      d.objects.push_back(ParseObject((*it)[i], source, "objects[" + std::to_string(i) + "]."));
    }
  }
  // Stored last, so a file that fails leaves no half-read scene behind.
  scenes_[d.buildIndex] = std::move(d);
}

std::vector<std::filesystem::path> JsonFilesIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // Subfolders are not entered, and the extension must match in case: "a.JSON" is skipped.
    if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());  // a fixed order: later files win ties the same way
  return files;
}

void ContentLibrary::LoadTemplateFolder(const std::filesystem::path& dir) {
  for (const auto& f : JsonFilesIn(dir)) LoadTemplateFile(f);
}

void ContentLibrary::LoadFolder(const std::filesystem::path& root) {
  for (const char* folder : kTemplateFolders) LoadTemplateFolder(root / folder);
  for (const auto& f : JsonFilesIn(root / "scenes")) LoadSceneFile(f);
  CheckReferences();
}

void ContentLibrary::CheckReferences() const {
  // A std::function, because the lambda has to call itself for children.
  std::function<void(const ObjectTemplate&)> check = [&](const ObjectTemplate& t) {
    // Passing `this` makes the TemplateRef setters look names up, and an unknown one throws; an
    // empty name is allowed and stays null. The components made here are discarded.
    for (const auto& c : t.components) MakeComponent(*c.type, c.fields, t.source, this);
    for (const auto& child : t.children) check(child);
  };
  for (const auto& [_, t] : templates_) check(t);
  for (const auto& [_, s] : scenes_) {
    for (const auto& o : s.objects) check(o);
  }
}

const ObjectTemplate* ContentLibrary::FindTemplate(std::string_view name) const {
  auto it = templates_.find(name);
  return it == templates_.end() ? nullptr : &it->second;
}

const ObjectTemplate& ContentLibrary::GetTemplate(std::string_view name) const {
  if (const auto* t = FindTemplate(name)) return *t;
  // No file is being read here, so a fixed label takes the place of the file name.
  throw ContentError("content/templates", std::string(name), "no such template");
}

void ContentLibrary::RegisterScenes(Engine& engine) const {
  for (const auto& [index, d] : scenes_) {
    // The builder holds a pointer to the description, not a copy, so the library must outlive the
    // engine's use of it. Each load of the scene instantiates from the same description again.
    const SceneDescription* desc = &d;
    engine.RegisterScene(index, d.name, [desc](Scene& scene) {
      for (const auto& o : desc->objects) scene.Instantiate(o);
    });
  }
}

}  // namespace vorkan::engine
