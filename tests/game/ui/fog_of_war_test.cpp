/*
 * Checks how world positions become fog cells, which cells units and buildings reveal, and how the
 * fog texture follows the grid. The grid is static and shared by all tests, so the plain tests
 * reset it themselves and the scene tests get a fresh one when the fog component is created.
 * Writers only set cells; the component turns newly set cells into transparent pixels during a
 * frame and counts its uploads.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "engine/core/engine.hpp"
#include "game/ui/fog_of_war.hpp"

namespace vorkan {
namespace {

using Cells = std::set<std::pair<int, int>>;

// Collects the set cells as a set, so a comparison catches extra cells as well as missing ones. A
// grid of size zero gives an empty set.
Cells Revealed() {
  Cells out;
  for (int i = 0; i < FogOfWar::tabPixel.width(); ++i) {
    for (int j = 0; j < FogOfWar::tabPixel.height(); ++j) {
      if (FogOfWar::tabPixel.Get(i, j)) out.insert({i, j});
    }
  }
  return out;
}

// Both ends are included: Block(50, 52, 49, 51) is 3 by 3 cells.
Cells Block(int c0, int c1, int r0, int r1) {
  Cells out;
  for (int i = c0; i <= c1; ++i) {
    for (int j = r0; j <= r1; ++j) out.insert({i, j});
  }
  return out;
}

TEST(FogCells, TwoRoundingsAgreeOnlyForNonNegativeCoordinates) {
  struct Row {
    float coordinate;
    int trunc, floor;
  };
  // A cell is 20 units wide and coordinate 0 falls in cell 50. -25 / 20 is -1.25: truncated it
  // gives 50 - 1 = 49, rounded down 50 - 2 = 48. Exact multiples such as -20 and -40 agree.
  const Row rows[] = {{0, 50, 50},   {19.9f, 50, 50},  {20, 51, 51},  {30, 51, 51},
                      {-10, 50, 49}, {-19.9f, 50, 49}, {-20, 49, 49}, {-25, 49, 48},
                      {-30, 49, 48}, {-40, 48, 48},    {990, 99, 99}, {-990, 1, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(FogOfWar::CellTrunc(r.coordinate), r.trunc) << r.coordinate;
    EXPECT_EQ(FogOfWar::CellFloor(r.coordinate), r.floor) << r.coordinate;
  }
}

TEST(FogReveal, UnitAndBuildingAreas) {
  struct Row {
    const char* what;
    engine::Vector3 unit;  // revealed by a unit there, or
    bool building;         // by a building at its integer x, z
    Cells expected;
  };
  // Columns use the truncated cell: x = -30 is cell 49, so 48 to 50 open. Rows run from two below
  // the cell up to the cell itself: z = 30 is cell 51, so 49 to 51. A building opens columns 48 to
  // 51 in rows 49 and 50, but only 50 and 51 in row 48.
  const Row rows[] = {
      {"unit at (30, 30)", {30, 0, 30}, false, Block(50, 52, 49, 51)},
      {"unit at (-30, 10)", {-30, 0, 10}, false, Block(48, 50, 48, 50)},
      {"unit at (-10, 30)", {-10, 0, 30}, false, Block(49, 51, 49, 51)},
      {"building at (0, 0)",
       {0, 0, 0},
       true,
       {{49, 50},
        {50, 50},
        {49, 49},
        {50, 49},
        {48, 50},
        {48, 49},
        {51, 50},
        {51, 49},
        {50, 48},
        {51, 48}}},
  };
  for (const Row& r : rows) {
    // Cells left from the row before would otherwise show up in this comparison.
    FogOfWar::tabPixel.Reset(100, 100);
    const bool ok = r.building ? FogOfWar::RevealBuildingArea(static_cast<int>(r.unit.x),
                                                              static_cast<int>(r.unit.z))
                               : FogOfWar::RevealUnitArea(r.unit);
    EXPECT_TRUE(ok) << r.what;
    EXPECT_EQ(Revealed(), r.expected) << r.what;
  }
}

TEST(FogReveal, OffTheGridStopsAndTouchesNothingOutside) {
  FogOfWar::tabPixel.Reset(100, 100);
  // Column 0 is the edge: column -1 of the block is off the grid.
  EXPECT_FALSE(FogOfWar::RevealUnitArea({-1010, 0, 0}));
  for (const auto& [i, j] : Revealed()) EXPECT_TRUE(FogOfWar::tabPixel.InRange(i, j));
  // Valid indices end at 99. Outside them a write reports failure and a read says not revealed.
  EXPECT_FALSE(FogOfWar::tabPixel.Set(100, 0));
  EXPECT_FALSE(FogOfWar::tabPixel.Get(-1, 5));
  // An empty grid (no fog component in the scene) refuses every write.
  FogOfWar::tabPixel.Reset(0, 0);
  EXPECT_FALSE(FogOfWar::RevealUnitArea({0, 0, 0}));
  EXPECT_FALSE(FogOfWar::RevealBuildingArea(0, 0));
}

class FogScene : public testing::Test {
 protected:
  engine::ManualClock clock;
  engine::Engine engine{clock};
  engine::Ref<FogOfWar> fog;

  void Make(bool visible) {
    engine.RegisterScene(0, "fog", [](engine::Scene&) {});
    engine.LoadSceneNow(0);
    auto f = std::make_shared<FogOfWar>();
    // Set before the component is attached, so it is in place when the first frame runs.
    f->visible = visible;
    engine.activeScene().CreateGameObject("Fog")->Attach(f);
    fog = engine::Ref<FogOfWar>(f);
  }
  int TransparentPixels() const {
    int n = 0;
    for (const auto& p : fog->newTex->pixels()) n += p.a == 0 ? 1 : 0;
    return n;
  }
};

TEST_F(FogScene, StartingAreaIsRevealedAndDrawnAtTheFirstFrame) {
  Make(true);
  EXPECT_EQ(FogOfWar::tabPixel.width(), 100);
  EXPECT_EQ(FogOfWar::tabPixel.CountRevealed(), 0);  // a fresh grid at creation
  engine.Frame(1.0f / 60);
  EXPECT_TRUE(FogOfWar::tabPixel.Get(50, 50));
  EXPECT_TRUE(FogOfWar::tabPixel.Get(52, 51));
  EXPECT_FALSE(FogOfWar::tabPixel.Get(47, 50));
  EXPECT_EQ(Revealed(), Block(48, 52, 48, 51));
  // Five columns by four rows, one pixel for each revealed cell.
  EXPECT_EQ(TransparentPixels(), 20);
  EXPECT_EQ(fog->uploads, 1);
}

TEST_F(FogScene, RevealingACellTwiceChangesTheTextureOnce) {
  Make(true);
  engine.Frame(1.0f / 60);
  // Taken after the first frame, whose upload of the starting area must not count here.
  const int before = fog->uploads;
  FogOfWar::tabPixel.Set(10, 10);
  engine.Frame(1.0f / 60);
  FogOfWar::tabPixel.Set(10, 10);
  engine.Frame(1.0f / 60);
  // One more frame without a write shows that no late upload follows.
  engine.Frame(1.0f / 60);
  EXPECT_EQ(fog->uploads, before + 1);
  EXPECT_EQ(fog->newTex->GetPixel(10, 10).a, 0);
  EXPECT_NE(fog->fogOfWar->GetPixel(10, 10).a, 0);  // the template texture stays opaque
}

TEST_F(FogScene, UnusedFogKeepsTheGridButNeverDraws) {
  Make(false);
  for (int i = 0; i < 3; ++i) engine.Frame(1.0f / 60);
  EXPECT_EQ(FogOfWar::tabPixel.CountRevealed(), 0);  // no starting area
  FogOfWar::tabPixel.Set(50, 50);                    // units still write it
  for (int i = 0; i < 3; ++i) engine.Frame(1.0f / 60);
  EXPECT_TRUE(FogOfWar::tabPixel.Get(50, 50));
  EXPECT_EQ(TransparentPixels(), 0);
  EXPECT_EQ(fog->uploads, 0);
}

}  // namespace
}  // namespace vorkan
