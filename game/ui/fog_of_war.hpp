#pragma once
// FogOfWar: the fog plane of a battle scene, the looks of the battle's FogMap
// (game/battle/fog_map.hpp, whose grid and reveal rules it carries as a base so that
// `FogOfWar::tabPixel` reads as the map's).
//
// The component copies changes into its own texture a hundred times a second and publishes
// only when a pixel changed. In a headless run the texture is a plain CPU image that nothing
// draws. Main thread only.
#include <memory>

#include "engine/core/component.hpp"
#include "engine/render/color.hpp"
#include "engine/render/texture.hpp"
#include "game/battle/fog_map.hpp"

namespace vorkan {

class FogOfWar : public engine::ComponentOf<FogOfWar>, public FogMap {
 public:
  // Scene-author values: the fog texture (size at least 100 x 100 so indices 0..99 exist;
  // its opaque colour) and whether the fog is in use in this scene.
  int textureWidth = 100;
  int textureHeight = 100;
  engine::Color fogColor{0.05f, 0.06f, 0.08f, 0.92f};
  bool visible = true;

  // State.
  std::shared_ptr<engine::Texture> fogOfWar;  // the template texture (made from the values)
  std::shared_ptr<engine::Texture> newTex;    // this component's copy, shown on the plane
  FogGrid tabPixelOld;                        // what is already drawn into newTex
  bool calculate = false;                     // the last refresh changed a pixel
  int uploads = 0;                            // refreshes that published a change (tests)

  void Awake() override;
  void Start() override;

  // One refresh: copies changed cells into newTex as transparent pixels; publishes if any.
  void Refresh();
  engine::Routine RoutineRefresh();
};

}  // namespace vorkan
