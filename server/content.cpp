/*
 * Reads the JSON tables and the service rules into one Content value, then answers lookups on it.
 * LoadContent runs the loaders one after another on the same Content, and later ones check their
 * model numbers against the unit list, so their order matters. Values pass through Reader with a
 * lower and an upper bound, and an error names the file and the key. After loading, the lookup
 * methods work on the filled vectors without changing them.
 */
#include "server/content.hpp"

#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/core/content.hpp"
#include "game/tables/table_reader.hpp"

namespace vorkan::server {

namespace {

using nlohmann::json;

// The content tables' typed reader: errors name the file and the key.
using tables::kBig;
using tables::Reader;

// The one JSON reader of the content (comments allowed, errors name the file).
json ReadJson(const std::filesystem::path& path) {
  return engine::ReadJsonFile(path);
}

// The model list is moved out of the table and the plain numbers are copied. A model's index in
// the list is its number, so the order must stay as loaded.
void LoadBuildings(const std::filesystem::path& path, Content& c) {
  BuildingTable t = LoadBuildingTable(path);
  c.buildings = std::move(t.models);
  c.unlisted_building_price = t.unlisted_price;
  c.center_x = t.center_x;
  c.center_z = t.center_z;
  c.center_half_size = t.center_half_size;
}

void LoadUnits(const std::filesystem::path& path, Content& c) {
  c.units = LoadUnitTable(path).models;
}

void LoadPrices(const std::filesystem::path& path, Content& c) {
  // The file is parsed once; the Reader holds just the path, to name it in errors.
  const json j = ReadJson(path);
  Reader r{path.string()};
  c.unlisted_pack_price = r.Int(j, "unlisted_price", "", 0, kBig);
  c.finish_gems_per_second = r.Num(j, "finish_gems_per_second", "", 0, 1000);
  const json& packs = r.At(j, "packs", "");
  if (!packs.is_array()) r.Fail("packs", "not a list");
  for (size_t i = 0; i < packs.size(); ++i) {
    // The prefix puts the list position into error keys: for i = 2 it is "packs[2].", so a bad
    // metal amount is reported as packs[2].metal.
    const std::string p = "packs[" + std::to_string(i) + "].";
    GemPack g;
    // Amounts start at 1, so no pack matches a request for 0 and such a request gets the unlisted
    // price.
    g.energy = r.Int(packs[i], "energy", p, 1, kBig);
    g.metal = r.Int(packs[i], "metal", p, 1, kBig);
    g.gems = r.Int(packs[i], "gems", p, 0, kBig);
    c.packs.push_back(g);
  }
}

void LoadRules(const std::filesystem::path& path, Content& c) {
  const json j = ReadJson(path);
  Reader r{path.string()};
  const json& na = r.At(j, "new_account", "");
  c.start_energy = r.Num(na, "energy", "new_account.", 0, 1e12);
  c.start_metal = r.Num(na, "metal", "new_account.", 0, 1e12);
  c.start_gems = r.Int(na, "gems", "new_account.", 0, kBig);
  // Read before the starting step, whose upper bound it is: with max_tutorial 28, a new account
  // cannot start at step 29.
  c.max_tutorial = static_cast<int>(r.Int(j, "max_tutorial", "", 0, 1000));
  c.start_tutorial = static_cast<int>(r.Int(na, "tutorial", "new_account.", 0, c.max_tutorial));
  const json& ta = r.At(j, "tutorial_army", "");
  if (!ta.is_object()) r.Fail("tutorial_army", "not an object");
  for (auto it = ta.begin(); it != ta.end(); ++it) {
    size_t model = 0;
    try {
      // JSON keys are text. stoul throws when the key does not start with a number or the number
      // is too large, and both cases become a content error that names the key.
      model = std::stoul(it.key());
    } catch (...) {
      r.Fail("tutorial_army." + it.key(), "key is not a unit model number");
    }
    if (model >= c.units.size()) r.Fail("tutorial_army." + it.key(), "unknown unit model");
    c.tutorial_army[model] = static_cast<int>(r.Int(ta, it.key(), "tutorial_army.", 0, 200));
  }
  const json& army = r.At(j, "army", "");
  c.max_units = static_cast<size_t>(r.Int(army, "max_units", "army.", 1, 10000));
  c.field_half_extent = r.Int(army, "field_half_extent", "army.", 1, 100000);
  c.enemy_answer_half_extent = r.Int(army, "enemy_answer_half_extent", "army.", 1, 100000);
  c.base_capacity = static_cast<int>(r.Int(army, "base_capacity", "army.", 0, 10000));
  c.training_grace_seconds = r.Int(army, "training_grace_seconds", "army.", 0, 3600);
  const json& battle = r.At(j, "battle", "");
  c.battle_window_seconds = r.Int(battle, "window_seconds", "battle.", 1, 86400);
  // The upper bound is 30 days, 2,592,000 seconds; 0 is accepted and gives no protection time.
  c.protection_seconds = r.Int(battle, "protection_seconds", "battle.", 0, 30LL * 86400);
  c.survivor_report_grace_seconds =
      r.Int(battle, "survivor_report_grace_seconds", "battle.", 0, 3600);
  const json& gem = r.At(j, "gem_reports", "");
  c.gem_max_per_report = r.Int(gem, "max_per_report", "gem_reports.", 0, kBig);
  c.gem_min_interval_seconds = r.Int(gem, "min_interval_seconds", "gem_reports.", 0, 86400);
  c.gem_max_per_day = r.Int(gem, "max_per_day", "gem_reports.", 0, 100000);
  const json& text = r.At(j, "text", "");
  c.max_nickname = static_cast<size_t>(r.Int(text, "max_nickname", "text.", 1, 1000));
  c.max_email = static_cast<size_t>(r.Int(text, "max_email", "text.", 1, 10000));
  c.max_identity = static_cast<size_t>(r.Int(text, "max_identity", "text.", 1, 10000));
  c.max_device_model = static_cast<size_t>(r.Int(text, "max_device_model", "text.", 1, 10000));
  c.max_transaction_id = static_cast<size_t>(r.Int(text, "max_transaction_id", "text.", 1, 10000));
  const json& lim = r.At(j, "limits", "");
  // Between 1 KiB and 16 MiB (1 << 24 bytes). The HTTP server holds a request body in memory up to
  // this size.
  c.max_body_bytes = static_cast<size_t>(r.Int(lim, "max_body_bytes", "limits.", 1024, 1 << 24));
  c.max_buildings = static_cast<size_t>(r.Int(lim, "max_buildings", "limits.", 1, 100000));
  c.requests_per_second =
      static_cast<int>(r.Int(lim, "requests_per_second", "limits.", 1, 1000000));
  c.played_time_write_seconds = r.Int(lim, "played_time_write_seconds", "limits.", 0, 86400);
  c.new_accounts_per_minute =
      static_cast<int>(r.Int(lim, "new_accounts_per_minute", "limits.", 1, 1000000));
  const json& bots = r.At(j, "bots", "");
  c.bots.energy_per_level = r.Int(bots, "energy_per_level", "bots.", 0, kBig);
  c.bots.metal_per_level = r.Int(bots, "metal_per_level", "bots.", 0, kBig);
  c.bots.units_per_level = static_cast<int>(r.Int(bots, "units_per_level", "bots.", 0, 50));
  c.bots.rebuild_seconds_per_unit = r.Int(bots, "rebuild_seconds_per_unit", "bots.", 1, 86400);
}

}  // namespace

// Returns null for a number outside the table: with 3 models, 0 to 2 are found, while -1 and 3 are
// not. The sign is tested before the cast to size_t, which would turn -1 into a huge index. The
// pointer leads into the vector, so it is valid as long as this Content lives unchanged.
const BuildingModel* Content::Building(int64_t model) const {
  if (model < 0 || model >= static_cast<int64_t>(buildings.size())) return nullptr;
  return &buildings[static_cast<size_t>(model)];
}

// Same bounds and pointer lifetime as Building, on the unit list.
const UnitModel* Content::Unit(int64_t model) const {
  if (model < 0 || model >= static_cast<int64_t>(units.size())) return nullptr;
  return &units[static_cast<size_t>(model)];
}

// The amount must match a pack exactly: with a pack of 1000, asking for 999 gives the unlisted
// price. If two packs hold the same energy, the first in the file decides.
int64_t Content::EnergyPackPrice(int64_t energy) const {
  for (const auto& p : packs)
    if (p.energy == energy) return p.gems;
  return unlisted_pack_price;
}

// Searches the same packs by their metal amount, so one entry gives a single gem price to both its
// energy and its metal.
int64_t Content::MetalPackPrice(int64_t metal) const {
  for (const auto& p : packs)
    if (p.metal == metal) return p.gems;
  return unlisted_pack_price;
}

// The unit templates carry the figures a battle plays with; the service needs how fast
// each model moves and how far it fires to tell when a battle could have been won.
void LoadUnitTemplates(const std::filesystem::path& dir, Content& c) {
  std::error_code error;
  // The error_code form does not throw, so a missing directory simply leaves reach empty.
  if (!std::filesystem::is_directory(dir, error)) return;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    const json j = ReadJson(entry.path());
    Reader r{entry.path().string()};
    const int64_t model = r.Int(j, "model", "", 0, 1000);
    if (model >= static_cast<int64_t>(c.units.size())) continue;  // not a trained unit
    const json& stats = r.At(j, "stats", "");
    // The first accepted template sizes the list for all units and later calls change nothing. A
    // unit without a template keeps speed 0, meaning unknown. The reference below is taken after
    // the resize, which may move the elements. If two files name the same model, the one visited
    // last wins, and directory order is unspecified.
    c.reach.resize(c.units.size());
    UnitReach& u = c.reach[static_cast<size_t>(model)];
    u.speed = r.Num(stats, "maxSpeed", "stats.", 0, 10000);
    u.fire_distance = r.Num(stats, "fireDistance", "stats.", 0, 10000);
  }
}

Content LoadContent(const std::filesystem::path& dir) {
  Content c;
  LoadBuildings(dir / "tables" / "buildings.json", c);
  // Must come before the templates and the rules: with an empty unit list every template would be
  // skipped and any tutorial_army key refused as unknown.
  LoadUnits(dir / "tables" / "units.json", c);
  LoadUnitTemplates(dir / "templates" / "units", c);
  LoadPrices(dir / "tables" / "gem_prices.json", c);
  LoadRules(dir / "server" / "rules.json", c);
  return c;
}

std::filesystem::path DefaultContentDir() {
  return VORKAN_SERVER_CONTENT_DIR;
}

}  // namespace vorkan::server
