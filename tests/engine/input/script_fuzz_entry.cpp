#include "script_fuzz_entry.hpp"

#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/content.hpp"
#include "engine/core/log.hpp"
#include "engine/input/scripted_input.hpp"

namespace vorkan::engine {

void FuzzInputScript(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error&) {
    return;  // not JSON: the file loader reports it as a ContentError
  }
  ScriptedInput script;
  try {
    script = ScriptedInput::FromJson(j, "fuzz.json");
  } catch (const ContentError&) {
    return;
  }
  Input input;
  for (int64_t frame = 1; frame <= 120; ++frame) {
    input.BeginFrame(frame, static_cast<double>(frame) / 60.0);
    script.Pump(input);
    // A line that gated events may wait for ("after": "info fuzz beacon"), written mid-run.
    if (frame == 30) log::Info("fuzz beacon {}", frame);
    if (input.touchCount() < 0 || input.touchCount() > 1000) std::abort();
    for (int i = 0; i < input.touchCount(); ++i) (void)input.GetTouch(i);
  }
}

}  // namespace vorkan::engine
