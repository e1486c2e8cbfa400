#pragma once
// Linear RGBA colour, each channel 0..1. Content writes it as [r, g, b] or [r, g, b, a]
// (numbers 0..1) or as a "#rrggbb" / "#rrggbbaa" text.
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace vorkan::engine {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr bool operator==(const Color&) const = default;
  constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }

  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color yellow() { return {1, 0.92f, 0.016f, 1}; }
  static Color FromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
};

// RGBA8 pixel as stored in textures.
struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  constexpr bool operator==(const Rgba8&) const = default;
};
Rgba8 ToRgba8(Color c);

// Content field reader (see engine/core/content.hpp); throws std::invalid_argument.
void ReadField(const nlohmann::json& j, Color& c);

}  // namespace vorkan::engine
