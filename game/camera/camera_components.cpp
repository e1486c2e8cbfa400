/*
 * Ties the MouseMvt type to the name by which content refers to it.
 */
#include "game/camera/camera_components.hpp"

#include "engine/core/content.hpp"
#include "game/camera/mouse_mvt.hpp"

namespace vorkan {

void RegisterCameraComponents(engine::ComponentRegistry& registry) {
  registry.Add<MouseMvt>("MouseMvt");
}

}  // namespace vorkan
