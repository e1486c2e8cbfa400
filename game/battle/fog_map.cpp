/*
 * Marks revealed ground in one class-wide grid of cells. The reveal functions turn a position into
 * a column and row, then mark the cells around it through Set, which refuses indices outside the
 * grid. The grid starts empty, so Reset must size it before a reveal can succeed.
 */
#include "game/battle/fog_map.hpp"

#include <algorithm>
#include <utility>

namespace vorkan {

FogGrid FogMap::tabPixel;

void FogGrid::Reset(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  cells_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
}

bool FogGrid::Set(int i, int j, bool value) {
  if (!InRange(i, j)) return false;
  cells_[static_cast<size_t>(i) * height_ + j] = value ? 1 : 0;
  return true;
}

int FogGrid::CountRevealed() const {
  return static_cast<int>(std::count(cells_.begin(), cells_.end(), uint8_t{1}));
}

int FogMap::CellTrunc(float coordinate) {
  // Integer division truncates toward zero, as the rule wants.
  return static_cast<int>(coordinate) / 20 + 50;
}

// Adding 50 before the cast makes truncation round down as long as the sum is not negative: -10
// gives 49.5, so 49.
int FogMap::CellFloor(float coordinate) {
  return static_cast<int>(coordinate / 20.0f + 50.0f);
}

void FogMap::RevealStartArea() {
  // -10 and 10 both divide to 0, so six x values give five columns.
  for (int x : {-50, -30, -10, 10, 30, 50}) {
    for (int z : {-50, -30, -10, 10, 30}) tabPixel.Set(x / 20 + 50, z / 20 + 50);
  }
}

bool FogMap::RevealUnitArea(engine::Vector3 position) {
  const int c = CellTrunc(position.x);
  const int r = CellTrunc(position.z);
  for (int i = c - 1; i <= c + 1; ++i) {
    for (int j = r - 2; j <= r; ++j) {
      if (!tabPixel.Set(i, j)) return false;
    }
  }
  return true;
}

bool FogMap::RevealBuildingArea(int x, int z) {
  const int c = x / 20 + 50;
  const int r = z / 20 + 50;
  // Four cells each in rows r and r - 1, two in row r - 2.
  const std::pair<int, int> cells[] = {{c - 1, r}, {c, r},         {c - 1, r - 1}, {c, r - 1},
                                       {c - 2, r}, {c - 2, r - 1}, {c + 1, r},     {c + 1, r - 1},
                                       {c, r - 2}, {c + 1, r - 2}};
  for (const auto& [i, j] : cells) {
    if (!tabPixel.Set(i, j)) return false;
  }
  return true;
}

}  // namespace vorkan
