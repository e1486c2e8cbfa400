/*
 * Connects the physics components and the layer matrix to content files. Registration binds
 * content keys to component members, and the matrix is read from the content folder or left at its
 * all-colliding default.
 */
#include "engine/physics/physics_components.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/rigidbody.hpp"

namespace vorkan::engine {

void RegisterPhysicsComponents(ComponentRegistry& registry) {
  // The strings are the keys content files use: changing one breaks existing content, while
  // renaming the member behind it does not.
  registry.Add<Rigidbody>("Rigidbody")
      .Field("mass", &Rigidbody::mass)
      .Field("useGravity", &Rigidbody::useGravity)
      .Field("isKinematic", &Rigidbody::isKinematic)
      .Field("drag", &Rigidbody::drag)
      .Field("angularDrag", &Rigidbody::angularDrag)
      .Field("freezePositionX", &Rigidbody::freezePositionX)
      .Field("freezePositionY", &Rigidbody::freezePositionY)
      .Field("freezePositionZ", &Rigidbody::freezePositionZ)
      .Field("freezeRotationX", &Rigidbody::freezeRotationX)
      .Field("freezeRotationY", &Rigidbody::freezeRotationY)
      .Field("freezeRotationZ", &Rigidbody::freezeRotationZ);
  registry.Add<BoxCollider>("BoxCollider")
      .Field("size", &BoxCollider::size)
      .Field("center", &BoxCollider::center)
      .Field("isTrigger", &BoxCollider::isTrigger);
}

LayerMatrix LoadLayerMatrix(const std::filesystem::path& content_dir) {
  const auto file = content_dir / "physics" / "layers.json";
  std::error_code ec;
  // With the error_code overload a failed lookup does not throw; it counts as a missing file.
  if (!std::filesystem::exists(file, ec)) {
    log::Warn("no {}: every physics layer collides with every other", file.string());
    return LayerMatrix{};
  }
  return LayerMatrix::Load(file);
}

}  // namespace vorkan::engine
