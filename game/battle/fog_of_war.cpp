/*
 * Keeps the grid of revealed cells and paints it onto a fog texture. The reveal functions mark
 * cells in the class-wide tabPixel; Refresh, run by a looping routine, compares it with
 * tabPixelOld and clears the pixels that differ in newTex. Awake sizes both grids to the texture
 * and empties them, so reveals made before it are lost; Start then opens the starting area.
 */
#include "game/battle/fog_of_war.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/game_object.hpp"
#include "engine/render/mesh_renderer.hpp"

namespace vorkan {

FogGrid FogOfWar::tabPixel;

void FogGrid::Reset(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  // assign overwrites old cells too, so a reset to the same size still forgets everything
  // revealed.
  cells_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
}

bool FogGrid::Set(int i, int j, bool value) {
  if (!InRange(i, j)) return false;
  // The cells of a column lie together, so the stride is the height; Get must use the same
  // formula.
  cells_[static_cast<size_t>(i) * height_ + j] = value ? 1 : 0;
  return true;
}

int FogGrid::CountRevealed() const {
  return static_cast<int>(std::count(cells_.begin(), cells_.end(), uint8_t{1}));
}

int FogOfWar::CellTrunc(float coordinate) {
  // Integer division truncates toward zero, as the rule wants.
  return static_cast<int>(coordinate) / 20 + 50;
}

int FogOfWar::CellFloor(float coordinate) {
  return static_cast<int>(coordinate / 20.0f + 50.0f);
}

void FogOfWar::RevealStartArea() {
  for (int x : {-50, -30, -10, 10, 30, 50}) {
    for (int z : {-50, -30, -10, 10, 30}) tabPixel.Set(x / 20 + 50, z / 20 + 50);
  }
}

bool FogOfWar::RevealUnitArea(engine::Vector3 position) {
  const int c = CellTrunc(position.x);
  const int r = CellTrunc(position.z);
  for (int i = c - 1; i <= c + 1; ++i) {
    for (int j = r - 2; j <= r; ++j) {
      // With c = 0 the walk begins at column -1, so it is refused at once and nothing is marked.
      if (!tabPixel.Set(i, j)) return false;
    }
  }
  return true;
}

bool FogOfWar::RevealBuildingArea(int x, int z) {
  const int c = x / 20 + 50;
  const int r = z / 20 + 50;
  const std::pair<int, int> cells[] = {{c - 1, r}, {c, r},         {c - 1, r - 1}, {c, r - 1},
                                       {c - 2, r}, {c - 2, r - 1}, {c + 1, r},     {c + 1, r - 1},
                                       {c, r - 2}, {c + 1, r - 2}};
  for (const auto& [i, j] : cells) {
    if (!tabPixel.Set(i, j)) return false;
  }
  return true;
}

void FogOfWar::Awake() {
  if (!fogOfWar) {
    fogOfWar = std::make_shared<engine::Texture>(
        std::max(1, textureWidth), std::max(1, textureHeight), engine::ToRgba8(fogColor));
    fogOfWar->filter = engine::Texture::Filter::Point;
  }
  // Pixels are cleared in the copy, so the template keeps its full fog.
  newTex = fogOfWar->Copy();
  tabPixel.Reset(newTex->width(), newTex->height());
  tabPixelOld.Reset(newTex->width(), newTex->height());
  if (auto renderer = gameObject().GetComponent<engine::MeshRenderer>()) {
    renderer->SetTexture(newTex);
    renderer->enabled = false;  // switched on at the first frame when the fog is in use
  }
}

void FogOfWar::Start() {
  // With the fog not in use, the renderer stays off as Awake left it and no refresh routine runs.
  if (!visible) return;
  RevealStartArea();
  StartRoutine("RoutineRefresh", RoutineRefresh());
  if (auto renderer = gameObject().GetComponent<engine::MeshRenderer>()) renderer->enabled = true;
}

void FogOfWar::Refresh() {
  calculate = false;
  // tabPixel is shared and another component's Awake may resize it, so only cells both grids hold
  // are walked.
  const int w = std::min(tabPixel.width(), tabPixelOld.width());
  const int h = std::min(tabPixel.height(), tabPixelOld.height());
  for (int i = 0; i < w; ++i) {
    for (int j = 0; j < h; ++j) {
      const bool now = tabPixel.Get(i, j);
      if (now != tabPixelOld.Get(i, j)) {
        calculate = true;
        // Recorded as drawn, so the cell costs no further pixel write until it changes again.
        tabPixelOld.Set(i, j, now);
        newTex->SetPixel(i, j, engine::Rgba8{0, 0, 0, 0});
      }
    }
  }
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
