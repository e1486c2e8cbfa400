#pragma once
// Surface look of a mesh. Content writes a material as
//   { "color": [r,g,b,a], "emissive": [r,g,b], "texture": "sprite", "transparent": false,
//     "unlit": false }
// every key optional. Colour multiplies the texture; emissive adds light of its own;
// transparent meshes blend (alpha from colour x texture) and draw after opaque ones.
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/render/color.hpp"

namespace vorkan::engine {

class Texture;

struct Material {
  Color color = Color::white();
  Color emissive = Color::clear();
  std::string texture;  // sprite name (TextureLibrary); empty = none
  bool transparent = false;
  bool unlit = false;
  bool operator==(const Material&) const = default;
};

void ReadField(const nlohmann::json& j, Material& m);

}  // namespace vorkan::engine
