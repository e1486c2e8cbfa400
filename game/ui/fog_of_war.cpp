/*
 * Keeps a fog texture in step with the reveal grid inherited from FogMap. Awake builds the texture
 * and sizes both grids to it, Start reveals the first area and launches the routine, and each
 * Refresh turns cells that differ from the last drawn state transparent. Awake has to come first,
 * since Refresh writes into newTex.
 */
#include "game/ui/fog_of_war.hpp"

#include <algorithm>

#include "engine/core/game_object.hpp"
#include "engine/render/mesh_renderer.hpp"

namespace vorkan {

void FogOfWar::Awake() {
  if (!fogOfWar) {
    fogOfWar = std::make_shared<engine::Texture>(
        std::max(1, textureWidth), std::max(1, textureHeight), engine::ToRgba8(fogColor));
    fogOfWar->filter = engine::Texture::Filter::Point;
  }
  newTex = fogOfWar->Copy();
  tabPixel.Reset(newTex->width(), newTex->height());
  tabPixelOld.Reset(newTex->width(), newTex->height());
  if (auto renderer = gameObject().GetComponent<engine::MeshRenderer>()) {
    renderer->SetTexture(newTex);
    renderer->enabled = false;  // switched on at the first frame when the fog is in use
  }
}

void FogOfWar::Start() {
  // With visible false the renderer stays off, as Awake left it, and no refresh routine is
  // started.
  if (!visible) return;
  RevealStartArea();
  StartRoutine("RoutineRefresh", RoutineRefresh());
  if (auto renderer = gameObject().GetComponent<engine::MeshRenderer>()) renderer->enabled = true;
}

void FogOfWar::Refresh() {
  calculate = false;
  const int w = std::min(tabPixel.width(), tabPixelOld.width());
  const int h = std::min(tabPixel.height(), tabPixelOld.height());
  for (int i = 0; i < w; ++i) {
    for (int j = 0; j < h; ++j) {
      const bool now = tabPixel.Get(i, j);
      if (now != tabPixelOld.Get(i, j)) {
        calculate = true;
        tabPixelOld.Set(i, j, now);
        newTex->SetPixel(i, j, engine::Rgba8{0, 0, 0, 0});
      }
    }
  }
  // One Apply covers the whole pass: three changed cells raise uploads by 1, an unchanged grid by
  // 0.
  if (calculate) {
    newTex->Apply();
    ++uploads;
  }
}

engine::Routine FogOfWar::RoutineRefresh() {
  while (true) {
    Refresh();
    co_await engine::Seconds(0.01);
  }
}

}  // namespace vorkan
