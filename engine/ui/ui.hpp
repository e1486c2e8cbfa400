#pragma once
// The interface service: lays out every Canvas of the active and persistent scenes, draws them
// through the renderer each frame, routes the pointer to buttons and input fields, and takes
// SDL text input for the focused field. One per engine (engine.Service<Ui>()). Main thread.
//
// Pointer positions are pixels from the lower-left corner of the window (as engine/input
// reports them). A press starts on the topmost raycast target under the pointer; a button
// clicks when the release happens over the same button while it is still interactable.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/render/renderer.hpp"
#include "engine/ui/widgets.hpp"

union SDL_Event;

namespace vorkan::engine {

class Engine;
class Font;
class GameObject;
class Input;
class Transform;

class Ui {
 public:
  explicit Ui(Engine& engine);
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  // Draws the canvases in the renderer's overlay step. Each frame there it first hands the
  // engine's Input service (when set) to HandlePointerInput.
  void Attach(Renderer& renderer);
  // Screen size used when no renderer is attached (tests of layout and pointer).
  void SetScreenSize(int width, int height);
  int screenWidth() const;
  int screenHeight() const;
  float scaleFactor() const;

  // Recomputes every element's rectangle for the current screen size.
  void Layout();

  // Pointer state this frame; true when the pointer went down over an interface element
  // (the game then does not treat the press as a battlefield order).
  bool HandlePointer(Vector2 pixel, bool down);
  // This frame's left button and pointer position from `input`, a click pressed and released
  // within the frame included.
  void HandlePointerInput(const Input& input);
  // Over an interactable Button or InputField of a screen canvas.
  bool IsPointerOverInteractive(Vector2 pixel);
  // Over any raycast target (panel backgrounds included).
  bool IsPointerOverUi(Vector2 pixel);

  enum class Key { Backspace, Enter, Escape };
  void HandleTextInput(std::string_view utf8);
  void HandleKey(Key key);
  // SDL_TEXTINPUT and the editing keys for the focused input field; other events ignored.
  void HandleSdlEvent(const SDL_Event& e);
  InputField* focusedField() const;

  // Handlers for Button.action names (content-bound buttons).
  void RegisterAction(std::string name, std::function<void(const std::string& argument)> handler);

  // A screen line in pixels over everything, for this frame (the selection rectangle).
  void DrawLine(Vector2 a, Vector2 b, Color c, float width = 1);

  // The topmost element with a raycast target under the pixel, or nullptr (lays out first).
  GameObject* HitTest(Vector2 pixel);

 private:
  // The interface components of one object, found in one pass over its components.
  struct Parts {
    RectTransform* rect = nullptr;
    Image* image = nullptr;
    Text* text = nullptr;
    Button* button = nullptr;
    InputField* field = nullptr;
    Canvas* canvas = nullptr;
    CameraRect* fit = nullptr;
    Camera* camera = nullptr;
  };
  static Parts PartsOf(const GameObject& object);
  struct Element {
    GameObject* object;
    PixelRect rect;
    const Canvas* canvas;
    const Transform* worldTop;  // world canvases: the top element whose pose places the plane
    Parts parts;
  };
  void FindRoots(GameObject& object, std::vector<std::pair<Canvas*, GameObject*>>& roots);
  void LayoutChildren(const Transform& parent, PixelRect rect, float scale, const Canvas& canvas,
                      const Transform* world_top, bool world);
  GameObject* HitTestLaidOut(Vector2 pixel) const;
  void FitCameras();
  void DrawAll(Renderer& r);
  void DrawElement(Renderer& r, const Element& e);
  void Click(Button& b);
  void Focus(InputField* field);

  Engine* engine_;
  Renderer* renderer_ = nullptr;
  int overlay_ = 0;
  std::weak_ptr<const void> renderer_alive_;
  int width_ = 800, height_ = 480;
  std::vector<Element> elements_;  // draw order of the last layout
  std::vector<std::pair<CameraRect*, Camera*>> fits_;
  Ref<Button> pressed_;
  Ref<InputField> focused_;
  bool pointer_down_ = false;
  std::map<std::string, std::function<void(const std::string&)>, std::less<>> actions_;
  struct Line {
    Vector2 a, b;
    Color c;
    float width;
  };
  std::vector<Line> lines_;
  std::shared_ptr<Font> font_;
};

}  // namespace vorkan::engine
