// One libFuzzer target; VORKAN_FUZZ_TARGET names the entry (see fuzz_entries.hpp).
#include <cstdlib>

#include "tests/fuzz/fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vorkan::fuzz::Entry entry = vorkan::fuzz::FindEntry(VORKAN_FUZZ_TARGET);
  if (!entry) std::abort();
  return entry(data, size);
}
