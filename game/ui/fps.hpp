#pragma once
// The frame-rate monitor. FrameRateMeter is the arithmetic (a plain class the tests step with
// exact frame times); FPS is the component on the label's object that runs it once per frame,
// publishes the class-wide figures, selects the graphics preset and refreshes the label.
//
// Graphics presets (the renderer's quality levels): 1 draws without shadows, for machines that
// cannot keep 20 frames per second; 2 draws the full look. Main thread only.
#include <optional>
#include <string>

#include "engine/core/component.hpp"
#include "engine/core/ref.hpp"

namespace vorkan::engine {
class Text;
}

namespace vorkan {

class FrameRateMeter {
 public:
  struct Step {
    std::optional<int> quality;        // preset to select this frame, if any
    std::optional<std::string> label;  // new label text, every 60th frame
  };

  static constexpr float kMinFrameSeconds = 0.001f;  // shorter frames are not counted

  float fps = 60;
  float lowFPS = 60;
  float avgFPS = 60;
  int nbFPS = 0;
  float deltaTime = 0;  // smoothed frame time, seconds

  // One frame of `unscaled_dt` real seconds.
  Step Frame(float unscaled_dt);
};

// "{fps} FPS LOW:{low} AVG:{avg}" with whole numbers: fps and low rounded half away from zero,
// avg rounded half to even.
std::string FormatFrameRate(float fps, float low, float avg);

class FPS : public engine::ComponentOf<FPS> {
 public:
  // Class-wide figures read by the attack mode (double speed above 40) and the user-data poll.
  static float fps;
  static float lowFPS;
  static float avgFPS;

  engine::Ref<engine::Text> txtValue;
  int nbFPS = 0;
  float deltaTime = 0;

  void Start() override;

 private:
  engine::Routine Measure();
  void SelectQuality(int level);
  FrameRateMeter meter_;
};

}  // namespace vorkan
