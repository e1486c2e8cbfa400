#pragma once
// FogMap: the battle's fog of war as state, without its looks. Ground the player's units and
// buildings have come near is revealed for good; red units on revealed ground are shown
// (UnitControler's upkeep). The fog plane that draws it is the FogOfWar component
// (game/ui/fog_of_war.hpp), on the main thread's view side.
//
// The state is the class-wide grid `tabPixel` of booleans, one per fog texture pixel, indexed
// [column, row] with column = 50 + x / 20 and row = 50 + z / 20 (world units). Two roundings
// are used, each where the game uses it:
//   CellTrunc: trunc(coordinate) / 20 with the quotient truncated toward zero, then + 50
//              (cell 50 spans (-20, 20); -10 -> 50, -25 -> 49)
//   CellFloor: trunc(coordinate / 20 + 50)   (-10 -> 49)
// Both agree for non-negative coordinates. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/core/math.hpp"

namespace vorkan {

// A width x height grid of revealed flags. Indices outside it are refused, never touched.
class FogGrid {
 public:
  FogGrid() = default;
  FogGrid(int width, int height) { Reset(width, height); }
  void Reset(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  bool InRange(int i, int j) const { return i >= 0 && j >= 0 && i < width_ && j < height_; }
  // Out of range reads as not revealed.
  bool Get(int i, int j) const {
    return InRange(i, j) && cells_[static_cast<size_t>(i) * height_ + j] != 0;
  }
  // False (and nothing written) when out of range.
  bool Set(int i, int j, bool value = true);
  int CountRevealed() const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> cells_;
};

struct FogMap {
  // The class-wide revealed grid; replaced by an empty one when a fog component is created.
  static FogGrid tabPixel;

  static int CellTrunc(float coordinate);
  static int CellFloor(float coordinate);

  // The starting area: columns 48..52, rows 48..51.
  static void RevealStartArea();
  // A blue unit's 2 Hz reveal: columns c-1..c+1 of rows r-2..r (CellTrunc). False when a cell
  // lies outside the grid (cells before it in the walk are written, none after).
  static bool RevealUnitArea(engine::Vector3 position);
  // A player's building at integer (x, z): the ten cells around it. False as above.
  static bool RevealBuildingArea(int x, int z);
};

}  // namespace vorkan
