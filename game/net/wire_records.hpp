#pragma once
// The service's answer texts: user data, building lists, army record, enemy base and attack
// report. Encode* write exactly the wire text; Decode* read it the way the client does
// (single-character separators, the piece after the last record separator ignored, a field
// that is not a number reads as 0). ParseArmyStrict is the service's reading of an upload.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorkan::wire {

// Splits at `sep`; every piece, including the one after the last separator.
std::vector<std::string_view> Split(std::string_view text, char sep);

// Replaces the separators of the answer formats (";", "#", "*") and control characters by a
// space, so a player-chosen text can never break a record apart.
std::string SanitizeField(std::string_view text);

// User data: "now;gem;energy;metal;tutorial".
struct UserData {
  double now = 0;
  int64_t gem = 0;
  double energy = 0;
  double metal = 0;
  int tutorial = 0;
};
std::string EncodeUserData(const UserData& data);
// Fewer than four fields: nullopt. `tutorial` is set only when a fifth field is a number.
struct DecodedUserData {
  UserData data;
  bool has_tutorial = false;
};
std::optional<DecodedUserData> DecodeUserData(std::string_view text);

// Own building list: records "id;model;0;x;z;readyat#".
struct BuildingRecord {
  int64_t id = 0;
  int model = 0;
  int64_t x = 0;
  int64_t z = 0;
  int64_t ready_at = 0;
  bool operator==(const BuildingRecord&) const = default;
};
std::string EncodeBuildingList(const std::vector<BuildingRecord>& records);
std::vector<BuildingRecord> DecodeBuildingList(std::string_view text);

// Enemy building list: records "model;x;z*", positions relative to the enemy base origin.
struct EnemyBuildingRecord {
  int model = 0;
  int64_t x = 0;
  int64_t z = 0;
  bool operator==(const EnemyBuildingRecord&) const = default;
};
std::string EncodeEnemyBuildings(const std::vector<EnemyBuildingRecord>& records);
std::vector<EnemyBuildingRecord> DecodeEnemyBuildings(std::string_view text);

// Army record: records "model;x;z*".
struct UnitRecord {
  int model = 0;
  int64_t x = 0;
  int64_t z = 0;
  bool operator==(const UnitRecord&) const = default;
};
std::string EncodeArmy(const std::vector<UnitRecord>& units);
std::vector<UnitRecord> DecodeArmy(std::string_view text);
// The service's reading: every record has exactly three whole numbers, nothing after the last
// "*", models in [0, max_model], coordinates within ±2^31, at most max_units records.
bool ParseArmyStrict(std::string_view text, int max_model, size_t max_units,
                     std::vector<UnitRecord>& out, std::string& error);

// Enemy base: "id*name*energy*metal#army#buildings".
struct EnemyBase {
  int64_t id = 0;
  std::string name;  // not read by the client; sanitized on encode
  double energy = 0;
  double metal = 0;
  std::string army;  // army record text, passed through unchanged
  std::vector<EnemyBuildingRecord> buildings;
};
std::string EncodeEnemyBase(const EnemyBase& base);
EnemyBase DecodeEnemyBase(std::string_view text);

// Attack report: "energy lost;metal lost;date;attacker".
struct AttackReport {
  int64_t energy_lost = 0;
  int64_t metal_lost = 0;
  std::string date;
  std::string attacker;
};
std::string EncodeAttackReport(const AttackReport& report);
// Fewer than four fields: nullopt.
std::optional<AttackReport> DecodeAttackReport(std::string_view text);

}  // namespace vorkan::wire
