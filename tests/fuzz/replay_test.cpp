// Every normal test run replays the fuzz corpus through the fuzz entry functions.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fuzz/corpus_replay.hpp"
#include "tests/fuzz/fuzz_entries.hpp"

namespace vorkan::fuzz {
namespace {

using test::ReplayCorpus;

class FuzzReplayTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplayTest, CorpusRunsCleanly) {
  const Entry entry = FindEntry(GetParam());
  ASSERT_NE(entry, nullptr);
  const auto dir = std::filesystem::path(VORKAN_FUZZ_CORPUS_DIR) / GetParam();
  const long files = ReplayCorpus(dir, entry);
  ASSERT_GE(files, 0) << dir << " is missing";
  EXPECT_GT(files, 0) << "empty corpus " << dir;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(EntryNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorkan::fuzz
