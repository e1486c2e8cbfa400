#pragma once
// MouseMvt: the battle scene's pointer gestures and camera. Each frame it turns the Input
// service's pointer, touches, wheel and keys into the gesture flags the scene controller reads
// (tap, double tap, long press), pans and zooms the wanted camera position, jumps it to a
// minimap tap, keeps it inside the battlefield and glides the main camera a tenth of the way
// there. While a long press lasts it draws the selection rectangle through the Ui.
//
// Units: screen positions in pixels from the lower-left corner (z = 0); world positions in
// metres; times in seconds. Gesture timing that follows the game speed uses the frame's game
// time; the double-tap window and the pinch guard use real time (seconds since start).
//
// Desktop additions: WASD and the arrow keys pan at one camera height per second, "q"/"e"
// and page up/down zoom, "c" (BtnCenter) recentres, never while a text field has the focus.
// A right click raises rightClic; with mouseDragSelects a left drag draws the selection at
// once and the middle button pans. A press that starts on the interface makes no gesture.
// The [keys] table of the configuration replaces the keys of an action: pan_left, pan_right,
// pan_forward, pan_back, zoom_in, zoom_out, center, add_to_selection, store_group,
// group_1 .. group_9, cancel; a value may list several keys separated by commas ("a, left").
// Main thread only.
#include <map>
#include <string>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"

namespace vorkan::engine {
class GameObject;
class Input;
}  // namespace vorkan::engine

namespace vorkan {

// Desktop key bindings: action name -> key names (engine/input's lower-case names).
class KeyMap {
 public:
  // The defaults: WASD and arrows, q/e and page up/down, c; Shift adds to the selection, Ctrl
  // with a digit stores a group, a digit (group_1 .. group_9) recalls it; Escape cancels.
  KeyMap();
  // Replaces the keys of each action the table names; an unknown action or an empty list is
  // logged (naming `source`) and leaves the defaults.
  void Apply(const std::map<std::string, std::string>& table, const std::string& source);
  const std::vector<std::string>& Keys(const std::string& action) const;
  bool Held(const engine::Input& input, const std::string& action) const;
  bool Pressed(const engine::Input& input, const std::string& action) const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> keys_;
};

class MouseMvt : public engine::ComponentOf<MouseMvt> {
 public:
  // Battlefield limits of the wanted camera position (metres).
  static constexpr float kMinHeight = 30, kMaxHeight = 300;
  static constexpr float kMinX = -900, kMaxX = 900;
  static constexpr float kMinZ = -1000, kMaxZ = 820;
  static constexpr float kTapRadius = 20;     // pixels: farther is a drag
  static constexpr float kLongPress = 0.5f;   // game seconds held within kTapRadius
  static constexpr float kDoubleTap = 0.3f;   // real seconds between releases, x time scale
  static constexpr float kPinchGuard = 0.1f;  // real seconds after a pinch without taps
  static constexpr float kWheelRate = 1000;   // height per game second while the wheel turns
  static constexpr float kKeyPanRate = 1.0f;  // camera heights per real second
  static constexpr float kKeyZoomRate = 150;  // metres per real second
  static inline const engine::Vector3 kHome{0, 60, -60};  // over the player's base

  engine::Vector3 mouseDownPos;
  engine::Vector3 currentMousePos;
  engine::Vector3 previousMousePos;
  float timeMouseDown = 0;
  float lastMouseUp = 0;
  bool mouseUp = false, mouseDown = false;
  bool doubleClic = false, simpleClic = false, longClic = false;
  // Desktop: a right click released within the tap radius of its press (consumed by the
  // scene controller, like simpleClic).
  bool rightClic = false;
  // Desktop: a mouse drag draws the selection rectangle at once (no long-press wait) and the
  // middle button pans; touches keep the drag-to-pan and long-press gestures.
  bool mouseDragSelects = false;
  // The current left press began over the interface: it makes no battlefield gesture.
  bool pressOnUi = false;
  engine::Vector3 desiredPos = kHome;
  engine::Ref<engine::GameObject> myCam;
  int count = 0;
  float lastZoom = 0;
  engine::Vector2 pos1, pos2;
  float distance = 0, oldDistance = 0;
  float camAngle = 0;

  KeyMap keys;
  // The minimap square ("minimap", found at the first frame): taps there move the camera.
  // Without a laid-out rectangle the reference layout's lower-left square stands in.
  engine::Ref<engine::GameObject> minimap;
  static constexpr float kMinimapReferenceSide = 166;  // reference units across the square
  static constexpr float kMinimapMetres = 12;          // metres per reference unit
  // Where the camera heads at the first frame (a watched battle starts over both armies);
  // BtnCenter always returns to kHome.
  engine::Vector3 startPos = kHome;

  void Start() override;
  void Update() override;
  // Draws the selection rectangle (after the scene controller's Update has read the flags).
  void LateUpdate() override;

  // Scene button: glide back over the player's base.
  void BtnCenter() { desiredPos = kHome; }

  // Side of the minimap square in pixels for a screen `screen_width` wide (integer maths).
  static int MinimapSide(int screen_width) { return screen_width * 166 / 800; }
  // The screen lines of the selection rectangle between the two corners (three per side).
  static std::vector<std::pair<engine::Vector2, engine::Vector2>> SelectionLines(
      engine::Vector3 down, engine::Vector3 current);

 private:
  int ScreenWidth() const;
  struct MinimapArea {
    float x, y, side;  // pixels from the lower-left corner
    bool laidOut;      // the scene's rectangle, not the reference square
  };
  MinimapArea Minimap() const;
  void JumpToMinimap(const MinimapArea& map, engine::Vector3 pixel);
  void Gestures(const engine::Input& input, float dt, float real_time);
  void Keys(const engine::Input& input);
  void Follow();
  engine::Vector3 rightDownPos, middlePos;
  bool rightOnUi = false;
};

}  // namespace vorkan
