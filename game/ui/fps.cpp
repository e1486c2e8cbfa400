#include "game/ui/fps.hpp"

#include <cmath>

#include <fmt/format.h>

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/render/renderer.hpp"
#include "engine/ui/widgets.hpp"

namespace vorkan {

float FPS::fps = 60;
float FPS::lowFPS = 60;
float FPS::avgFPS = 60;

FrameRateMeter::Step FrameRateMeter::Frame(float unscaled_dt) {
  Step step;
  // A frame shorter than 1 ms is the start-up frame (or two frames at one instant): counting it
  // would put a rate of tens of thousands into the mean that the service receives for hours.
  if (unscaled_dt < kMinFrameSeconds) return step;
  ++nbFPS;
  deltaTime += (unscaled_dt - deltaTime) * 0.1f;
  fps = 1.0f / deltaTime;
  if (nbFPS > 10) {
    if (fps < lowFPS) lowFPS = fps;
    if (avgFPS == 0) avgFPS = fps;
    if (avgFPS < 20) {
      step.quality = 1;
    } else if (avgFPS > 30) {
      step.quality = 2;
    }
  }
  avgFPS = (fps + avgFPS * static_cast<float>(nbFPS - 1)) / static_cast<float>(nbFPS);
  if (nbFPS % 60 == 0) step.label = FormatFrameRate(fps, lowFPS, avgFPS);
  return step;
}

std::string FormatFrameRate(float fps, float low, float avg) {
  // nearbyint follows the default rounding mode, round-half-to-even.
  return fmt::format("{} FPS LOW:{} AVG:{}", std::lround(fps), std::lround(low),
                     static_cast<long>(std::nearbyint(avg)));
}

void FPS::Start() {
  fps = lowFPS = avgFPS = 60;
  meter_ = FrameRateMeter{};
  engine().time().targetFrameRate = 60;
  SelectQuality(2);
  txtValue = gameObject().GetComponent<engine::Text>();
  StartRoutine("Measure", Measure());
}

void FPS::SelectQuality(int level) {
  if (auto* renderer = engine().Service<engine::Renderer>()) renderer->SetQualityLevel(level);
}

engine::Routine FPS::Measure() {
  for (;;) {
    const FrameRateMeter::Step step = meter_.Frame(time().unscaledDeltaTime);
    nbFPS = meter_.nbFPS;
    deltaTime = meter_.deltaTime;
    fps = meter_.fps;
    lowFPS = meter_.lowFPS;
    avgFPS = meter_.avgFPS;
    if (step.quality) SelectQuality(*step.quality);
    if (step.label) {
      if (txtValue) txtValue->text = *step.label;
      // The label's figures in the log too, so a run can be judged afterwards.
      engine::log::Debug("frame rate: {}", *step.label);
    }
    co_await engine::NextFrame{};
  }
}

}  // namespace vorkan
