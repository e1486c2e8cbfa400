#pragma once
// Content registration of the interface components and loading of interface templates.
#include <filesystem>

namespace vorkan::engine {

class ComponentRegistry;
class ContentLibrary;

// Registers "RectTransform", "Canvas", "Image", "Text", "Button", "InputField" and
// "WorldFollower" and "CameraRect" with their content fields.
void RegisterUiComponents(ComponentRegistry& registry);
// Loads <root>/ui/*.json as templates named after their files (panels, life bars, minimap
// icons). Call before ContentLibrary::LoadFolder so that scenes may name them.
void LoadUiTemplates(ContentLibrary& library, const std::filesystem::path& root);

}  // namespace vorkan::engine
