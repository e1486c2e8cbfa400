#pragma once
// The one directional light of a scene: its object's forward is the direction light travels.
// With several lights only the first enabled one found is used.
#include "engine/core/component.hpp"
#include "engine/render/color.hpp"

namespace vorkan::engine {

class Light final : public ComponentOf<Light> {
 public:
  Color color{1, 0.96f, 0.9f, 1};
  float intensity = 1;
  Color ambientColor{0.38f, 0.4f, 0.45f, 1};
  bool shadows = true;
  float shadowStrength = 0.6f;  // 0 = no darkening, 1 = black shadows
  float shadowDistance = 160;   // world units from the camera that the shadow map covers
};

}  // namespace vorkan::engine
