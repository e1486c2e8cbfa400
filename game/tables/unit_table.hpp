#pragma once
// The unit table (content/tables/units.json), read by the game and by the game service
// through this one loader: training prices, training times (on order, and the bar's scale of
// an entry restored from the stored queue), the army places each model takes and the sound of
// its shots. Immutable
// once loaded, so any thread may read it. Errors are engine::ContentError naming the key.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorkan {

inline constexpr int kUnitTableModels = 11;  // factory models 0 .. 10

struct UnitDef {
  int model = 0;
  std::string name;
  int64_t energy = 0, metal = 0;  // training price
  int64_t train_seconds = 0;      // from order to the unit
  int64_t restore_seconds = 0;    // progress-bar scale of a restored entry
  int size = 1;                   // army places taken
  std::string shot_sound{};       // "slug", "fire", "tank", or empty (silent shots)
};

struct UnitTable {
  std::vector<UnitDef> models;  // index = model number
  const UnitDef* Find(int64_t model) const {
    if (model < 0 || model >= static_cast<int64_t>(models.size())) return nullptr;
    return &models[static_cast<size_t>(model)];
  }
};

// Reads one units.json (models listed 0, 1, 2, ..., at most 11); throws engine::ContentError.
UnitTable LoadUnitTable(const std::filesystem::path& file);

}  // namespace vorkan
