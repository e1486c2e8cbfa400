/*
 * Reads the unit JSON into a UnitTable indexed by model number. Reader throws at the first bad
 * key, so the caller gets a complete table or none. Unlike the building list, this one may be
 * shorter than its limit, so Find can return null for a model number below kUnitTableModels.
 */
#include "game/tables/unit_table.hpp"

#include "game/tables/table_reader.hpp"

namespace vorkan {

using tables::kBig;
using tables::Reader;

UnitTable LoadUnitTable(const std::filesystem::path& file) {
  const tables::json j = engine::ReadJsonFile(file);
  const Reader r{file.string()};
  UnitTable t;
  const tables::json& models = r.At(j, "models", "");
  if (!models.is_array() || models.empty()) r.Fail("models", "not a non-empty list");
  if (models.size() > kUnitTableModels) r.Fail("models", "at most 11 unit models");
  for (size_t i = 0; i < models.size(); ++i) {
    const std::string p = "models[" + std::to_string(i) + "].";
    const tables::json& m = models[i];
    UnitDef u;
    u.model = static_cast<int>(r.Int(m, "model", p, 0, 1000));
    // Find indexes the vector by model number, so a gap or a swapped pair would return the wrong
    // unit.
    if (u.model != static_cast<int>(i)) r.Fail(p + "model", "models must be listed 0, 1, 2, ...");
    u.name = r.Text(m, "name", p);
    u.energy = r.Int(m, "energy", p, 0, kBig);
    u.metal = r.Int(m, "metal", p, 0, kBig);
    u.train_seconds = r.Int(m, "train_seconds", p, 0, 86400);
    u.restore_seconds = r.Int(m, "restore_seconds", p, 0, 86400);
    u.size = static_cast<int>(r.Int(m, "size", p, 1, 100));
    if (m.contains("shot_sound")) u.shot_sound = r.Text(m, "shot_sound", p);  // absent: silent
    t.models.push_back(u);
  }
  return t;
}

}  // namespace vorkan
