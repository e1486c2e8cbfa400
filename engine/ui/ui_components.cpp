/*
 * Binds the interface components to the content system. Each registry entry pairs a component's
 * type name with member pointers under string keys, so the keys are the names that content files
 * have to use. State that exists only at run time, such as a button's listeners or a field's
 * focus, gets no key. The second function points the content library at the folder of interface
 * templates.
 */
#include "engine/ui/ui_components.hpp"

#include <algorithm>
#include <vector>

#include "engine/core/content.hpp"
#include "engine/ui/widgets.hpp"

namespace vorkan::engine {

void RegisterUiComponents(ComponentRegistry& registry) {
  registry.Add<RectTransform>("RectTransform")
      .Field("anchorMin", &RectTransform::anchorMin)
      .Field("anchorMax", &RectTransform::anchorMax)
      .Field("pivot", &RectTransform::pivot)
      .Field("anchoredPosition", &RectTransform::anchoredPosition)
      .Field("sizeDelta", &RectTransform::sizeDelta);
  // renderMode is an enum, written in content as the strings accepted by its ReadField overload in
  // widgets.cpp.
  registry.Add<Canvas>("Canvas")
      .Field("renderMode", &Canvas::renderMode)
      .Field("sortingOrder", &Canvas::sortingOrder)
      .Field("worldUnitScale", &Canvas::worldUnitScale);
  registry.Add<Image>("Image")
      .Field("color", &Image::color)
      .Field("sprite", &Image::sprite)
      .Field("border", &Image::border)
      .Field("raycastTarget", &Image::raycastTarget);
  // alignment is likewise read by name, through the TextAnchor overload.
  registry.Add<Text>("Text")
      .Field("text", &Text::text)
      .Field("fontSize", &Text::fontSize)
      .Field("color", &Text::color)
      .Field("alignment", &Text::alignment)
      .Field("wrap", &Text::wrap)
      .Field("lineSpacing", &Text::lineSpacing)
      .Field("raycastTarget", &Text::raycastTarget);
  // Listeners are code and have no key; content binds a handler through action and argument
  // instead.
  registry.Add<Button>("Button")
      .Field("interactable", &Button::interactable)
      .Field("normalColor", &Button::normalColor)
      .Field("pressedColor", &Button::pressedColor)
      .Field("disabledColor", &Button::disabledColor)
      .Field("action", &Button::action)
      .Field("argument", &Button::argument);
  registry.Add<InputField>("InputField")
      .Field("text", &InputField::text)
      .Field("placeholder", &InputField::placeholder)
      .Field("characterLimit", &InputField::characterLimit)
      .Field("fontSize", &InputField::fontSize)
      .Field("textColor", &InputField::textColor)
      .Field("placeholderColor", &InputField::placeholderColor)
      .Field("interactable", &InputField::interactable);
  // The target reference itself is not a content field; Start resolves it from targetName.
  registry.Add<WorldFollower>("WorldFollower")
      .Field("offset", &WorldFollower::offset)
      .Field("targetName", &WorldFollower::targetName);
  registry.Add<CameraRect>("CameraRect").Field("target", &CameraRect::target);
}

void LoadUiTemplates(ContentLibrary& library, const std::filesystem::path& root) {
  library.LoadTemplateFolder(root / "ui");
}

}  // namespace vorkan::engine
