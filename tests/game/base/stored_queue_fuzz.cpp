// The stored training queue is read back from a file that may be damaged: its reader is
// fuzzed. The entry: any text decodes without failing, and what it decodes to is stored and
// read back unchanged. Every test run replays tests/fuzz/corpus/stored_queue; with
// VORKAN_FUZZ_MAIN this file is the libFuzzer program fuzz_stored_queue.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "game/base/training_queue.hpp"

namespace vorkan::test {

void FuzzStoredQueue(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entries = TrainingQueue::Decode(text);
  TrainingQueue q;
  for (const auto& e : entries) q.Append(e);
  if (TrainingQueue::Decode(q.Encode()) != entries) {
    std::fprintf(stderr, "stored queue does not read back as stored\n");
    std::abort();
  }
  // No piece is made from nothing: at most one entry per "*".
  size_t stars = 0;
  for (char c : text) stars += c == '*';
  if (entries.size() > stars) std::abort();
}

}  // namespace vorkan::test

#ifdef VORKAN_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorkan::test::FuzzStoredQueue(data, size);
  return 0;
}
#else
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

TEST(StoredQueueFuzz, CorpusRunsCleanly) {
  const auto dir = std::filesystem::path(VORKAN_FUZZ_CORPUS_DIR) / "stored_queue";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir << " is missing";
  size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(f.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    vorkan::test::FuzzStoredQueue(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++files;
  }
  EXPECT_GT(files, 0u);
}
#endif
