#pragma once
// Tuto: the tutorial's display. The step itself is Z::tutorial, advanced by the actions that
// complete it; this component only shows it: the instruction text, a bobbing pointer, the
// finger of the multi-selection step, the button to press blinking green, and the 5 s skip
// of the multi-selection lesson. It also puts the game back to normal speed as soon as the
// step leaves the enemy wave's double-speed steps (6 and 7), whatever the next step is (a
// merge from the service may jump far ahead).
//
// Texts are content (content/tables/tutorial.json): each step has its touch-screen words and,
// where those would confuse a mouse player, mouse words used when the device has no touch
// screen. Parts are found by name under this object: "txtTuto", "imgPointer", "imgFinger";
// the blinking buttons by name anywhere in the scene. Any may be missing.
//
// Main thread only.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"

namespace vorkan::engine {
class Text;
class RectTransform;
class Image;
}  // namespace vorkan::engine

namespace vorkan {

inline constexpr int kTutorialSteps = 29;

struct TutorialText {
  std::string touch, mouse;  // mouse empty: the touch words serve
};
// Reads the step texts; throws engine::ContentError naming the file and key (29 steps, in
// order, each with its "touch" text).
std::vector<TutorialText> LoadTutorialTexts(const std::filesystem::path& file);

// Where the pointer rests at `step`, and the button that blinks then with the step it blinks
// until (the blinking stops once the step is above it); none: "" and -1.
struct TutoStepLook {
  engine::Vector2 pointer;
  std::string button;
  int blinkUntil = -1;
};
TutoStepLook TutoLookAt(int step);
inline const engine::Vector2 kPointerAway{-1000, -1000};

class Tuto : public engine::ComponentOf<Tuto> {
 public:
  // ---- Scene-author values ----
  std::string texts = "tables/tutorial.json";  // under the panels' content root
  engine::Vector2 endFingerPos{-160, 0};
  // Unset: mouse words unless the device is a phone.
  int touchInput = -1;

  // ---- State ----
  std::array<std::string, kTutorialSteps + 1> newText{};  // entry 29 stays empty
  engine::Vector2 anchorPos{122, 80};
  int sens = 1;
  int oldTuto = -1;
  float dtAuto = 0;
  engine::Ref<engine::Text> txtTuto;
  engine::Ref<engine::RectTransform> rect, imgFinger;

  void Start() override;
  void Update() override;
  void NextTuto(int tuto);

 private:
  struct Blink {
    engine::Ref<engine::Image> image;
    int until = -1;
    float alpha = 255, step = -8;
  };
  std::vector<Blink> blinks_;
  engine::Vector2 fingerStart_{};
  void StepBlinks();
};

}  // namespace vorkan
