#pragma once
// FogOfWar: the fog plane of a battle scene. Ground the player's units and buildings have come
// near is revealed for good; red units on revealed ground are shown (UnitControler's upkeep).
//
// The state is the class-wide grid `tabPixel` of booleans, one per fog texture pixel, indexed
// [column, row] with column = 50 + x / 20 and row = 50 + z / 20 (world units). Two roundings
// are used, each where the game uses it:
//   CellTrunc: trunc(coordinate) / 20 with the quotient truncated toward zero, then + 50
//              (cell 50 spans (-20, 20); -10 -> 50, -25 -> 49)
//   CellFloor: trunc(coordinate / 20 + 50)   (-10 -> 49)
// Both agree for non-negative coordinates.
//
// The component copies changes into its own texture a hundred times a second and publishes
// only when a pixel changed. In a headless run the texture is a plain CPU image that nothing
// draws. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/render/color.hpp"
#include "engine/render/texture.hpp"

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

class FogOfWar : public engine::ComponentOf<FogOfWar> {
 public:
  // The class-wide revealed grid; replaced by an empty one when a fog component is created.
  static FogGrid tabPixel;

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
