#include "game/camera/mouse_mvt.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/transform.hpp"
#include "engine/input/input.hpp"
#include "engine/platform/config.hpp"
#include "engine/platform/device.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/renderer.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/widgets.hpp"
#include "game/state/z.hpp"

namespace vorkan {

using engine::Vector2;
using engine::Vector3;

namespace {

float Distance2(Vector3 a, Vector3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

std::vector<std::string> SplitKeys(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    const auto b = item.find_first_not_of(' ');
    const auto e = item.find_last_not_of(' ');
    if (b == std::string::npos) continue;
    std::string key = item.substr(b, e - b + 1);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.push_back(std::move(key));
  }
  return out;
}

}  // namespace

KeyMap::KeyMap() {
  keys_ = {{"pan_left", {"a", "left"}},
           {"pan_right", {"d", "right"}},
           {"pan_forward", {"w", "up"}},
           {"pan_back", {"s", "down"}},
           {"zoom_in", {"e", "page up"}},
           {"zoom_out", {"q", "page down"}},
           {"center", {"c"}},
           {"add_to_selection", {"left shift", "right shift"}},
           {"store_group", {"left ctrl", "right ctrl"}},
           {"cancel", {"escape"}}};
  for (int i = 1; i <= 9; ++i) keys_["group_" + std::to_string(i)] = {std::to_string(i)};
}

void KeyMap::Apply(const std::map<std::string, std::string>& table, const std::string& source) {
  for (const auto& [action, value] : table) {
    auto it = keys_.find(action);
    if (it == keys_.end()) {
      engine::log::Warn("{}: [keys].{} is not a key action; ignored", source, action);
      continue;
    }
    auto list = SplitKeys(value);
    if (list.empty()) {
      engine::log::Error("{}: [keys].{} names no key; the defaults stay", source, action);
      continue;
    }
    it->second = std::move(list);
  }
}

const std::vector<std::string>& KeyMap::Keys(const std::string& action) const {
  static const std::vector<std::string> none;
  auto it = keys_.find(action);
  return it == keys_.end() ? none : it->second;
}

bool KeyMap::Held(const engine::Input& input, const std::string& action) const {
  for (const auto& k : Keys(action)) {
    if (input.GetKey(k)) return true;
  }
  return false;
}

bool KeyMap::Pressed(const engine::Input& input, const std::string& action) const {
  for (const auto& k : Keys(action)) {
    if (input.GetKeyDown(k)) return true;
  }
  return false;
}

void MouseMvt::Start() {
  desiredPos = startPos;
  if (!minimap) minimap = scene().Find("minimap");
  if (auto* cam = engine::Camera::Main(engine())) {
    myCam = engine::Ref<engine::GameObject>(cam->gameObject().shared_from_this());
  } else {
    engine::log::Warn("MouseMvt: no main camera; gestures only");
  }
  if (const auto* config = engine().Service<const engine::Config>()) {
    keys.Apply(config->keys, engine::Config::kFileName);
  }
  if (auto* ui = engine().Service<engine::Ui>()) {
    engine::Ref<MouseMvt> self(std::static_pointer_cast<MouseMvt>(shared_from_this()));
    ui->RegisterAction("BtnCenter", [self](const std::string&) {
      if (self) self->BtnCenter();
    });
  }
}

MouseMvt::MinimapArea MouseMvt::Minimap() const {
  if (minimap) {
    if (auto rect = minimap->GetComponent<engine::RectTransform>()) {
      const engine::PixelRect r = rect->rect();
      if (r.width > 0) return {r.x, r.y, r.width, true};
    }
  }
  return {0, 0, static_cast<float>(MinimapSide(ScreenWidth())), false};
}

void MouseMvt::JumpToMinimap(const MinimapArea& map, Vector3 pixel) {
  if (!map.laidOut) {
    // The reference layout's square: 12.1 metres per pixel of an 800-pixel-wide screen.
    const float k = 12.1f * 800.0f / static_cast<float>(ScreenWidth());
    desiredPos.x = pixel.x * k - 1000;
    desiredPos.z = pixel.y * k - 1050;
    return;
  }
  // The inverse of the minimap's drawing: 166 reference units of 12 metres, centred on the
  // battlefield's middle. The camera stands back from the tapped point by the ground distance
  // its pitch at the wanted height looks ahead, so the point comes to the middle of the view.
  const float unit = map.side / kMinimapReferenceSide;
  const float x = ((pixel.x - map.x) / unit - kMinimapReferenceSide / 2) * kMinimapMetres;
  const float z = ((pixel.y - map.y) / unit - kMinimapReferenceSide / 2) * kMinimapMetres;
  const float h = std::clamp(desiredPos.y, kMinHeight, kMaxHeight);
  const float pitch = std::min(h / 6 + 40, 90.0f) * 3.14159265f / 180;
  desiredPos.x = x;
  desiredPos.z = z - h / std::tan(pitch);
}

int MouseMvt::ScreenWidth() const {
  if (auto* r = engine().Service<engine::Renderer>()) return r->width();
  if (auto* d = engine().Service<engine::Device>()) return d->screenWidth();
  return 800;
}

void MouseMvt::Update() {
  const auto* input = engine().Service<engine::Input>();
  if (!input) return;
  Gestures(*input, time().deltaTime, static_cast<float>(time().unscaledTime));
  Keys(*input);
  // 10. Limits.
  desiredPos.y = std::clamp(desiredPos.y, kMinHeight, kMaxHeight);
  desiredPos.x = std::clamp(desiredPos.x, kMinX, kMaxX);
  desiredPos.z = std::clamp(desiredPos.z, kMinZ, kMaxZ);
  Follow();
}

void MouseMvt::Gestures(const engine::Input& input, float dt, float real_time) {
  // 1. Wheel: away from the user lowers the camera.
  const float wheel = input.mouseScrollDelta().y;
  if (wheel < 0) {
    desiredPos.y += dt * kWheelRate;
  } else if (wheel > 0) {
    desiredPos.y -= dt * kWheelRate;
  }

  // 2. Touches and the pinch.
  count = input.touchCount();
  for (int i = 0; i < count && i < 2; ++i) {
    const engine::Touch t = input.GetTouch(i);
    if (t.phase == engine::TouchPhase::Began) {
      if (i == 0) {
        pos1 = t.position;
      } else {
        pos2 = t.position;
        distance = oldDistance = (pos1 - pos2).magnitude();
      }
    } else if (t.phase == engine::TouchPhase::Moved || t.phase == engine::TouchPhase::Stationary) {
      (i == 0 ? pos1 : pos2) = t.position;
    }
  }
  if (count == 2) {
    lastZoom = real_time;
    oldDistance = distance;
    distance = (pos1 - pos2).magnitude();
    desiredPos.y += (distance - oldDistance) * dt * -10.0f;
  }
  if (count > 1) return;

  // 3. Pointer; just after a pinch the lifted finger neither pans nor taps.
  currentMousePos = input.mousePosition();
  if (real_time < lastZoom + kPinchGuard) mouseDownPos = previousMousePos = currentMousePos;

  // 4. Press. A press on the interface (a panel, a button) is the interface's: it never
  // becomes a tap, a double tap, a selection or a pan.
  auto* ui = engine().Service<engine::Ui>();
  auto overUi = [&] { return ui && ui->IsPointerOverUi({currentMousePos.x, currentMousePos.y}); };
  if (input.GetMouseButtonDown(0)) {
    mouseUp = false;
    mouseDown = true;
    mouseDownPos = previousMousePos = currentMousePos;
    timeMouseDown = 0;
    pressOnUi = overUi();
  }
  // Right click (desktop): an order where the pointer is, when released near its press.
  if (input.GetMouseButtonDown(1)) {
    rightDownPos = currentMousePos;
    rightOnUi = overUi();
  }
  if (input.GetMouseButtonUp(1) && !rightOnUi &&
      Distance2(rightDownPos, currentMousePos) < kTapRadius) {
    rightClic = true;
  }
  // 5. Release: double tap (second release soon after the last, positions not compared), else
  // tap when the pointer stayed near where it went down.
  if (input.GetMouseButtonUp(0)) {
    longClic = false;
    mouseUp = true;
    mouseDown = false;
    timeMouseDown = 0;
    if (pressOnUi) {
      lastMouseUp = -1e9f;  // nor does it make the next battlefield tap a double tap
    } else {
      if (real_time - lastMouseUp < kDoubleTap * time().timeScale) {
        doubleClic = true;
      } else if (Distance2(mouseDownPos, currentMousePos) < kTapRadius) {
        simpleClic = true;
      }
      lastMouseUp = real_time;
    }
    pressOnUi = false;
  }
  // 6. Held: counts towards a long press until it moves too far.
  if (mouseDown && !mouseUp) {
    if (Distance2(mouseDownPos, currentMousePos) < kTapRadius) {
      timeMouseDown += dt;
    } else {
      timeMouseDown = -5000;
    }
  }
  // 7. Long press, never while a building is being placed. With a mouse that drags the
  // selection, moving past the tap radius starts the rectangle at once.
  if (timeMouseDown > kLongPress && !Z::isPlacingBuilding && !pressOnUi) longClic = true;
  if (mouseDragSelects && input.pointerIsMouse() && mouseDown && !mouseUp && !pressOnUi &&
      !Z::isPlacingBuilding && Distance2(mouseDownPos, currentMousePos) >= kTapRadius) {
    longClic = true;
  }

  // 8. Minimap: a tap there moves the camera and never reaches the battlefield. The square is
  // an interface element, so a press on it counts as on the interface; its tap is still the
  // camera's.
  const MinimapArea map = Minimap();
  auto inMap = [&](Vector3 p) {
    return p.x >= map.x && p.x < map.x + map.side && p.y >= map.y && p.y < map.y + map.side;
  };
  if (inMap(currentMousePos)) {
    doubleClic = false;
    rightClic = false;
    const bool tapped = simpleClic || (input.GetMouseButtonUp(0) && inMap(mouseDownPos) &&
                                       Distance2(mouseDownPos, currentMousePos) < kTapRadius);
    simpleClic = false;
    if (tapped) JumpToMinimap(map, currentMousePos);
  }

  // 9. Pan with the finger, faster the higher the camera; a mouse that drags the selection
  // pans with its middle button instead.
  const bool mousePans = !(mouseDragSelects && input.pointerIsMouse());
  const float h = myCam ? myCam->transform().position().y : desiredPos.y;
  if (mouseDown && !mouseUp && !longClic && !pressOnUi && mousePans) {
    desiredPos.x += (previousMousePos.x - currentMousePos.x) * dt * h / 10;
    desiredPos.z += (previousMousePos.y - currentMousePos.y) * dt * h / 10;
    previousMousePos = currentMousePos;
  }
  if (input.GetMouseButtonDown(2)) middlePos = currentMousePos;
  if (input.GetMouseButton(2)) {
    desiredPos.x += (middlePos.x - currentMousePos.x) * dt * h / 10;
    desiredPos.z += (middlePos.y - currentMousePos.y) * dt * h / 10;
    middlePos = currentMousePos;
  }
}

void MouseMvt::Keys(const engine::Input& input) {
  // Typing in a text field never moves the camera.
  if (const auto* ui = engine().Service<engine::Ui>(); ui && ui->focusedField()) return;
  // Real time: the keyboard view speed should not change with the game speed.
  const float dt = time().unscaledDeltaTime;
  const float h = myCam ? myCam->transform().position().y : desiredPos.y;
  const float pan = kKeyPanRate * h * dt;
  if (keys.Held(input, "pan_left")) desiredPos.x -= pan;
  if (keys.Held(input, "pan_right")) desiredPos.x += pan;
  if (keys.Held(input, "pan_forward")) desiredPos.z += pan;
  if (keys.Held(input, "pan_back")) desiredPos.z -= pan;
  if (keys.Held(input, "zoom_in")) desiredPos.y -= kKeyZoomRate * dt;
  if (keys.Held(input, "zoom_out")) desiredPos.y += kKeyZoomRate * dt;
  if (keys.Pressed(input, "center")) BtnCenter();
}

void MouseMvt::Follow() {
  // 11. Glide a tenth of the way per frame; steeper the higher the camera.
  if (!myCam) return;
  engine::Transform& cam = myCam->transform();
  const Vector3 p = cam.position();
  if ((desiredPos - p).magnitude() <= 1) return;
  camAngle = std::min(p.y / 6 + 40, 90.0f);
  cam.SetPosition(p + (desiredPos - p) * 0.1f);
  cam.SetRotation(engine::Quaternion::Euler(camAngle, 0, 0));
}

std::vector<std::pair<Vector2, Vector2>> MouseMvt::SelectionLines(Vector3 d, Vector3 c) {
  std::vector<std::pair<Vector2, Vector2>> lines;
  for (int i = 0; i < 3; ++i) {
    const float k = static_cast<float>(i);
    lines.push_back({{d.x, d.y - k}, {c.x, d.y - k}});      // top
    lines.push_back({{d.x + k, d.y - 1}, {d.x + k, c.y}});  // left
    lines.push_back({{d.x, c.y + k}, {c.x, c.y + k}});      // bottom
    lines.push_back({{c.x - k, d.y}, {c.x - k, c.y}});      // right
  }
  return lines;
}

void MouseMvt::LateUpdate() {
  if (!longClic) return;
  auto* ui = engine().Service<engine::Ui>();
  if (!ui) return;
  const engine::Color yellow{1, 0.92f, 0.016f, 1};
  for (const auto& [a, b] : SelectionLines(mouseDownPos, currentMousePos)) {
    ui->DrawLine(a, b, yellow);
  }
}

}  // namespace vorkan
