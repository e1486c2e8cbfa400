#pragma once
// Draws one mesh (a primitive or a mesh added to MeshLibrary) with one material at its
// object's transform. Switching `enabled` hides it; the renderer batches every visible
// MeshRenderer by mesh, texture and blending, so draw calls follow the number of distinct
// looks, not of objects.
#include <memory>
#include <string>

#include "engine/core/component.hpp"
#include "engine/render/material.hpp"

namespace vorkan::engine {

class Texture;

class MeshRenderer final : public ComponentOf<MeshRenderer> {
 public:
  std::string mesh = "box";
  Color color = Color::white();
  Color emissive = Color::clear();
  std::string texture;
  bool transparent = false;
  bool unlit = false;
  bool castShadows = true;

  Material material() const { return {color, emissive, texture, transparent, unlit}; }
  void SetMaterial(const Material& m);
  // A texture made in code (the fog of war's copy); overrides `texture`.
  void SetTexture(std::shared_ptr<Texture> t) { texture_override_ = std::move(t); }
  // The texture drawn: the override, else the named sprite, else none.
  std::shared_ptr<Texture> mainTexture() const;
  // Index in MeshLibrary, or -1 (with one logged error) for an unknown mesh name.
  int meshId() const;

 private:
  std::shared_ptr<Texture> texture_override_;
  mutable std::string resolved_texture_name_;
  mutable std::shared_ptr<Texture> resolved_texture_;
  mutable std::string resolved_mesh_name_;
  mutable int mesh_id_ = -1;
};

// A camera-facing square at its object's position (explosions, markers, smoke puffs): `size`
// world units, scaled by the object's largest scale axis; tinted `sprite` (or a plain square).
// Drawn blended after the opaque meshes; a component that grows or fades it edits the fields.
class BillboardRenderer final : public ComponentOf<BillboardRenderer> {
 public:
  float size = 1;
  Color color = Color::white();
  std::string sprite;
  std::shared_ptr<Texture> texture() const;

 private:
  mutable std::string resolved_name_;
  mutable std::shared_ptr<Texture> resolved_;
};

}  // namespace vorkan::engine
