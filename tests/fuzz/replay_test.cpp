// Every normal test run replays the fuzz corpus through the fuzz entry functions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz_entries.hpp"

namespace vorkan::fuzz {
namespace {

class FuzzReplayTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplayTest, CorpusRunsCleanly) {
  const Entry entry = FindEntry(GetParam());
  ASSERT_NE(entry, nullptr);
  const std::filesystem::path dir = std::filesystem::path(VORKAN_FUZZ_CORPUS_DIR) / GetParam();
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

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(EntryNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorkan::fuzz
