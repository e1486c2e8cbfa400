#pragma once
// Registers every loadable component type of the engine and the game with the content loader.
#include "engine/core/content.hpp"

namespace vorkan {

void RegisterGameComponents(engine::ComponentRegistry& registry);

}  // namespace vorkan
