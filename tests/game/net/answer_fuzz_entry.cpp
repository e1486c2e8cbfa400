/*
 * Feeds raw bytes to the decoders of server answers and aborts the process when a result breaks an
 * invariant, so a fuzzer or replay sees a crash. A caller picks a routine by name from one table
 * and passes it a byte buffer. The routines view the bytes as text, decode them and check
 * properties that hold for any input, such as sizes bounded by the input. The user-data routine
 * also runs the client's own handler, which writes the global state in Z, so it resets that state
 * on each call.
 */
#include "tests/game/net/answer_fuzz_entry.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/log.hpp"
#include "game/net/internet.hpp"
#include "game/net/wire_form.hpp"
#include "game/net/wire_number.hpp"
#include "game/net/wire_records.hpp"
#include "game/state/z.hpp"

namespace vorkan::test {

namespace {

// Aborts explicitly, so the checks also work in builds where assert is compiled out. The message
// goes straight to stderr, past the engine log that Quiet mutes.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "answer fuzz invariant broken: %s\n", what);
    std::abort();
  }
}

// The view borrows the buffer and has no terminating zero, so it must not outlive the call or be
// passed on as a C string.
std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

struct Quiet {
  Quiet() { engine::log::SetStderrEnabled(false); }
};

void FuzzUser(const uint8_t* data, size_t size) {
  static Quiet quiet;
  const std::string_view text = Text(data, size);
  // A known state, and one answer already applied at service time 1000.
  Z::now = 1000;
  Z::gem = 5;
  Z::power = 6;
  Z::metal = 7;
  Z::tutorial = 8;
  Internet net;
  net.manageuser = "1000;5;6;7;8";
  net.GetValues();
  // Capturing starts after the baseline answer, so a line found below can only come from the
  // fuzzed one.
  engine::log::Capture log;
  net.manageuser = std::string(text);
  net.GetValues();
  const auto decoded = wire::DecodeUserData(text);
  // An equal time is accepted: 1000 applies, 999 is refused. A NaN time compares false and counts
  // as refused.
  const bool applies = decoded && decoded->data.now >= 1000;
  if (!applies) {
    Check(Z::now == 1000 && Z::gem == 5 && Z::power == 6 && Z::metal == 7 && Z::tutorial == 8,
          "a refused user-data answer changed the state");
    Check(!log.Lines().empty(), "a refused user-data answer was not logged");
    return;
  }
  Check(Z::now == decoded->data.now, "time not applied");
  Check(std::isfinite(Z::now) && std::isfinite(Z::power) && std::isfinite(Z::metal),
        "a non-finite number reached the state");
  // Only a lower bound: an answer carrying step 3 must still leave at least 8.
  Check(Z::tutorial >= 8, "the tutorial step went back");
}

void FuzzAttacked(const uint8_t* data, size_t size) {
  const std::string_view text = Text(data, size);
  const AttackReportFields f = ReadAttackReport(text);
  Check(f.complete == (wire::Split(text, ';').size() >= 4), "completeness misread");
  for (const std::string* s : {&f.energyLost, &f.metalLost, &f.date, &f.attacker}) {
    Check(s->size() <= text.size(), "a field longer than the report");
    Check(s->find(';') == std::string::npos, "a separator inside a field");
  }
  (void)wire::Utf8Length(text);
  (void)wire::DecodeAttackReport(text);
}

void FuzzEnemyBase(const uint8_t* data, size_t size) {
  const std::string_view text = Text(data, size);
  const wire::EnemyBase b = wire::DecodeEnemyBase(text);
  Check(b.army.size() <= text.size() && b.name.size() <= text.size(), "a section past the end");
  Check(std::isfinite(b.energy) && std::isfinite(b.metal), "non-finite resources");
  Check(b.buildings.size() <= text.size(), "more buildings than characters");
  (void)wire::DecodeArmy(b.army);
}

void FuzzBuildings(const uint8_t* data, size_t size) {
  const std::string_view text = Text(data, size);
  const auto list = wire::DecodeBuildingList(text);
  Check(list.size() <= text.size(), "more records than characters");
}

void FuzzArmy(const uint8_t* data, size_t size) {
  const std::string_view text = Text(data, size);
  const auto army = wire::DecodeArmy(text);
  Check(army.size() <= text.size(), "more units than characters");
  // What the client reads back re-encodes to a record it reads the same way.
  Check(wire::DecodeArmy(wire::EncodeArmy(army)) == army, "army record does not round-trip");
}

void FuzzVersion(const uint8_t* data, size_t size) {
  const std::string_view text = Text(data, size);
  const int64_t v = wire::ParseLenientInt(text);
  // For the one-character text "7" the limit is two characters, so a result of 123 would abort.
  if (v != 0) Check(wire::FormatInt(v).size() <= text.size() + 1, "a number from nowhere");
}

struct Named {
  const char* name;
  AnswerEntry entry;
};
constexpr Named kEntries[] = {
    {"answer_user", FuzzUser},
    {"answer_attacked", FuzzAttacked},
    {"answer_enemy_base", FuzzEnemyBase},
    {"answer_buildings", FuzzBuildings},
    {"answer_army", FuzzArmy},
    {"answer_version", FuzzVersion},
};

}  // namespace

// Returns null for an unknown name, so test the result before calling it.
AnswerEntry FindAnswerEntry(std::string_view name) {
  for (const auto& e : kEntries)
    if (name == e.name) return e.entry;
  return nullptr;
}

const std::vector<std::string>& AnswerEntryNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& e : kEntries) out.emplace_back(e.name);
    return out;
  }();
  return names;
}

}  // namespace vorkan::test
