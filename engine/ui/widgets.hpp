#pragma once
// The interface components. A Canvas object is the root of an interface tree; objects under
// it carry a RectTransform (placed by the anchored-rectangle rule of rect_layout.hpp; an
// object without one fills its parent) and at most one of the drawn elements below. The
// Transform's local scale scales an element about its pivot (a life bar's fill); its position
// is ignored except for the top elements of a world-space canvas, which stand at their
// object's world pose. Elements draw parents before children, siblings in order.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.hpp"
#include "engine/core/ref.hpp"
#include "engine/render/color.hpp"
#include "engine/render/renderer.hpp"
#include "engine/ui/rect_layout.hpp"

namespace vorkan::engine {

class GameObject;
class Texture;

class RectTransform final : public ComponentOf<RectTransform> {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition{0, 0};  // reference units
  Vector2 sizeDelta{100, 100};     // reference units

  RectLayout layout() const { return {anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta}; }
  // Where the last layout put this element: pixels for screen canvases, canvas-plane units
  // for world canvases. Refreshed by Ui::Layout (each rendered frame and each pointer event).
  PixelRect rect() const { return rect_; }

 private:
  friend class Ui;
  PixelRect rect_;
};

class Canvas final : public ComponentOf<Canvas> {
 public:
  enum class Mode { Screen, World };
  Mode renderMode = Mode::Screen;
  int sortingOrder = 0;  // higher draws on top (screen canvases)
  // World canvases: world units per interface unit (a 100-unit bar at 0.05 is 5 m wide).
  float worldUnitScale = 0.05f;
};

// Anchor names for texts: "UpperLeft" ... "LowerRight".
enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class Image final : public ComponentOf<Image> {
 public:
  Color color = Color::white();  // tint
  std::string sprite;            // TextureLibrary name; empty = a plain rectangle
  float border = 0;              // > 0: nine-slice with corners of this many reference units
  bool raycastTarget = true;     // blocks the pointer (panels) and receives button presses

  void SetSprite(std::shared_ptr<Texture> t) { sprite_override_ = std::move(t); }
  std::shared_ptr<Texture> texture() const;

 private:
  std::shared_ptr<Texture> sprite_override_;
  mutable std::string resolved_name_;
  mutable std::shared_ptr<Texture> resolved_;
};

class Text final : public ComponentOf<Text> {
 public:
  std::string text;     // UTF-8; "\n" breaks lines
  float fontSize = 14;  // reference units (pixels at 800 x 480)
  Color color = Color::black();
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wrap = true;  // break long lines at spaces to fit the rect's width
  float lineSpacing = 1;
  bool raycastTarget = false;
};

class Button final : public ComponentOf<Button> {
 public:
  bool interactable = true;
  // Tints multiplied into the Image of the same object, by state.
  Color normalColor = Color::white();
  Color pressedColor{0.72f, 0.72f, 0.72f, 1};
  Color disabledColor{0.7f, 0.7f, 0.7f, 0.5f};
  // A named handler bound in content ("BtnPanel" with argument "3"), run through the Ui's
  // action table; handlers added in code run too.
  std::string action;
  std::string argument;

  // Copies of a button (Instantiate) keep content values, not code listeners.
  Button() = default;
  Button(const Button& o)
      : ComponentOf<Button>(o),
        interactable(o.interactable),
        normalColor(o.normalColor),
        pressedColor(o.pressedColor),
        disabledColor(o.disabledColor),
        action(o.action),
        argument(o.argument) {}

  void AddListener(std::function<void()> f) { listeners_.push_back(std::move(f)); }
  void RemoveAllListeners() { listeners_.clear(); }
  bool pressed() const { return pressed_; }
  Color CurrentTint() const;

 private:
  friend class Ui;
  std::vector<std::function<void()>> listeners_;
  bool pressed_ = false;
};

class InputField final : public ComponentOf<InputField> {
 public:
  std::string text;
  std::string placeholder;
  int characterLimit = 0;  // code points; 0 = no limit
  float fontSize = 14;
  Color textColor = Color::black();
  Color placeholderColor{0.45f, 0.45f, 0.45f, 1};
  bool interactable = true;

  InputField() = default;
  InputField(const InputField& o)
      : ComponentOf<InputField>(o),
        text(o.text),
        placeholder(o.placeholder),
        characterLimit(o.characterLimit),
        fontSize(o.fontSize),
        textColor(o.textColor),
        placeholderColor(o.placeholderColor),
        interactable(o.interactable) {}

  bool focused() const { return focused_; }
  // Appends typed text up to the limit; false when something was cut off.
  bool Insert(std::string_view utf8);
  void Backspace();
  std::function<void(const std::string&)> onValueChanged;
  std::function<void(const std::string&)> onEndEdit;

 private:
  friend class Ui;
  bool focused_ = false;
};

// Keeps its object at a target's position plus an offset (world-canvas labels and bars). The
// target is set in code, or named in content (`targetName`, looked up at Start).
class WorldFollower : public ComponentOf<WorldFollower> {
 public:
  Vector3 offset{0, 2, 0};
  std::string targetName;
  Ref<GameObject> target;
  void Start() override;
  void LateUpdate() override;
};

// On a Camera's object: keeps the camera's viewport on the screen rectangle of the interface
// object named `target` (the minimap: a top-down orthographic camera drawn inside the minimap
// square, icons on top). Updated by the Ui each frame after layout, before drawing.
class CameraRect final : public ComponentOf<CameraRect> {
 public:
  std::string target;
};

void ReadField(const nlohmann::json& j, Canvas::Mode& v);
void ReadField(const nlohmann::json& j, TextAnchor& v);

}  // namespace vorkan::engine
