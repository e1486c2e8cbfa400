#pragma once
// Fuzz entries for every answer reader of the game's client: the user data (applied to Z by
// Internet::GetValues), the attack report, the enemy base, the building list, the army record
// and the version. Each aborts when an invariant breaks: a malformed user-data answer must log
// an error and leave Z as it was; the other readers never fail and never read past their text.
// The libFuzzer programs (clang, VORKAN_FUZZ=ON) call one each; every test run replays the
// corpus in tests/fuzz/corpus/<name>/ through the same functions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorkan::test {

using AnswerEntry = void (*)(const uint8_t* data, size_t size);

// nullptr for an unknown name.
AnswerEntry FindAnswerEntry(std::string_view name);
const std::vector<std::string>& AnswerEntryNames();

}  // namespace vorkan::test
