// libFuzzer target: any bytes as vorkan.toml must give a Config (logged problems, defaults),
// never a crash, a throw or values out of their documented ranges.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/core/log.hpp"
#include "engine/platform/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (vorkan::engine::log::SetStderrEnabled(false), true);
  (void)quiet;
  const auto config = vorkan::engine::Config::Parse(
      std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.toml");
  const bool in_range = config.window_width >= 320 && config.window_width <= 16384 &&
                        config.window_height >= 320 && config.window_height <= 16384 &&
                        config.sound_volume >= 0 && config.sound_volume <= 1 &&
                        config.music_volume >= 0 && config.music_volume <= 1 &&
                        (config.graphics_quality == 1 || config.graphics_quality == 2);
  if (!in_range) std::abort();
  return 0;
}
