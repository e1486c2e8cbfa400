/*
 * Keeps one shared 256-bit state that each draw advances, so results depend on the last seed and
 * the number of draws since. NextU64 does the stepping; the integer and float helpers shape the
 * high bits of one draw.
 */
#include "engine/core/random.hpp"

namespace vorkan::engine {

namespace {
// xoshiro256** state, seeded through splitmix64.
uint64_t g_state[4] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 1};

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}
}  // namespace

void Random::InitState(uint64_t seed) {
  // SplitMix advances seed by reference, so the four words come from different inputs and cannot
  // all be zero, a state the generator would never leave.
  for (auto& s : g_state) s = SplitMix(seed);
}

uint64_t Random::NextU64() {
  const uint64_t result = Rotl(g_state[1] * 5, 7) * 9;
  const uint64_t t = g_state[1] << 17;
  g_state[2] ^= g_state[0];
  g_state[3] ^= g_state[1];
  g_state[1] ^= g_state[2];
  g_state[0] ^= g_state[3];
  g_state[2] ^= t;
  g_state[3] = Rotl(g_state[3], 45);
  return result;
}

int Random::Range(int min, int max) {
  // An empty range returns before drawing, so the sequence does not advance.
  if (max <= min) return min;
  // Widened before subtracting, because max - min can overflow int.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
  // Multiply-shift maps 32 random bits onto the span without a modulo's large bias.
  const uint64_t r = (NextU64() >> 32) * span >> 32;
  // With span 6 and high bits 0x80000000, r is 3, so Range(1, 7) gives 4.
  return static_cast<int>(min + static_cast<int64_t>(r));
}

float Random::value() {
  // A float holds 24 bits exactly, and dividing by 2^24 - 1 makes 1.0 reachable.
  return static_cast<float>(NextU64() >> 40) / static_cast<float>((1u << 24) - 1);
}

float Random::Range(float min, float max) {
  return min + (max - min) * value();
}

}  // namespace vorkan::engine
