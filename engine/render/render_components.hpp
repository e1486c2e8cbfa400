#pragma once
// Content registration of the render components, and loading of model templates.
#include <filesystem>

namespace vorkan::engine {

class ComponentRegistry;
class ContentLibrary;

// Registers "Camera", "Light", "MeshRenderer" and "BillboardRenderer" with their content fields.
void RegisterRenderComponents(ComponentRegistry& registry);
// Loads <root>/models/*.json as templates named after their files (a unit's hull, head,
// barrels and wheels as child objects with MeshRenderers). Throws ContentError.
void LoadModelTemplates(ContentLibrary& library, const std::filesystem::path& root);

}  // namespace vorkan::engine
