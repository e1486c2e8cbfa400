/*
 * Converts colours between float channels, byte pixels and the JSON forms used in content.
 * ReadField accepts text or an array and throws on anything else before it touches the target.
 */
#include "engine/render/color.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace vorkan::engine {

Rgba8 ToRgba8(Color c) {
  auto byte = [](float v) {
    // Clamping first keeps 1.3 at 255 instead of wrapping; 0.5 gives 127.5, which lround takes up
    // to 128.
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

void ReadField(const nlohmann::json& j, Color& c) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#' ||
        s.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
      throw std::invalid_argument("expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
    }
    auto hex = [&](size_t at) {
      return static_cast<uint8_t>(std::stoi(s.substr(at, 2), nullptr, 16));
    };
    c = Color::FromBytes(hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 255);
    return;
  }
  if (!j.is_array() || (j.size() != 3 && j.size() != 4)) {
    throw std::invalid_argument("expected a colour [r, g, b] or [r, g, b, a] with channels 0..1");
  }
  // A three-element array leaves v[3] at 1, so the colour is opaque.
  float v[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) throw std::invalid_argument("colour channels must be numbers");
    v[i] = j[i].get<float>();
    if (v[i] < 0 || v[i] > 1) throw std::invalid_argument("colour channels must lie in 0..1");
  }
  // Assigned only once every channel has passed, so a throw leaves c as it was.
  c = {v[0], v[1], v[2], v[3]};
}

}  // namespace vorkan::engine
