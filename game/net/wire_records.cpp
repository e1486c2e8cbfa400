/*
 * Writes and reads the service's records as flat text, using ";", "*" and "#" as separators at
 * different levels. Encoders build the text field by field; decoders cut it with Split into views
 * and read fields by position. Most decoding is lenient, with missing or unreadable numbers
 * becoming 0, but ParseArmyStrict refuses a malformed army with a reason. Field order is the whole
 * format, so an encoder and its decoder have to change together.
 */
#include "game/net/wire_records.hpp"

#include <limits>

#include "game/net/wire_number.hpp"

namespace vorkan::wire {

namespace {
// Records of a list: every piece but the one after the last separator.
std::vector<std::string_view> Records(std::string_view text, char sep) {
  auto pieces = Split(text, sep);
  // Split returns at least one piece, so there is always something to remove. "a#b#" gives two
  // records, an empty text none, and in "a#b" the unterminated "b" is dropped.
  pieces.pop_back();
  return pieces;
}

// A short record reads as if its missing fields were empty, which the lenient parsers turn into 0.
std::string_view FieldAt(const std::vector<std::string_view>& fields, size_t i) {
  return i < fields.size() ? fields[i] : std::string_view{};
}

// Saturates, so an oversized model number ends at the limit of int instead of wrapping to an
// unrelated one.
int ToInt(int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}
}  // namespace

// n separators give n + 1 pieces, empty ones included: "a;;b" has three and an empty text has one.
// Callers rely on this when they use back() or index 0 without a test. The views point into text,
// which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Replaces separators and control characters with spaces, one for one, so free text cannot add
// fields or records: "A;B" becomes "A B".
std::string SanitizeField(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the unsigned cast, the bytes of non-ASCII characters could be negative, pass the "<
    // 0x20" test and be blanked.
    const auto u = static_cast<unsigned char>(c);
    if (c == ';' || c == '#' || c == '*' || u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

std::string EncodeUserData(const UserData& d) {
  // The time keeps up to three decimals, energy and metal up to two. A full record looks like
  // "10.5;3;600.25;40;2".
  std::string out = FormatDecimal(d.now, 3);
  out += ';';
  out += FormatInt(d.gem);
  out += ';';
  out += FormatDecimal(d.energy);
  out += ';';
  out += FormatDecimal(d.metal);
  out += ';';
  out += FormatInt(d.tutorial);
  return out;
}

std::optional<DecodedUserData> DecodeUserData(std::string_view text) {
  const auto f = Split(text, ';');
  // Four fields are the minimum; the fifth is optional, so a text without the tutorial value still
  // decodes.
  if (f.size() < 4) return std::nullopt;
  DecodedUserData out;
  out.data.now = ParseLenientDouble(f[0]);
  out.data.gem = ParseLenientInt(f[1]);
  out.data.energy = ParseLenientDouble(f[2]);
  out.data.metal = ParseLenientDouble(f[3]);
  if (f.size() >= 5) {
    // Read strictly because 0 is a possible value: has_tutorial stays false for an absent or
    // unreadable field, where the lenient reading would report a step 0 that was not sent.
    if (auto t = ParseStrictInt(f[4], std::numeric_limits<int>::min(),
                                std::numeric_limits<int>::max())) {
      out.data.tutorial = static_cast<int>(*t);
      out.has_tutorial = true;
    }
  }
  return out;
}

std::string EncodeBuildingList(const std::vector<BuildingRecord>& records) {
  std::string out;
  out.reserve(records.size() * 24);
  for (const auto& r : records) {
    out += FormatInt(r.id);
    out += ';';
    out += FormatInt(r.model);
    // The third field is a constant 0 that the decoder skips, but it holds the place of those
    // after it. Id 7, model 2, x 10, z -4, ready_at 0 gives "7;2;0;10;-4;0#".
    out += ";0;";
    out += FormatInt(r.x);
    out += ';';
    out += FormatInt(r.z);
    out += ';';
    out += FormatInt(r.ready_at);
    out += '#';
  }
  return out;
}

std::vector<BuildingRecord> DecodeBuildingList(std::string_view text) {
  std::vector<BuildingRecord> out;
  // No record is refused: an empty one between two "#" still yields an entry, with zeros in all
  // its fields.
  for (auto rec : Records(text, '#')) {
    const auto f = Split(rec, ';');
    BuildingRecord r;
    r.id = ParseLenientInt(FieldAt(f, 0));
    r.model = ToInt(ParseLenientInt(FieldAt(f, 1)));
    // Index 2 is passed over on purpose; it is the constant field written by the encoder.
    r.x = ParseLenientInt(FieldAt(f, 3));
    r.z = ParseLenientInt(FieldAt(f, 4));
    r.ready_at = ParseLenientInt(FieldAt(f, 5));
    out.push_back(r);
  }
  return out;
}

namespace {
// Serves any record type with model, x and z, which lets units and enemy buildings share one
// format: model 3 at 10, -20 is "3;10;-20*".
template <class R>
std::string EncodeTriples(const std::vector<R>& records) {
  std::string out;
  out.reserve(records.size() * 12);
  for (const auto& r : records) {
    out += FormatInt(r.model);
    out += ';';
    out += FormatInt(r.x);
    out += ';';
    out += FormatInt(r.z);
    out += '*';
  }
  return out;
}

template <class R>
std::vector<R> DecodeTriples(std::string_view text) {
  std::vector<R> out;
  for (auto rec : Records(text, '*')) {
    const auto f = Split(rec, ';');
    R r;
    r.model = ToInt(ParseLenientInt(FieldAt(f, 0)));
    r.x = ParseLenientInt(FieldAt(f, 1));
    r.z = ParseLenientInt(FieldAt(f, 2));
    out.push_back(r);
  }
  return out;
}
}  // namespace

std::string EncodeEnemyBuildings(const std::vector<EnemyBuildingRecord>& records) {
  return EncodeTriples(records);
}
std::vector<EnemyBuildingRecord> DecodeEnemyBuildings(std::string_view text) {
  return DecodeTriples<EnemyBuildingRecord>(text);
}
std::string EncodeArmy(const std::vector<UnitRecord>& units) {
  return EncodeTriples(units);
}
std::vector<UnitRecord> DecodeArmy(std::string_view text) {
  return DecodeTriples<UnitRecord>(text);
}

// The refusing counterpart of DecodeArmy. An empty text is a valid army without units; on failure
// out may hold the units read before the bad one.
bool ParseArmyStrict(std::string_view text, int max_model, size_t max_units,
                     std::vector<UnitRecord>& out, std::string& error) {
  out.clear();
  const auto pieces = Split(text, '*');
  // With a proper final "*" the last piece is empty; anything else there is a cut-off or
  // unterminated record.
  if (!pieces.back().empty()) {
    error = "army record not ended by '*'";
    return false;
  }
  // The empty last piece is not a unit, so "1;2;3*" has two pieces and counts as 1. Checking here
  // limits the work before any unit is parsed.
  if (pieces.size() - 1 > max_units) {
    error = "too many units";
    return false;
  }
  constexpr int64_t kCoordLimit = 2147483647;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    const auto f = Split(pieces[i], ';');
    // Extra fields are refused as well as missing ones: "1;2;3;" splits into four.
    if (f.size() != 3) {
      error = "unit record without three fields";
      return false;
    }
    // Both ends are allowed, so max_model itself is a valid model.
    const auto model = ParseStrictInt(f[0], 0, max_model);
    const auto x = ParseStrictInt(f[1], -kCoordLimit, kCoordLimit);
    const auto z = ParseStrictInt(f[2], -kCoordLimit, kCoordLimit);
    if (!model || !x || !z) {
      error = "unit record with a bad number";
      return false;
    }
    out.push_back({static_cast<int>(*model), *x, *z});
  }
  return true;
}

std::string EncodeEnemyBase(const EnemyBase& b) {
  std::string out = FormatInt(b.id);
  out += '*';
  // The name is free text in a "*" separated header; a "*" or "#" left in it would shift the
  // numbers or sections that follow.
  out += SanitizeField(b.name);
  out += '*';
  out += FormatDecimal(b.energy);
  out += '*';
  out += FormatDecimal(b.metal);
  out += '#';
  // Copied in unchanged, so it must already be in the form EncodeArmy writes. A "#" inside it
  // would push the buildings out of their section. A whole base reads
  // "5*Red*600.5*12#1;2;3*#4;5;6*".
  out += b.army;
  out += '#';
  out += EncodeEnemyBuildings(b.buildings);
  return out;
}

EnemyBase DecodeEnemyBase(std::string_view text) {
  EnemyBase b;
  // "#" has to be split first: the army and building sections contain "*" themselves, so only the
  // header may be cut at that sign here.
  const auto sections = Split(text, '#');
  const auto header = Split(sections[0], '*');
  b.id = ParseLenientInt(FieldAt(header, 0));
  b.name = std::string(FieldAt(header, 1));
  b.energy = ParseLenientDouble(FieldAt(header, 2));
  b.metal = ParseLenientDouble(FieldAt(header, 3));
  // Missing sections leave the army and the buildings at their defaults. The army stays encoded
  // text for a later DecodeArmy.
  if (sections.size() > 1) b.army = std::string(sections[1]);
  if (sections.size() > 2) b.buildings = DecodeEnemyBuildings(sections[2]);
  return b;
}

std::string EncodeAttackReport(const AttackReport& r) {
  std::string out = FormatInt(r.energy_lost);
  out += ';';
  out += FormatInt(r.metal_lost);
  out += ';';
  // Both texts are cleaned because a ";" in the date would move the attacker to the wrong field.
  out += SanitizeField(r.date);
  out += ';';
  out += SanitizeField(r.attacker);
  return out;
}

std::optional<AttackReport> DecodeAttackReport(std::string_view text) {
  const auto f = Split(text, ';');
  // Fewer than four fields means no report; further fields are ignored, and an unreadable loss
  // counts as 0.
  if (f.size() < 4) return std::nullopt;
  AttackReport r;
  r.energy_lost = ParseLenientInt(f[0]);
  r.metal_lost = ParseLenientInt(f[1]);
  // Copied into strings, since the pieces are only views into text and the report may outlive it.
  r.date = std::string(f[2]);
  r.attacker = std::string(f[3]);
  return r;
}

}  // namespace vorkan::wire
