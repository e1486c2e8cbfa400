#pragma once
// The building table (content/tables/buildings.json), read once by the game and by the game
// service through this one loader: placement prices and rules, construction times, production,
// capacity, and the figures of a standing building (life; range, damage and cadence of the two
// towers). Immutable once loaded, so any thread may read it.
//
// A missing file, bad JSON, a missing key or a value out of range is an engine::ContentError
// naming the file and the key ("models[6].firewait").
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorkan {

// Building model numbers as the service's lists and the placement command carry them.
inline constexpr int kBuildingModelCount = 8;  // 0 generator .. 7 cannon
inline constexpr int kTurretModel = 6;
inline constexpr int kCannonModel = 7;
inline constexpr int kParkingModel = 5;

struct BuildingDef {
  int model = 0;
  std::string name;
  int64_t metal = 0;             // placement price
  int64_t min_x = 0, max_x = 0;  // placement clamp area, world units
  int64_t min_z = 0, max_z = 0;
  int64_t snap_step = 20, snap_offset = 0;  // positions are step * nearest(v / step) + offset
  int64_t build_seconds = 0;                // construction time on the service clock
  int64_t half_size = 0;                    // half the side of the square footprint
  double energy_per_hour = 0;               // production once finished
  double metal_per_hour = 0;
  int capacity = 0;  // army places added
  int life = 1;      // hit points of the standing building
  // Towers only (zero for the others): range in world units of plane distance, life taken
  // by each projectile, seconds between two fire decisions.
  int firedistance = 0;
  int damage = 0;
  float firewait = 0;

  bool isTower() const { return firedistance > 0; }
};

struct BuildingTable {
  std::vector<BuildingDef> models;  // index = model number, 0 .. kBuildingModelCount - 1
  int64_t unlisted_price = 9999999;
  int64_t center_x = 0, center_z = 0, center_half_size = 14;
  int center_life = 2000;

  // The model's definition, or null outside the table.
  const BuildingDef* Find(int64_t model) const {
    if (model < 0 || model >= static_cast<int64_t>(models.size())) return nullptr;
    return &models[static_cast<size_t>(model)];
  }
};

// Reads one buildings.json; throws engine::ContentError.
BuildingTable LoadBuildingTable(const std::filesystem::path& file);

}  // namespace vorkan
