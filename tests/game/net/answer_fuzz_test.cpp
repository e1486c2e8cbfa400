// Every test run replays the client answer corpus through the fuzz entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/state/z.hpp"
#include "tests/game/net/answer_fuzz_entry.hpp"

namespace vorkan::test {
namespace {

class AnswerFuzzReplay : public ::testing::TestWithParam<std::string> {
 protected:
  void TearDown() override { Z::ResetForTests(); }
};

TEST_P(AnswerFuzzReplay, CorpusRunsCleanly) {
  const AnswerEntry entry = FindAnswerEntry(GetParam());
  ASSERT_NE(entry, nullptr);
  const auto dir = std::filesystem::path(VORKAN_FUZZ_CORPUS_DIR) / GetParam();
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir << " is missing";
  size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(f.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    entry(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++files;
  }
  EXPECT_GT(files, 0u) << "empty corpus " << dir;
}

INSTANTIATE_TEST_SUITE_P(Readers, AnswerFuzzReplay, ::testing::ValuesIn(AnswerEntryNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorkan::test
