// libFuzzer target (clang, VORKAN_FUZZ=ON): bin/fuzz_input_script.
#include <cstddef>
#include <cstdint>

#include "engine/core/log.hpp"
#include "script_fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A function-local static is initialised once, so logging is silenced on the first input and not
  // again for later ones.
  static const bool quiet = (vorkan::engine::log::SetStderrEnabled(false), true);
  (void)quiet;
  vorkan::engine::FuzzInputScript(data, size);
  return 0;
}
