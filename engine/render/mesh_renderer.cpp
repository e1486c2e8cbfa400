/*
 * Reads a material from JSON and turns the mesh and sprite names that content sets into ids and
 * textures. Lookups happen on use, not when a field is set, and are cached beside the name they
 * were made for, so changing the public name field is enough to trigger a new one.
 */
#include "engine/render/mesh_renderer.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/texture.hpp"

namespace vorkan::engine {

// Absent keys leave m as it was, while an unknown key throws. Keys are applied one by one, so a
// throw can leave m partly changed.
void ReadField(const nlohmann::json& j, Material& m) {
  if (!j.is_object()) throw std::invalid_argument("a material is a JSON object");
  for (const auto& [key, value] : j.items()) {
    if (key == "color")
      ReadField(value, m.color);
    else if (key == "emissive")
      ReadField(value, m.emissive);
    else if (key == "texture") {
      if (!value.is_string()) throw std::invalid_argument("material texture must be a text");
      m.texture = value.get<std::string>();
    } else if (key == "transparent" || key == "unlit") {
      if (!value.is_boolean())
        throw std::invalid_argument("material " + key + " must be true or false");
      (key == "transparent" ? m.transparent : m.unlit) = value.get<bool>();
    } else {
      throw std::invalid_argument("unknown material key " + key);
    }
  }
}

void MeshRenderer::SetMaterial(const Material& m) {
  color = m.color;
  emissive = m.emissive;
  texture = m.texture;
  transparent = m.transparent;
  unlit = m.unlit;
}

std::shared_ptr<Texture> MeshRenderer::mainTexture() const {
  if (texture_override_) return texture_override_;
  if (texture.empty()) return nullptr;
  // A null result is looked up again on the next call; a found texture is kept until the name
  // changes.
  if (resolved_texture_name_ != texture || !resolved_texture_) {
    resolved_texture_name_ = texture;
    resolved_texture_ = FindTexture(*this, texture);
  }
  return resolved_texture_;
}

int MeshRenderer::meshId() const {
  if (resolved_mesh_name_ != mesh) {
    // Recorded before the lookup, so that a failure is cached as -1 and logged once instead of
    // every frame.
    resolved_mesh_name_ = mesh;
    const MeshLibrary* library = hasOwner() ? engine().Service<MeshLibrary>() : nullptr;
    const auto id = library ? library->Find(mesh) : std::nullopt;
    mesh_id_ = id ? *id : -1;
    if (!id) log::Error("MeshRenderer: no mesh named \"{}\"; the object is not drawn", mesh);
  }
  return mesh_id_;
}

std::shared_ptr<Texture> BillboardRenderer::texture() const {
  if (sprite.empty()) return nullptr;
  if (resolved_name_ != sprite || !resolved_) {
    resolved_name_ = sprite;
    resolved_ = FindTexture(*this, sprite);
  }
  return resolved_;
}

}  // namespace vorkan::engine
