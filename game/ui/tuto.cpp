/*
 * Loads the tutorial's words and changes the display whenever Z::tutorial differs from oldTuto.
 * Start() finds the parts, fills newText and shows step 0; from then on Update() detects a new
 * step and hands it to NextTuto(), which sets the text, finger, pointer and blinking buttons.
 * Between changes Update() bobs the pointer around anchorPos, moves the finger during step 3 and
 * has StepBlinks() animate the entries in blinks_.
 */
#include "game/ui/tuto.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/time.hpp"
#include "engine/input/input.hpp"
#include "engine/platform/device.hpp"
#include "engine/ui/widgets.hpp"
#include "game/state/z.hpp"
#include "game/ui/panel_controler.hpp"

namespace vorkan {

std::vector<TutorialText> LoadTutorialTexts(const std::filesystem::path& file) {
  const std::string source = file.string();
  const nlohmann::json j = engine::ReadJsonFile(file);
  if (!j.is_object() || !j.contains("steps") || !j["steps"].is_array()) {
    throw engine::ContentError(source, "steps", "not a list");
  }
  const auto& steps = j["steps"];
  if (steps.size() != kTutorialSteps) {
    throw engine::ContentError(source, "steps", "must list the 29 steps 0 to 28");
  }
  std::vector<TutorialText> out;
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string p = "steps[" + std::to_string(i) + "].";
    const auto& s = steps[i];
    // The types are tested before get(), so a bad entry is reported with its key rather than as a
    // bare JSON error. Requiring step to equal the index refuses gaps, duplicates and negative
    // numbers alike.
    if (!s.is_object() || !s.contains("step") || !s["step"].is_number_integer() ||
        s["step"].get<size_t>() != i) {
      throw engine::ContentError(source, p + "step", "missing or out of order");
    }
    if (!s.contains("touch") || !s["touch"].is_string()) {
      throw engine::ContentError(source, p + "touch", "missing or not a text");
    }
    TutorialText t{s["touch"].get<std::string>(), {}};
    if (s.contains("mouse")) {
      if (!s["mouse"].is_string()) throw engine::ContentError(source, p + "mouse", "not a text");
      t.mouse = s["mouse"].get<std::string>();
    }
    out.push_back(std::move(t));
  }
  return out;
}

// The last value is inclusive: btnParking starts at step 9 with 10, so it blinks through steps 9
// and 10 and stops at 11.
TutoStepLook TutoLookAt(int step) {
  switch (step) {
    case 9:
      return {kPointerAway, "btnParking", 10};
    case 12:
      return {kPointerAway, "btnPower", 13};
    case 15:
    case 20:
      return {{0, 0}, "", -1};
    case 17:
      return {kPointerAway, "btnExtractor", 18};
    case 22:
      return {kPointerAway, "btnFactory", 23};
    case 27:
      return {kPointerAway, "btnBuyPower", 27};
    case 28:
      return {{-80, 40}, "", -1};
    default:
      return {kPointerAway, "", -1};
  }
}

namespace {
// Tests the root as well; among duplicates, later siblings are reached first because the stack
// pops the last child pushed.
engine::GameObject* FindUnder(engine::GameObject& root, std::string_view name) {
  std::vector<engine::GameObject*> stack{&root};
  while (!stack.empty()) {
    engine::GameObject* g = stack.back();
    stack.pop_back();
    if (g->name == name) return g;
    for (engine::Transform* c : g->transform().children()) stack.push_back(&c->gameObject());
  }
  return nullptr;
}
}  // namespace

void Tuto::Start() {
  if (auto* g = FindUnder(gameObject(), "txtTuto")) txtTuto = g->GetComponent<engine::Text>();
  if (auto* g = FindUnder(gameObject(), "imgPointer"))
    rect = g->GetComponent<engine::RectTransform>();
  if (auto* g = FindUnder(gameObject(), "imgFinger")) {
    imgFinger = g->GetComponent<engine::RectTransform>();
    // Kept before anything moves the finger, so that step 3 can start it from its authored place.
    if (imgFinger) fingerStart_ = imgFinger->anchoredPosition;
    g->SetActive(false);
  }
  if (rect) rect->anchoredPosition = kPointerAway;
  bool touch = touchInput == 1;
  // A negative value asks the device, 1 forces the touch words and any other value the mouse
  // words. Without a Device service the platform is empty, which also selects the mouse words.
  if (touchInput < 0) {
    auto* device = engine().Service<engine::Device>();
    const std::string platform = device ? device->platform() : "";
    touch = platform == "Android" || platform == "IPhonePlayer";
  }
  try {
    // The whole list is read before newText is touched, so a failed load never leaves a mix of old
    // and new words.
    const auto loaded = LoadTutorialTexts(PanelControler::contentRoot / texts);
    for (size_t i = 0; i < loaded.size(); ++i) {
      newText[i] = !touch && !loaded[i].mouse.empty() ? loaded[i].mouse : loaded[i].touch;
    }
  } catch (const std::exception& e) {
    engine::log::Error("tutorial texts not loaded, the steps show no words: {}", e.what());
  }
  // Shows step 0 even if Z::tutorial is already further on; oldTuto starts at -1, so the first
  // Update() moves to the real step.
  NextTuto(0);
}

void Tuto::NextTuto(int tuto) {
  // This tests the global step, not the argument; the rest of the method still works on a live
  // object.
  if (Z::tutorial > 27) scene().Destroy(gameObject());  // at the end of the frame
  if (imgFinger) {
    auto& finger = imgFinger->gameObject();
    if (tuto == 3 && !finger.activeSelf()) {
      imgFinger->anchoredPosition = fingerStart_;
      finger.SetActive(true);
    } else if (tuto > 3 && finger.activeSelf()) {
      finger.SetActive(false);
    }
  }
  const TutoStepLook look = TutoLookAt(tuto);
  anchorPos = look.pointer;
  if (!look.button.empty()) {
    // Every live object with the name is taken, so several buttons can blink at once.
    for (const auto& o : scene().objects()) {
      if (o->IsDestroyed() || o->name != look.button) continue;
      if (auto img = o->GetComponent<engine::Image>()) blinks_.push_back({img, look.blinkUntil});
    }
  }
  // The inclusive bound fits because newText has one entry more than there are steps.
  if (tuto >= 0 && tuto <= kTutorialSteps) {
    if (txtTuto) txtTuto->text = newText[static_cast<size_t>(tuto)];
    if (tuto == 8) {
      engine::log::Info("FIN:{}sec", time().unscaledTime);
    }
  }
  if (rect) rect->anchoredPosition = anchorPos;
}

void Tuto::Update() {
  if (Z::tutorial != oldTuto) {
    engine::log::Info("Z.tutorial:{}", Z::tutorial);
    // The enemy wave's double speed belongs to steps 6 and 7 only.
    const bool wasFast = oldTuto == 6 || oldTuto == 7;
    const bool fast = Z::tutorial == 6 || Z::tutorial == 7;
    // Going from 6 to 7 leaves the speed alone and 7 to 20 restores it; arriving at 8 restores it
    // from any step.
    if ((wasFast && !fast) || Z::tutorial == 8) engine().time().timeScale = 1;
    oldTuto = Z::tutorial;
    NextTuto(Z::tutorial);
  }
  if (rect) {
    engine::Vector2 p = rect->anchoredPosition;
    // With a rest height of 40 the pointer travels between 41 and 19, one unit a frame, since the
    // direction turns only after a limit is passed.
    if (p.y > anchorPos.y) sens = -1;
    if (p.y < anchorPos.y - 20) sens = 1;
    p.y += static_cast<float>(sens);
    rect->anchoredPosition = p;
  }
  if (Z::tutorial == 3) {
    dtAuto += time().deltaTime;
    auto* input = engine().Service<engine::Input>();
    if (imgFinger && input && input->GetMouseButton(0)) {
      engine::Vector2& f = imgFinger->anchoredPosition;
      // Each frame with the button held covers 1% of what remains: 160 units away it moves 1.6,
      // then 1.584, slowing as it nears the end.
      f.x += (endFingerPos.x - f.x) * 0.01f;
      f.y += (endFingerPos.y - f.y) * 0.01f;
    }
    // The change is picked up by the test at the top of the next Update().
    if (dtAuto > 5) Z::tutorial = 6;
  }
  StepBlinks();
}

void Tuto::StepBlinks() {
  // erase() returns the following entry, so only the branch that keeps an entry advances the
  // iterator.
  for (auto it = blinks_.begin(); it != blinks_.end();) {
    Blink& b = *it;
    if (!b.image) {
      it = blinks_.erase(it);
      continue;
    }
    // The colour is put back before the entry goes, or the button would stay green.
    if (Z::tutorial > b.until) {
      b.image->color = engine::Color::white();
      it = blinks_.erase(it);
      continue;
    }
    // Alpha falls from 255 in steps of 8 to 95, the first value under 100, then climbs to 263, the
    // first above 255, and turns again.
    if (b.alpha < 100) b.step = 8;
    if (b.alpha > 255) b.step = -8;
    b.alpha += b.step;
    b.image->color = {0, 1, 0, b.alpha / 255.0f};
    ++it;
  }
}

}  // namespace vorkan
