/*
 * Turns the building JSON into a BuildingTable, checking each value as it is read. Reader throws
 * at the first bad key, so the caller gets a complete table or none. The command centre is read
 * first, then the models in index order, each with a path prefix that puts its position into the
 * error text.
 */
#include "game/tables/building_table.hpp"

#include "game/tables/table_reader.hpp"

namespace vorkan {

using tables::json;
using tables::kBig;
using tables::Reader;

BuildingTable LoadBuildingTable(const std::filesystem::path& file) {
  const json j = engine::ReadJsonFile(file);
  const Reader r{file.string()};
  BuildingTable t;
  t.unlisted_price = r.Int(j, "unlisted_price", "", 0, kBig);
  const json& cc = r.At(j, "command_center", "");
  t.center_x = r.Int(cc, "x", "command_center.", -1000, 1000);
  t.center_z = r.Int(cc, "z", "command_center.", -1000, 1000);
  t.center_half_size = r.Int(cc, "half_size", "command_center.", 0, 500);
  t.center_life = static_cast<int>(r.Int(cc, "life", "command_center.", 1, 1'000'000'000));
  const json& models = r.At(j, "models", "");
  if (!models.is_array() || models.size() != kBuildingModelCount)
    r.Fail("models", "must list the " + std::to_string(kBuildingModelCount) + " building models");
  for (size_t i = 0; i < models.size(); ++i) {
    const std::string p = "models[" + std::to_string(i) + "].";
    const json& m = models[i];
    BuildingDef b;
    b.model = static_cast<int>(r.Int(m, "model", p, 0, 1000));
    // BuildingTable::Find uses the model number as the vector index, so number and position must
    // agree. An entry 3 that says model 4 fails as "models[3].model".
    if (b.model != static_cast<int>(i)) r.Fail(p + "model", "models must be listed 0, 1, 2, ...");
    b.name = r.Text(m, "name", p);
    b.metal = r.Int(m, "metal", p, 0, kBig);
    const json& area = r.At(m, "area", p);
    r.Range(area, "x", p + "area.", b.min_x, b.max_x);
    r.Range(area, "z", p + "area.", b.min_z, b.max_z);
    const json& snap = r.At(m, "snap", p);
    // Positions are divided by the step when they are snapped, so zero is refused.
    b.snap_step = r.Int(snap, "step", p + "snap.", 1, 1000);
    b.snap_offset = r.Int(snap, "offset", p + "snap.", -1000, 1000);
    // The upper limit is one year, 31,536,000 seconds.
    b.build_seconds = r.Int(m, "build_seconds", p, 0, 365LL * 86400);
    b.half_size = r.Int(m, "half_size", p, 0, 500);
    b.energy_per_hour = r.Num(m, "energy_per_hour", p, 0, 1e9);
    b.metal_per_hour = r.Num(m, "metal_per_hour", p, 0, 1e9);
    b.capacity = static_cast<int>(r.Int(m, "capacity", p, 0, 1000));
    b.life = static_cast<int>(r.Int(m, "life", p, 1, 1'000'000'000));
    // The two tower models must carry their fire figures; the others must not.
    const bool tower = b.model == kTurretModel || b.model == kCannonModel;
    if (tower) {
      // The minimum is 1 because isTower() recognises a tower by a firedistance above zero.
      b.firedistance = static_cast<int>(r.Int(m, "firedistance", p, 1, 10000));
      b.damage = static_cast<int>(r.Int(m, "damage", p, 0, 1'000'000'000));
      // The lower limit keeps the wait between two fire decisions above zero.
      b.firewait = static_cast<float>(r.Num(m, "firewait", p, 0.02, 3600));
    } else {
      // The mere presence of a key is refused, even with the value 0.
      for (const char* key : {"firedistance", "damage", "firewait"}) {
        if (m.contains(key)) r.Fail(p + key, "only the turret and the cannon fire");
      }
    }
    t.models.push_back(b);
  }
  return t;
}

}  // namespace vorkan
