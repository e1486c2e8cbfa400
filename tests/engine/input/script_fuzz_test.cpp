// The input-script reader under deterministic mutations of the shipped timelines (the same
// entry the libFuzzer target drives), so CI covers malformed files on every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/log.hpp"
#include "script_fuzz_entry.hpp"

namespace vorkan::engine {
namespace {

// A file that cannot be opened gives an empty string, not an error. The seed check in the test
// turns that into a failure.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(InputScriptFuzz, MutatedTimelinesLoadOrAreRefused) {
  log::SetStderrEnabled(false);
  const std::vector<std::string> seeds = {
      ReadFile(std::string(VORKAN_INPUT_DATA) + "/gestures.json"),
      R"({"events":[{"frame":1,"type":"touch","id":0,"phase":"began","x":1,"y":2},)"
      R"({"frame":1,"type":"touch","id":0,"phase":"ended","x":1,"y":2},)"
      R"({"time":0.01,"type":"down","button":7},{"frame":2,"type":"up","button":7}]})",
      ReadFile(std::string(VORKAN_SOURCE_DIR) + "/tests/fuzz/corpus/input_script/gated.json"),
  };
  // The xorshift generator starts from a constant, so each run makes the same mutations and a
  // failure can be repeated. The start value must not be zero, since zero would only yield zeros.
  uint64_t s = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  // JSON punctuation, digits and the letters of true, false and null, so that many edits stay
  // close to valid JSON and get past the parser.
  const std::string alphabet = "{}[]\":,0123456789-.e truefalsnl";
  int runs = 0;
  for (const std::string& seed : seeds) {
    ASSERT_FALSE(seed.empty());
    for (int i = 0; i < 1500; ++i) {
      std::string m = seed;
      const int edits = 1 + static_cast<int>(next() % 4);
      // An erase can empty the text, and the next edit would then take a remainder by zero, hence
      // the second condition.
      for (int e = 0; e < edits && !m.empty(); ++e) {
        const size_t at = next() % m.size();
        switch (next() % 4) {
          case 0:
            m[at] = alphabet[next() % alphabet.size()];
            break;
          case 1:
            m.insert(at, 1, alphabet[next() % alphabet.size()]);
            break;
          case 2:
            // Removes 1 to 8 characters. Near the end of the text, erase stops at the last one.
            m.erase(at, 1 + next() % 8);
            break;
          default:
            m[at] = static_cast<char>(next() & 0xff);
            break;
        }
      }
      // There is no result to check: a refused text simply returns, while an escaping exception or
      // an abort fails the test.
      FuzzInputScript(reinterpret_cast<const uint8_t*>(m.data()), m.size());
      ++runs;
    }
  }
  log::SetStderrEnabled(true);
  // Three seeds times 1500 mutations.
  EXPECT_EQ(runs, 4500);
}

}  // namespace
}  // namespace vorkan::engine
