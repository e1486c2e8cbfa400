/*
 * Moves the Image's alpha in a straight line, one step per frame, in a named routine that FadeTo
 * stops and starts again.
 */
#include "game/scene/screen_fade.hpp"

#include <algorithm>

#include "engine/core/game_object.hpp"
#include "engine/core/time.hpp"
#include "engine/ui/widgets.hpp"

namespace vorkan {

void ScreenFade::FadeTo(float target) {
  StopRoutine("RoutineFade");
  StartRoutine("RoutineFade", RoutineFade(alpha(), std::clamp(target, 0.0f, 1.0f)));
}

float ScreenFade::alpha() const {
  auto image = gameObject().GetComponent<engine::Image>();
  return image ? image->color.a : 0.0f;
}

void ScreenFade::SetAlpha(float a) {
  auto image = gameObject().GetComponent<engine::Image>();
  if (!image) return;
  image->color.a = a;
}

engine::Routine ScreenFade::RoutineFade(float from, float to) {
  float t = 0;
  // With seconds at 0.5, a fade from 1 to 0 shows 0.75 at t = 0.125. Zero seconds skips the loop
  // and its division.
  while (t < seconds) {
    SetAlpha(from + (to - from) * (t / seconds));
    co_await engine::NextFrame{};
    t += time().unscaledDeltaTime;
  }
  SetAlpha(to);
}

}  // namespace vorkan
