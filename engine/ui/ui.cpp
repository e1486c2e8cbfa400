/*
 * Turns the canvases of two scenes into a flat list of placed elements, then draws that list and
 * tests the pointer against it. Layout rebuilds elements_ in draw order; drawing walks it forwards
 * and hit testing backwards, so what is painted last is hit first. In each overlay call the
 * pointer is handled first, then everything is laid out again, cameras are fitted and the elements
 * are drawn. The elements hold raw pointers into the scene, so the list has to be rebuilt after
 * anything that may change objects, such as a click handler. Button presses and text focus persist
 * between frames in pressed_ and focused_.
 */
#include "engine/ui/ui.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/input/input.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/exact_type.hpp"
#include "engine/render/render_math.hpp"
#include "engine/render/texture.hpp"
#include "engine/ui/font.hpp"

namespace vorkan::engine {

namespace {

// One line of laid-out text: code points and its width in pixels of the target space.
struct TextLine {
  std::vector<uint32_t> codes;
  float width = 0;
};

// Splits at newlines and, when wrapping, at the last space before the overflow. The result has at
// least one line, even for empty text. A word with no space before it on its line is not broken
// and may run past max_width.
std::vector<TextLine> BreakLines(Font& font, int px, float geom, std::string_view text,
                                 float max_width, bool wrap) {
  std::vector<TextLine> lines(1);
  const auto codes = DecodeUtf8(text);
  auto advance = [&](uint32_t c) { return font.Advance(px, c) * geom; };
  size_t word_start_code = 0;  // index in the current line where the current word starts
  float word_start_width = 0;
  for (uint32_t c : codes) {
    if (c == '\n') {
      lines.emplace_back();
      word_start_code = 0;
      word_start_width = 0;
      continue;
    }
    TextLine& line = lines.back();
    if (c == ' ') {
      // The word starts after this space, which is appended further down; hence the + 1 and the
      // width that already includes the space.
      word_start_code = line.codes.size() + 1;
      word_start_width = line.width + advance(c);
    }
    const float w = advance(c);
    if (wrap && max_width > 0 && line.width + w > max_width && c != ' ' && word_start_code > 0) {
      // Move the word that overflows to a new line (the space before it stays behind).
      TextLine next;
      // With "aa bb", advances of 10 and max_width 45, the second "b" would reach 50. Index 3
      // starts the word, so "b" moves to the new line with width 40 - 30 = 10, and the old line is
      // cut to "aa" with width 20.
      next.codes.assign(line.codes.begin() + static_cast<long>(word_start_code), line.codes.end());
      next.width = line.width - word_start_width;
      line.codes.resize(word_start_code > 0 ? word_start_code - 1 : 0);
      line.width = 0;
      for (uint32_t k : line.codes) line.width += advance(k);
      lines.push_back(std::move(next));
      word_start_code = 0;
      word_start_width = 0;
    }
    // The last line is looked up again because the push_back above may have moved the vector's
    // storage and left `line` dangling.
    lines.back().codes.push_back(c);
    lines.back().width += w;
  }
  return lines;
}

// Calls `emit` with each glyph quad of `text` placed in `rect` (units of the target space);
// glyphs are baked at `px` pixels and scaled by `geom` into that space.
template <class Emit>
void LayoutText(Font& font, std::string_view text, int px, float geom, TextAnchor align, bool wrap,
                float spacing, PixelRect rect, bool snap, Emit&& emit) {
  const auto lines = BreakLines(font, px, geom, text, rect.width, wrap);
  const float line_h = font.LineHeight(px) * geom * spacing;
  const float total = line_h * static_cast<float>(lines.size());
  // Relies on the numeric order of TextAnchor: left, centre, right within a row, and rows from top
  // to bottom. A value of 5 gives row 1 and column 2, the middle right.
  const int a = static_cast<int>(align);
  const int col = a % 3, row = a / 3;
  // y grows upwards, so `top` is the upper edge of the whole block: in a rectangle 100 high, a
  // block of 40 centred in it starts at 70 and ends at 30.
  float top = row == 0   ? rect.y + rect.height
              : row == 1 ? rect.y + (rect.height + total) / 2
                         : rect.y + total;
  float baseline = top - font.Ascent(px) * geom;
  for (const auto& line : lines) {
    float x = col == 0   ? rect.x
              : col == 1 ? rect.x + (rect.width - line.width) / 2
                         : rect.x + rect.width - line.width;
    float b = baseline;
    // Whole-pixel line origins keep glyphs baked at screen size aligned with the pixel grid; world
    // text passes false and keeps its fractions.
    if (snap) {
      x = std::round(x);
      b = std::round(b);
    }
    float pen = 0;  // in baked pixels, scaled by geom
    for (uint32_t c : line.codes) {
      // Quad is called for spaces as well, since it is what moves the pen; only the drawing is
      // skipped for them.
      GlyphQuad q = font.Quad(px, c, pen, 0);
      if (c == ' ') continue;
      emit(PixelRect{x + q.x0 * geom, b + q.y0 * geom, (q.x1 - q.x0) * geom, (q.y1 - q.y0) * geom},
           PixelRect{q.u0, q.v0, q.u1 - q.u0, q.v1 - q.v0});
    }
    baseline -= line_h;
  }
}

}  // namespace

// font_ is null when the default face cannot be loaded; drawing then leaves out text and caret,
// while layout and pointer handling go on.
Ui::Ui(Engine& engine) : engine_(&engine), font_(Font::Default()) {
  engine.SetService<Ui>(this);
}

// The overlay callback captures `this`, so it has to be removed before the object goes away. The
// lifetime token keeps a renderer that was destroyed first from being touched, and the service
// slot is cleared only if it still names this object.
Ui::~Ui() {
  if (renderer_ && !renderer_alive_.expired()) renderer_->RemoveOverlay(overlay_);
  if (engine_->Service<Ui>() == this) engine_->SetService<Ui>(nullptr);
}

void Ui::Attach(Renderer& renderer) {
  if (renderer_ && !renderer_alive_.expired()) renderer_->RemoveOverlay(overlay_);
  renderer_ = &renderer;
  renderer_alive_ = renderer.lifetime();
  overlay_ = renderer.AddOverlay([this](Renderer& r) {
    // The pointer of this frame, as the Input service reports it (pixels, lower-left origin;
    // a first touch acts as the pointer there). Handled before drawing so that the pressed
    // look shows in the same frame.
    if (const Input* in = engine_->Service<Input>()) HandlePointerInput(*in);
    // Needed even if the pointer step has just laid out, since a handler it ran may have changed
    // the scene. FitCameras reads the rectangles computed here, so it comes after.
    Layout();
    FitCameras();
    DrawAll(r);
  });
}

void Ui::SetScreenSize(int width, int height) {
  width_ = width;
  height_ = height;
}

int Ui::screenWidth() const {
  return renderer_ ? renderer_->width() : width_;
}
int Ui::screenHeight() const {
  return renderer_ ? renderer_->height() : height_;
}
float Ui::scaleFactor() const {
  return CanvasScaleFactor(static_cast<float>(screenWidth()), static_cast<float>(screenHeight()));
}

// The pointers do not own the components; they are kept in elements_ and fits_ only until the next
// Layout.
Ui::Parts Ui::PartsOf(const GameObject& object) {
  Parts p;
  for (const auto& c : object.components()) {
    if (c->IsDestroyed()) continue;
    Component* k = c.get();
    // The first of each kind counts, as GetComponent would find it.
    if (auto* x = ExactCast<RectTransform>(k))
      p.rect = p.rect ? p.rect : x;
    else if (auto* i = ExactCast<Image>(k))
      p.image = p.image ? p.image : i;
    else if (auto* t = ExactCast<Text>(k))
      p.text = p.text ? p.text : t;
    else if (auto* b = ExactCast<Button>(k))
      p.button = p.button ? p.button : b;
    else if (auto* f = ExactCast<InputField>(k))
      p.field = p.field ? p.field : f;
    else if (auto* cv = ExactCast<Canvas>(k))
      p.canvas = p.canvas ? p.canvas : cv;
    else if (auto* r = ExactCast<CameraRect>(k))
      p.fit = p.fit ? p.fit : r;
    else if (auto* cam = ExactCast<Camera>(k))
      p.camera = p.camera ? p.camera : cam;
  }
  return p;
}

// Top-down from the scene roots: the first enabled Canvas on a path is a root (a canvas
// inside it is laid out as part of it); inactive subtrees are skipped whole.
void Ui::FindRoots(GameObject& o, std::vector<std::pair<Canvas*, GameObject*>>& roots) {
  if (o.IsDestroyed() || !o.activeSelf()) return;
  const Parts p = PartsOf(o);
  // The CameraRect and its Camera must be on the same object. This comes before the canvas test so
  // that a canvas root can carry them too; objects below an enabled canvas are not searched for
  // them.
  if (p.fit && p.fit->enabled && p.camera) fits_.emplace_back(p.fit, p.camera);
  // A disabled canvas does not end the search, so an enabled canvas below it can become a root of
  // its own.
  if (p.canvas && p.canvas->enabled) {
    roots.emplace_back(p.canvas, &o);
    return;
  }
  for (Transform* child : o.transform().children()) FindRoots(child->gameObject(), roots);
}

// Collects the roots, sorts them and appends each tree parent first, so children draw over their
// parents. Along the way it stores the result in each visited RectTransform's rect_, which is
// where FitCameras finds it.
void Ui::Layout() {
  elements_.clear();
  fits_.clear();
  std::vector<std::pair<Canvas*, GameObject*>> roots;
  for (Scene* s : {&engine_->activeScene(), &engine_->persistentScene()}) {
    for (const auto& o : s->objects()) {
      // Only objects without a parent start a search; the others are reached through their
      // parents, which keeps an object from being collected twice.
      if (!o->transform().parent()) FindRoots(*o, roots);
    }
  }
  // The sort is stable, so canvases of equal sortingOrder keep the order in which they were found,
  // with those of the persistent scene drawn over those of the active one.
  std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) {
    const bool wa = a.first->renderMode == Canvas::Mode::World,
               wb = b.first->renderMode == Canvas::Mode::World;
    if (wa != wb) return wa;  // world canvases first; they are not hit by the pointer
    return a.first->sortingOrder < b.first->sortingOrder;
  });
  const float s = scaleFactor();
  const PixelRect screen{0, 0, static_cast<float>(screenWidth()),
                         static_cast<float>(screenHeight())};
  for (const auto& [canvas, go] : roots) {
    // The object that holds a world canvas gets no element itself, so an Image on it is not drawn;
    // only its children and their subtrees are.
    if (canvas->renderMode == Canvas::Mode::World) {
      // Each top element stands at its own pose; its rectangle lies around its pivot.
      for (Transform* child : go->transform().children()) {
        GameObject& c = child->gameObject();
        if (!c.activeSelf() || c.IsDestroyed()) continue;
        const Parts parts = PartsOf(c);
        PixelRect rect{-50, -50, 100, 100};
        if (parts.rect) {
          RectLayout l = parts.rect->layout();
          // Anchors and position are dropped because the child's transform places the plane when
          // drawing. Only size and pivot remain: a sizeDelta of (200, 100) with a centred pivot
          // gives the rectangle (-100, -50, 200, 100).
          l.anchorMin = l.anchorMax = {0, 0};
          l.anchoredPosition = {0, 0};
          rect = LayoutRect({0, 0, 0, 0}, l, 1);
          parts.rect->rect_ = rect;
        }
        elements_.push_back({&c, rect, canvas, child, parts});
        // Scale 1 keeps world layouts in canvas units; DrawElement applies worldUnitScale when it
        // builds the plane.
        LayoutChildren(*child, rect, 1, *canvas, child, true);
      }
    } else {
      const Parts parts = PartsOf(*go);
      // A screen root covers the whole screen, whatever its own RectTransform asks for.
      if (parts.rect) parts.rect->rect_ = screen;
      elements_.push_back({go, screen, canvas, nullptr, parts});
      LayoutChildren(go->transform(), screen, s, *canvas, nullptr, false);
    }
  }
}

// Turns a target's pixel rectangle into fractions of the screen: (400, 0, 800, 480) on 1600 x 960
// gives position (0.25, 0) and size (0.5, 0.5). A camera whose target or RectTransform is not
// found keeps its previous viewport.
void Ui::FitCameras() {
  const float w = static_cast<float>(screenWidth()), h = static_cast<float>(screenHeight());
  if (w <= 0 || h <= 0) return;
  for (const auto& [fit, cam] : fits_) {
    auto target = engine_->Find(fit->target);
    auto rt = target ? target->GetComponent<RectTransform>() : Ref<RectTransform>();
    if (!rt) continue;
    const PixelRect r = rt->rect();
    cam->viewportPosition = {r.x / w, r.y / h};
    cam->viewportSize = {r.width / w, r.height / h};
  }
}

void Ui::LayoutChildren(const Transform& parent, PixelRect rect, float scale, const Canvas& canvas,
                        const Transform* world_top, bool world) {
  for (Transform* child : parent.children()) {
    GameObject& c = child->gameObject();
    if (!c.activeSelf() || c.IsDestroyed()) continue;
    const Parts parts = PartsOf(c);
    // A child without a RectTransform takes its parent's rectangle unchanged, so plain grouping
    // objects do not disturb the layout below them.
    PixelRect r = rect;
    if (parts.rect) {
      const Vector3 ls = child->localScale();
      r = LayoutRect(rect, parts.rect->layout(), scale, {ls.x, ls.y});
      parts.rect->rect_ = r;
    }
    elements_.push_back({&c, r, &canvas, world_top, parts});
    LayoutChildren(*child, r, scale, canvas, world_top, world);
  }
}

// Lines come last so that they lie over every element. The queue is emptied here, so a line meant
// to stay visible must be queued again for each frame.
void Ui::DrawAll(Renderer& r) {
  for (const Element& e : elements_) DrawElement(r, e);
  for (const Line& l : lines_) r.DrawScreenLine(l.a, l.b, l.c, l.width);
  lines_.clear();
}

void Ui::DrawElement(Renderer& r, const Element& e) {
  const bool world = e.canvas->renderMode == Canvas::Mode::World;
  glm::mat4 plane(1);
  if (world) {
    // Maps canvas units to world space: first the unit scale, then the pose of the top element.
    // Everything below that element shares its plane.
    plane =
        WorldMatrix(*e.worldTop) * glm::scale(glm::mat4(1), glm::vec3(e.canvas->worldUnitScale));
  }
  // Lets the code below draw both canvas kinds with the same flat rectangles; for world canvases
  // the corners go through `plane`, counter-clockwise from the lower left.
  auto quad = [&](PixelRect rect, Color c, const std::shared_ptr<Texture>& tex, PixelRect uv) {
    if (!world) {
      r.DrawScreenQuad(rect, c, tex, uv);
      return;
    }
    auto at = [&](float x, float y) {
      const glm::vec4 p = plane * glm::vec4(x, y, 0, 1);
      return Vector3{p.x, p.y, p.z};
    };
    r.DrawWorldQuad(
        {at(rect.x, rect.y), at(rect.x + rect.width, rect.y),
         at(rect.x + rect.width, rect.y + rect.height), at(rect.x, rect.y + rect.height)},
        c, tex, uv);
  };
  const float s = world ? 1.0f : scaleFactor();
  auto text = [&](const std::string& str, float size, Color color, TextAnchor align, bool wrap,
                  float spacing, PixelRect rect) {
    if (!font_ || str.empty() || size <= 0) return;
    // Screen text is baked at its pixel size; world text at 4 px per unit, then scaled down.
    const int px = std::clamp(static_cast<int>(std::lround(world ? size * 4 : size * s)), 4, 160);
    // A world size of 10 is baked at 40 pixels and scaled by 0.25. Taking geom from the clamped px
    // keeps the size right at the limit too: 50 is baked at 160, not 200, and scaled by 0.3125.
    const float geom = world ? size / static_cast<float>(px) : 1.0f;
    auto atlas = font_->Atlas(px);
    LayoutText(*font_, str, px, geom, align, wrap, spacing, rect, !world,
               [&](PixelRect g, PixelRect uv) { quad(g, color, atlas, uv); });
  };

  if (Image* img = e.parts.image; img && img->enabled) {
    Color c = img->color;
    if (Button* b = e.parts.button; b && b->enabled) c = c * b->CurrentTint();
    auto tex = img->texture();
    const PixelRect rc = e.rect;
    if (tex && img->border > 0) {
      // Nine-slice: corners keep `border` units, edges and centre stretch.
      const float bw =
          std::min(img->border * s, std::min(std::fabs(rc.width), std::fabs(rc.height)) / 2);
      const float xs[4] = {rc.x, rc.x + bw, rc.x + rc.width - bw, rc.x + rc.width};
      const float ys[4] = {rc.y, rc.y + bw, rc.y + rc.height - bw, rc.y + rc.height};
      // The texture is cut at about a third and two thirds whatever the border width, so
      // nine-slice images need their corners drawn within the outer thirds.
      const float us[4] = {0, 0.33f, 0.67f, 1};
      for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
          quad({xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]}, c, tex,
               {us[i], us[j], us[i + 1] - us[i], us[j + 1] - us[j]});
        }
      }
    } else {
      quad(rc, c, tex, {0, 0, 1, 1});
    }
  }
  if (Text* t = e.parts.text; t && t->enabled) {
    text(t->text, t->fontSize, t->color, t->alignment, t->wrap, t->lineSpacing, e.rect);
  }
  if (InputField* f = e.parts.field; f && f->enabled) {
    const float pad = 6 * s;
    const PixelRect inner{e.rect.x + pad, e.rect.y, e.rect.width - 2 * pad, e.rect.height};
    if (f->text.empty() && !f->focused_) {
      text(f->placeholder, f->fontSize, f->placeholderColor, TextAnchor::MiddleLeft, false, 1,
           inner);
    } else {
      text(f->text, f->fontSize, f->textColor, TextAnchor::MiddleLeft, false, 1, inner);
    }
    // Caret after the text, blinking at 2 Hz of real time.
    if (f->focused_ && font_ && std::fmod(engine_->time().unscaledTime, 1.0) < 0.5) {
      // Uses the same rounding and limits as screen text, so the summed advances end where the
      // drawn text does.
      const int px = std::clamp(static_cast<int>(std::lround(f->fontSize * s)), 4, 160);
      float w = 0;
      for (uint32_t c : DecodeUtf8(f->text)) w += font_->Advance(px, c);
      const float h = font_->LineHeight(px);
      quad({std::round(inner.x + w + 1), std::round(inner.y + (inner.height - h) / 2),
            std::max(1.0f, s), h},
           f->textColor, nullptr, {0, 0, 1, 1});
    }
  }
}

GameObject* Ui::HitTest(Vector2 pixel) {
  Layout();
  return HitTestLaidOut(pixel);
}

// Searches from the last drawn element to the first. A Button is not a target by itself: it needs
// an Image or Text with raycastTarget on it or below it, from which callers climb to the button.
// An enabled InputField counts without that flag.
GameObject* Ui::HitTestLaidOut(Vector2 pixel) const {
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    if (it->canvas->renderMode == Canvas::Mode::World) continue;
    if (!it->rect.Contains(pixel)) continue;
    const Parts& p = it->parts;
    if ((p.image && p.image->enabled && p.image->raycastTarget) ||
        (p.text && p.text->enabled && p.text->raycastTarget) || (p.field && p.field->enabled)) {
      return it->object;
    }
  }
  return nullptr;
}

bool Ui::IsPointerOverUi(Vector2 pixel) {
  return HitTest(pixel) != nullptr;
}

bool Ui::IsPointerOverInteractive(Vector2 pixel) {
  GameObject* hit = HitTest(pixel);
  if (!hit) return false;
  // Climbing to the parents makes a label inside a button count as the button.
  if (auto b = hit->GetComponentInParent<Button>(); b && b->enabled && b->interactable) return true;
  if (auto f = hit->GetComponentInParent<InputField>(); f && f->enabled && f->interactable)
    return true;
  return false;
}

void Ui::HandlePointerInput(const Input& in) {
  const Vector3 p = in.mousePosition();
  const bool held = in.GetMouseButton(0);
  // A click shorter than a frame (common at low frame rates) is pressed and released within
  // one frame: play both edges so that the button still gets it.
  if (!held && in.GetMouseButtonDown(0)) HandlePointer({p.x, p.y}, true);
  HandlePointer({p.x, p.y}, held);
}

// Derives press and release from the change against pointer_down_, so it must be told of both
// states.
bool Ui::HandlePointer(Vector2 pixel, bool down) {
  const bool pressed_now = down && !pointer_down_;
  const bool released_now = !down && pointer_down_;
  pointer_down_ = down;
  // With no edge and no button held there is nothing to update, which saves a layout on idle
  // frames.
  if (!pressed_now && !released_now && !pressed_) return false;
  GameObject* hit = HitTest(pixel);
  if (pressed_now) {
    Ref<Button> button = hit ? hit->GetComponentInParent<Button>() : Ref<Button>();
    if (button && button->enabled && button->interactable) {
      pressed_ = button;
      button->pressed_ = true;
    }
    Ref<InputField> field = hit ? hit->GetComponentInParent<InputField>() : Ref<InputField>();
    // A press anywhere outside an enabled, interactable field passes null, so it also ends the
    // current edit.
    Focus(field && field->enabled && field->interactable ? field.get() : nullptr);
    return hit != nullptr;
  }
  if (!pressed_) return false;
  Button& b = *pressed_;
  const bool over = hit && hit->GetComponentInParent<Button>().get() == &b;
  if (released_now) {
    b.pressed_ = false;
    Ref<Button> keep = pressed_;
    // Cleared before the click, so a handler that leads back into pointer handling finds no button
    // held.
    pressed_.reset();
    if (over && b.interactable && b.enabled) Click(b);
  } else {
    b.pressed_ = over;  // the pressed look follows the pointer while held
  }
  return false;
}

// Runs the listeners first, then the named action. The name is looked up at click time, so an
// action may be registered after the button that uses it was created.
void Ui::Click(Button& b) {
  const auto listeners = b.listeners_;  // a handler may change the list (or load a scene)
  for (const auto& f : listeners) f();
  if (!b.action.empty()) {
    auto it = actions_.find(b.action);
    if (it == actions_.end()) {
      log::Error("button \"{}\": no handler named \"{}\"", b.hasOwner() ? b.gameObject().name : "?",
                 b.action);
    } else {
      it->second(b.argument);
    }
  }
}

void Ui::Focus(InputField* field) {
  InputField* old = focused_ ? focused_.get() : nullptr;
  // Pressing inside the field that already has focus changes nothing and does not fire onEndEdit.
  if (old == field) return;
  if (old) {
    old->focused_ = false;
    // Runs before focused_ is replaced, so focusedField() still returns the old field inside the
    // callback.
    if (old->onEndEdit) old->onEndEdit(old->text);
  }
  focused_ = field
                 ? Ref<InputField>(std::static_pointer_cast<InputField>(field->shared_from_this()))
                 : nullptr;
  if (field) field->focused_ = true;
  // Without SDL's video subsystem, as in a test without a window, only the focus state changes.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    if (field)
      SDL_StartTextInput();
    else
      SDL_StopTextInput();
  }
}

InputField* Ui::focusedField() const {
  return focused_ ? focused_.get() : nullptr;
}

void Ui::HandleTextInput(std::string_view utf8) {
  if (focused_) focused_->Insert(utf8);
}

void Ui::HandleKey(Key key) {
  if (!focused_) return;
  switch (key) {
    case Key::Backspace:
      focused_->Backspace();
      break;
    case Key::Enter:
    // Enter and Escape end the edit alike: onEndEdit receives the text as typed, and Escape
    // restores nothing.
    case Key::Escape:
      Focus(nullptr);
      break;
  }
}

// Characters come from SDL_TEXTINPUT, which already reflects keyboard layout and composition; key
// presses serve only for editing and ending.
void Ui::HandleSdlEvent(const SDL_Event& e) {
  if (e.type == SDL_TEXTINPUT) {
    HandleTextInput(e.text.text);
  } else if (e.type == SDL_KEYDOWN) {
    const auto k = e.key.keysym.sym;
    if (k == SDLK_BACKSPACE)
      HandleKey(Key::Backspace);
    else if (k == SDLK_RETURN || k == SDLK_KP_ENTER)
      HandleKey(Key::Enter);
    else if (k == SDLK_ESCAPE)
      HandleKey(Key::Escape);
  }
}

// Registering a name again replaces its earlier handler.
void Ui::RegisterAction(std::string name, std::function<void(const std::string&)> handler) {
  actions_[std::move(name)] = std::move(handler);
}

void Ui::DrawLine(Vector2 a, Vector2 b, Color c, float width) {
  lines_.push_back({a, b, c, width});
}

}  // namespace vorkan::engine
