#pragma once
// Content registration of the battle camera components.
namespace vorkan::engine {
class ComponentRegistry;
}

namespace vorkan {

// Registers "MouseMvt" (no content fields) and binds nothing else.
void RegisterCameraComponents(engine::ComponentRegistry& registry);

}  // namespace vorkan
