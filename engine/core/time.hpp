#pragma once
// Frame time as the game reads it. Owned by the Engine, written only by its frame loop.
#include <cstdint>

namespace vorkan::engine {

struct Time {
  static constexpr float kFixedDeltaTime = 0.02f;  // seconds of scaled time per physics step
  static constexpr int kMaxFixedStepsPerFrame = 5;

  float deltaTime = 0;          // scaled seconds of this frame (fixedDeltaTime inside FixedUpdate)
  float unscaledDeltaTime = 0;  // real seconds of this frame
  float fixedDeltaTime = kFixedDeltaTime;
  double time = 0;          // scaled seconds since start
  double unscaledTime = 0;  // real seconds since start (frame-based)
  double fixedTime = 0;     // scaled seconds of the last physics step
  float timeScale = 1;      // 0 pauses scaled time and physics
  // The whole run's game speed (--game-speed), on top of timeScale, which the game sets and
  // resets freely: scripted runs play minutes of marching in seconds. The per-frame step cap
  // grows with it, so a fast run does not drop the steps it asked for.
  float speed = 1;
  int64_t frameCount = 0;    // frames begun so far
  int targetFrameRate = -1;  // the app loop's pacing hint; -1 = as fast as vsync allows
  bool inFixedStep = false;

  // Real seconds of this frame at the run's game speed, untouched by timeScale: what the
  // interface's animations (panel slides, counters) advance by, so a fast run shows them fast
  // and the game's own pauses and speed-ups leave them alone.
  float runDeltaTime() const { return unscaledDeltaTime * speed; }
};

}  // namespace vorkan::engine
