// Every test run replays the client answer corpus through the fuzz entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/state/z.hpp"
#include "tests/fuzz/corpus_replay.hpp"
#include "tests/game/net/answer_fuzz_entry.hpp"

namespace vorkan::test {
namespace {

class AnswerFuzzReplay : public ::testing::TestWithParam<std::string> {
 protected:
  // Each entry name becomes a test name through the suffix function below, so it may hold only
  // letters, digits and underscores.
  void TearDown() override { Z::ResetForTests(); }
};

TEST_P(AnswerFuzzReplay, CorpusRunsCleanly) {
  const AnswerEntry entry = FindAnswerEntry(GetParam());
  ASSERT_NE(entry, nullptr);
  const auto dir = std::filesystem::path(VORKAN_FUZZ_CORPUS_DIR) / GetParam();
  // A negative count stands for a missing directory and zero for one without files. Both fail, so
  // a lost corpus cannot pass as a good run.
  const long files = ReplayCorpus(dir, entry);
  ASSERT_GE(files, 0) << dir << " is missing";
  EXPECT_GT(files, 0) << "empty corpus " << dir;
}

INSTANTIATE_TEST_SUITE_P(Readers, AnswerFuzzReplay, ::testing::ValuesIn(AnswerEntryNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorkan::test
