// One libFuzzer target over a client answer reader; VORKAN_ANSWER_TARGET names the entry.
#include <cstdlib>

#include "tests/game/net/answer_fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vorkan::test::AnswerEntry entry =
      vorkan::test::FindAnswerEntry(VORKAN_ANSWER_TARGET);
  if (!entry) std::abort();
  entry(data, size);
  return 0;
}
