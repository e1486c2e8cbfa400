#pragma once
// Loadable physics components for content files:
//   { "type": "Rigidbody", "mass": 1, "useGravity": true, "isKinematic": false, "drag": 0,
//     "angularDrag": 0.05, "freezeRotationX": true, ... }
//   { "type": "BoxCollider", "size": [1, 1, 1], "center": [0, 0, 0], "isTrigger": false }
// and the layer matrix the app hands to every scene's world.
#include <filesystem>

#include "engine/core/content.hpp"
#include "engine/physics/layers.hpp"

namespace vorkan::engine {

void RegisterPhysicsComponents(ComponentRegistry& registry);

// content/physics/layers.json under a content folder; a missing file gives the all-colliding
// matrix (logged), a broken one throws ContentError.
LayerMatrix LoadLayerMatrix(const std::filesystem::path& content_dir);

}  // namespace vorkan::engine
