/*
 * Holds the behaviour of the interface components that is more than plain data: finding an image's
 * texture, choosing a button's tint, editing UTF-8 text and following a world object. The two
 * ReadField overloads at the end turn content strings into enum values and throw on anything they
 * do not know.
 */
#include "engine/ui/widgets.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/render/texture.hpp"
#include "engine/ui/font.hpp"

namespace vorkan::engine {

std::shared_ptr<Texture> Image::texture() const {
  // A texture set in code wins over the named sprite for as long as it is set.
  if (sprite_override_) return sprite_override_;
  if (sprite.empty()) return nullptr;
  // The lookup runs again when the name has changed or the last result was null, so a texture that
  // was not found is asked for on each call.
  if (resolved_name_ != sprite || !resolved_) {
    resolved_name_ = sprite;
    resolved_ = FindTexture(*this, sprite);
  }
  return resolved_;
}

Color Button::CurrentTint() const {
  // Disabled is tested first: a button switched off while held shows disabledColor.
  if (!interactable) return disabledColor;
  return pressed_ ? pressedColor : normalColor;
}

bool InputField::Insert(std::string_view utf8) {
  bool all = true;
  for (uint32_t c : DecodeUtf8(utf8)) {
    // Control characters, line breaks included, are dropped without counting as cut off.
    if (c < 32 || c == 127) continue;
    // The length is counted anew per character because text grows in the loop. With a limit of 3
    // and "ab" present, inserting "cd" leaves "abc" and returns false.
    if (characterLimit > 0 && Utf8Length(text) >= static_cast<size_t>(characterLimit)) {
      all = false;
      break;
    }
    AppendUtf8(text, c);
  }
  if (onValueChanged) onValueChanged(text);
  return all;
}

void InputField::Backspace() {
  if (text.empty()) return;
  // Drop the last code point (continuation bytes start with 10xxxxxx).
  size_t n = text.size() - 1;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // For a trailing two-byte "é" (C3 A9), n steps back from A9 to C3, and both bytes go.
  text.erase(n);
  if (onValueChanged) onValueChanged(text);
}

void WorldFollower::Start() {
  // A target already set in code is kept, and targetName is then ignored.
  if (!target && !targetName.empty()) {
    target = engine().Find(targetName);
    if (!target)
      log::Warn("WorldFollower on \"{}\": no object named \"{}\"", gameObject().name, targetName);
  }
}

void WorldFollower::LateUpdate() {
  if (target) transform().SetPosition(target->transform().position() + offset);
}

void ReadField(const nlohmann::json& j, Canvas::Mode& v) {
  if (!j.is_string()) throw std::invalid_argument("expected \"screen\" or \"world\"");
  const auto s = j.get<std::string>();
  if (s == "screen")
    v = Canvas::Mode::Screen;
  else if (s == "world")
    v = Canvas::Mode::World;
  else
    throw std::invalid_argument("expected \"screen\" or \"world\"");
}

void ReadField(const nlohmann::json& j, TextAnchor& v) {
  // The order must match TextAnchor, since the index is cast to it: "MiddleCenter" is entry 4 and
  // enumerator 4.
  static const char* kNames[] = {"UpperLeft",  "UpperCenter",  "UpperRight",
                                 "MiddleLeft", "MiddleCenter", "MiddleRight",
                                 "LowerLeft",  "LowerCenter",  "LowerRight"};
  if (j.is_string()) {
    for (int i = 0; i < 9; ++i) {
      if (j.get<std::string>() == kNames[i]) {
        v = static_cast<TextAnchor>(i);
        return;
      }
    }
  }
  throw std::invalid_argument("expected an alignment such as \"UpperLeft\" or \"MiddleCenter\"");
}

}  // namespace vorkan::engine
