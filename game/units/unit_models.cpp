/*
 * Turns a JSON list of unit models into a table looked up by model number, and holds the one table
 * the program shares. Parsing checks each entry and throws on the first bad one, so a caller gets
 * a complete table or none. The shared table is installed explicitly or, failing that, read from
 * the content folder at first use.
 */
#include "game/units/unit_models.hpp"

#include <memory>

#include <nlohmann/json.hpp>

#include "engine/core/content.hpp"
#include "engine/core/log.hpp"

#ifndef VORKAN_CONTENT_DIR
#define VORKAN_CONTENT_DIR "content"
#endif

namespace vorkan {
namespace {

std::unique_ptr<UnitModels>& Installed() {
  static std::unique_ptr<UnitModels> table;
  return table;
}

}  // namespace

UnitModels UnitModels::FromJson(const nlohmann::json& j, const std::string& source) {
  using engine::ContentError;
  if (!j.is_object() || !j.contains("models") || !j["models"].is_array()) {
    throw ContentError(source, "models", "not a list");
  }
  UnitModels t;
  const auto& list = j["models"];
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string p = "models[" + std::to_string(i) + "].";
    const auto& m = list[i];
    if (!m.is_object()) throw ContentError(source, p, "not an object");
    UnitModel u;
    // The number must equal the place in the list: the fourth entry has to say 3. A gap, duplicate
    // or reordering throws, which lets Of() use the number as an index.
    if (!m.contains("model") || !m["model"].is_number_integer() ||
        m["model"].get<int>() != static_cast<int>(i)) {
      throw ContentError(source, p + "model", "models must be listed 0, 1, 2, ...");
    }
    u.model = static_cast<int>(i);
    if (!m.contains("size") || !m["size"].is_number_integer() || m["size"].get<int>() < 0) {
      throw ContentError(source, p + "size", "missing or not a whole number of places");
    }
    u.size = m["size"].get<int>();
    if (m.contains("name") && m["name"].is_string()) u.name = m["name"].get<std::string>();
    if (!m.contains("shot_sound") || !m["shot_sound"].is_string()) {
      throw ContentError(source, p + "shot_sound", "missing or not a text");
    }
    u.shotSound = m["shot_sound"].get<std::string>();
    t.models_.push_back(std::move(u));
  }
  return t;
}

UnitModels UnitModels::Load(const std::filesystem::path& file) {
  return FromJson(engine::ReadJsonFile(file), file.string());
}

const UnitModels& UnitModels::Current() {
  auto& t = Installed();
  if (!t) {
    const std::filesystem::path file =
        std::filesystem::path(VORKAN_CONTENT_DIR) / "tables" / "units.json";
    try {
      t = std::make_unique<UnitModels>(Load(file));
    } catch (const std::exception& e) {
      engine::log::Error("unit table unreadable, every model costs nothing and is silent: {}",
                         e.what());
      // The empty table stays installed, so later calls neither read the file nor log again, and
      // Of() gives null until Use() installs another.
      t = std::make_unique<UnitModels>();
    }
  }
  return *t;
}

void UnitModels::Use(UnitModels table) {
  // Destroys the former table, ending references from Current() and pointers from Of() into it.
  Installed() = std::make_unique<UnitModels>(std::move(table));
}

const UnitModel* UnitModels::Of(int model) const {
  // Negatives must be refused before the cast, which would turn -1 into a huge index.
  if (model < 0 || model >= static_cast<int>(models_.size())) return nullptr;
  return &models_[static_cast<size_t>(model)];
}

}  // namespace vorkan
