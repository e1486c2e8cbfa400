#pragma once
// The one shared random generator of the game (main thread only). Seedable so the simulator
// and tests repeat a run exactly; the algorithm is our own, so a seed means the same draws
// on every platform and standard library.
#include <cstdint>

namespace vorkan::engine {

class Random {
 public:
  Random() = delete;
  static void InitState(uint64_t seed);
  // Uniform integer in [min, max); returns min when max <= min.
  static int Range(int min, int max);
  // Uniform float in [min, max] (both ends reachable).
  static float Range(float min, float max);
  // Uniform float in [0, 1].
  static float value();
  static uint64_t NextU64();
};

}  // namespace vorkan::engine
