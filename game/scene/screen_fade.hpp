#pragma once
// ScreenFade: a full-screen image over the battle scene that fades it in from black at the
// first frame and out to black before a scene change. The fade runs on real (unscaled) time,
// so a paused or sped-up game still leaves its scene in the same half second. Until the panel
// manager takes the fade over, the battle scenes carry this on their "imgFade" object.
// Its Image is no raycast target (content), so a clear fade lets every press through.
// Main thread only.
#include "engine/core/component.hpp"

namespace vorkan {

class ScreenFade : public engine::ComponentOf<ScreenFade> {
 public:
  float seconds = 0.5f;  // length of one fade, real seconds

  // Moves the Image's alpha (on this object) from its current value to `alpha` (0 clear,
  // 1 black) over `seconds`; a fade already running is replaced.
  void FadeTo(float alpha);
  // The alpha shown now (the Image's; 0 when the object has no Image).
  float alpha() const;

 private:
  engine::Routine RoutineFade(float from, float to);
  void SetAlpha(float a);
};

}  // namespace vorkan
