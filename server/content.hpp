#pragma once
// Definitions the service's rules read: building, unit and gem tables shared with the client
// (content/tables/) and the service's own settings (content/server/rules.json). Loaded and
// validated once at start; immutable afterwards, so every request thread reads them freely.
#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/content.hpp"
#include "game/tables/building_table.hpp"
#include "game/tables/unit_table.hpp"

namespace vorkan::server {

// One content error for the game and the service: it names the file and the key.
using ContentError = engine::ContentError;

// The building and unit tables are the game's own (game/tables), read by the same loaders on
// both sides.
using BuildingModel = vorkan::BuildingDef;
using UnitModel = vorkan::UnitDef;

struct GemPack {
  int64_t energy = 0, metal = 0, gems = 0;
};

struct BotSettings {
  int64_t energy_per_level = 3000, metal_per_level = 500;
  int units_per_level = 4;
  int64_t rebuild_seconds_per_unit = 600;
};

// From a unit's template (content/templates/units): how fast it moves and how far it fires,
// in world units; what the service needs to tell when a battle could have been won.
struct UnitReach {
  double speed = 0;  // 0: unknown (no travel time is then assumed)
  double fire_distance = 0;
};

struct Content {
  std::vector<BuildingModel> buildings;  // index = model number
  int64_t unlisted_building_price = 9999999;
  int64_t center_x = 0, center_z = 0, center_half_size = 14;
  std::vector<UnitModel> units;  // index = model number
  std::vector<GemPack> packs;
  int64_t unlisted_pack_price = 9999999;
  double finish_gems_per_second = 0.003;

  // rules.json
  double start_energy = 5000, start_metal = 8000;
  int64_t start_gems = 2000;
  int start_tutorial = 1;
  std::vector<UnitReach> reach;         // index = unit model; empty without unit templates
  std::array<int, 11> tutorial_army{};  // units granted per model at tutorial start
  int max_tutorial = 28;
  size_t max_units = 200;
  int64_t field_half_extent = 1000, enemy_answer_half_extent = 290;
  int base_capacity = 32;
  int64_t training_grace_seconds = 5;
  int64_t battle_window_seconds = 1800, protection_seconds = 86400;
  int64_t survivor_report_grace_seconds = 60;
  int64_t gem_max_per_report = 100, gem_min_interval_seconds = 30, gem_max_per_day = 10;
  size_t max_nickname = 24, max_email = 254, max_identity = 128, max_device_model = 128,
         max_transaction_id = 256;
  size_t max_body_bytes = 65536, max_buildings = 300;
  int requests_per_second = 20;
  int new_accounts_per_minute = 30;  // per client address
  int64_t played_time_write_seconds = 60;
  BotSettings bots;

  const BuildingModel* Building(int64_t model) const;
  const UnitModel* Unit(int64_t model) const;
  // Gem price of an energy or metal pack; unlisted_pack_price when the amount is not a pack.
  int64_t EnergyPackPrice(int64_t energy) const;
  int64_t MetalPackPrice(int64_t metal) const;
};

// Reads content_dir/tables/{buildings,units,gem_prices}.json and content_dir/server/rules.json.
Content LoadContent(const std::filesystem::path& content_dir);

// The content directory the build was made with (the source tree's content/).
std::filesystem::path DefaultContentDir();

}  // namespace vorkan::server
