#pragma once
// Content registration of the game's interface components.
namespace vorkan::engine {
class ComponentRegistry;
}

namespace vorkan {

// Registers "SoundControler", "FPS", "MenuCtrl" (watchBlue, watchRed, watchBase), "MenuV" (speed,
// maxPosX) and "CopyIt".
void RegisterInterfaceComponents(engine::ComponentRegistry& registry);

}  // namespace vorkan
