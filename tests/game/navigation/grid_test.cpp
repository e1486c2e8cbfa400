/*
 * Checks how the navigation Grid sizes itself, maps world points to cells, lists neighbours and
 * keeps its cells up to date. Two passes write the cells: RefreshBuilding asks checkSphere about
 * each cell and sets it free or built on, and RefreshGrid2 stamps the units in the static list
 * Grid::listOjects. The unit pass frees what it stamped earlier but leaves building cells alone,
 * while the building pass also wipes unit stamps, so a unit pass has to follow it. As the list is
 * shared between tests, those that use it clear it before and after.
 */
#include "game/navigation/grid.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/log.hpp"
#include "tests/game/navigation/nav_fixtures.hpp"

namespace vorkan {
namespace {

using testing_nav::Block;
using testing_nav::MakeGrid;

std::pair<int, int> CellOf(Grid& g, Vector3 p) {
  const Node& n = g.NodeFromWorldPoint(p);
  return {n.gridX, n.gridY};
}

TEST(GridSizes, RoundHalfToEvenAndFallBackOnBadSettings) {
  struct Case {
    int wx, wy;
    float radius;
    int sx, sy;
  };
  // A side has size / (2 * radius) cells. One bad value resets both sides: {0, 100} gives 200 x
  // 200 although 100 / 10 alone would be a valid 10. The total is limited as well, so in the last
  // case 32767 cells per side are allowed but their product is not.
  const Case cases[] = {
      {2000, 2000, 5, 200, 200},  // the scene's grid
      {250, 270, 10, 12, 14},     // 12.5 -> 12, 13.5 -> 14
      {30, 10, 5, 3, 1},
      {0, 100, 5, 200, 200},  // bad: logged, scene defaults
      {100, 100, -1, 200, 200},
      {327670, 20, 5, 32767, 2},  // the most cells a side may have
      {327680, 20, 5, 200, 200},  // one more: bad
      {100, 100, 1e-30f, 200, 200},
      {163840, 81910, 5, 16384, 8191},  // 134201344 cells: within the most in all
      {163840, 81920, 5, 200, 200},     // 134217728 cells: bad
      {327670, 327670, 5, 200, 200},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the message of an earlier bad case from counting for this
    // one.
    engine::log::Capture capture;
    Grid g;
    g.gridWorldSize = {c.wx, c.wy};
    g.nodeRadius = c.radius;
    g.ComputeSizes();
    EXPECT_EQ(g.gridSizeX, c.sx) << c.wx << "/" << c.radius;
    EXPECT_EQ(g.gridSizeY, c.sy) << c.wy << "/" << c.radius;
    // A size of 200 is also the proper result for the 2000-wide scene grid, so the world width
    // tells that case from a fallback.
    EXPECT_EQ(capture.Contains("bad settings"), c.sx == 200 && c.wx != 2000);
  }
}

TEST(GridCells, FirstBuildingPassMakesEveryCellFreeWithItsCentre) {
  auto g = MakeGrid(200, 200);
  ASSERT_TRUE(g->init);
  EXPECT_EQ(g->MaxSize(), 40000);
  // Strides of 13 and 7 sample the 40000 cells instead of visiting them all.
  for (int x = 0; x < 200; x += 13) {
    for (int y = 0; y < 200; y += 7) {
      const Node& n = g->NodeAt(x, y);
      EXPECT_TRUE(n.walkable);
      EXPECT_FALSE(n.building);
      EXPECT_EQ(n.movementPenalty, 0);
      EXPECT_EQ(n.gridX, x);
      EXPECT_EQ(n.gridY, y);
      // The grid spans -1000 to 1000 in cells of 10, so the first centre is half a cell in, at
      // -995.
      EXPECT_FLOAT_EQ(n.worldPosition.x, -995.0f + 10.0f * static_cast<float>(x));
      EXPECT_FLOAT_EQ(n.worldPosition.z, -995.0f + 10.0f * static_cast<float>(y));
    }
  }
}

TEST(GridNodeFromWorldPoint, MapsAndClampsWorldPoints) {
  auto g = MakeGrid(200, 200);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Vector3 p;
    int x, y;
  };
  // The values fit (p + 1000) / 2000 * 199, rounded: -985 gives 1.49 and so cell 1, and -3 gives
  // 99.2 and so cell 99. Points outside are clamped on each axis separately, and NaN ends in cell
  // 0.
  const Case cases[] = {
      {{-1000, 0, -1000}, 0, 0},    {{1000, 7, 1000}, 199, 199},
      {{0, 0, 0}, 100, 100},  // 99.5 rounds to the even 100
      {{5, 3, -3}, 100, 99},        {{-995, 0, -985}, 0, 1},
      {{5000, 0, -5000}, 199, 0},  // beyond the edge: the nearest edge cell
      {{-1e30f, 0, 1e30f}, 0, 199}, {{nan, 0, nan}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellOf(*g, c.p), std::make_pair(c.x, c.y)) << c.p.x << "," << c.p.z;
  }
}

TEST(GridNeighbours, CountsAndFixedOrder) {
  auto g = MakeGrid(5, 4);
  using Cells = std::vector<std::pair<int, int>>;
  struct Case {
    int x, y;
    Cells expected;
  };
  // Order is part of the check: x ascending, then y ascending, without the cell itself. A corner
  // has 3 neighbours, an edge cell 5 and an inner cell 8.
  const Case cases[] = {
      {0, 0, {{0, 1}, {1, 0}, {1, 1}}},
      {4, 3, {{3, 2}, {3, 3}, {4, 2}}},
      {0, 2, {{0, 1}, {0, 3}, {1, 1}, {1, 2}, {1, 3}}},
      {2, 1, {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 2}, {3, 0}, {3, 1}, {3, 2}}},
  };
  for (const Case& c : cases) {
    Cells got;
    for (Node* n : g->GetNeighbours(g->NodeAt(c.x, c.y))) got.emplace_back(n->gridX, n->gridY);
    EXPECT_EQ(got, c.expected) << c.x << "," << c.y;
  }
}

class GridUnitPass : public testing::Test {
 protected:
  std::shared_ptr<Grid> g = MakeGrid(200, 200);
  void SetUp() override { Grid::listOjects.Clear(); }
  void TearDown() override { Grid::listOjects.Clear(); }
  // The list and the caller share the same record, so a test can move a unit through the returned
  // pointer and the next unit pass sees the new position.
  std::shared_ptr<AllObjects> Add(Vector3 p, int diameter) {
    auto r = std::make_shared<AllObjects>(p, diameter);
    Grid::listOjects.Add(r);
    return r;
  }
  // Collected by x and then y, the same order in which the expected lists are written, so the two
  // can be compared directly.
  std::vector<std::pair<int, int>> Blocked() const {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < g->gridSizeX; ++x) {
      for (int y = 0; y < g->gridSizeY; ++y) {
        const Node& n = g->NodeAt(x, y);
        if (!n.walkable) out.emplace_back(x, y);
      }
    }
    return out;
  }
};

TEST_F(GridUnitPass, StampsBySizeWithTheFixedMapping) {
  using Cells = std::vector<std::pair<int, int>>;
  auto square = [](int x0, int y0, int side) {
    Cells c;
    for (int x = x0; x < x0 + side; ++x)
      for (int y = y0; y < y0 + side; ++y) c.emplace_back(x, y);
    return c;
  };
  struct Case {
    Vector3 p;
    int diameter;
    Cells expected;
  };
  // The cell is (p + 1000) / 10 truncated, so (5, -3) gives [100, 99]. Half the diameter, in
  // integer division, is h: 0 stamps one cell, otherwise cx - h to cx + h - 1. So 3 stamps like 2,
  // and -1 halves to 0 and still stamps one cell, while -4 gives an empty range.
  const Case cases[] = {
      {{-1000, 0, -1000}, 1, {{0, 0}}},
      {{5, 2, -3}, 1, {{100, 99}}},
      {{-1005, 0, 995}, 1, {{0, 199}}},  // truncation toward zero keeps a hair outside on cell 0
      {{5, 0, -3}, 0, {{100, 99}}},
      {{5, 0, -3}, -1, {{100, 99}}},
      {{5, 0, -3}, 2, square(99, 98, 2)},
      {{5, 0, -3}, 3, square(99, 98, 2)},
      {{5, 0, -3}, 4, square(98, 97, 4)},       // [cx - 2, cz - 2] to [cx + 1, cz + 1]
      {{-1000, 0, -1000}, 4, square(0, 0, 2)},  // clipped at the edge
      {{5, 0, -3}, -4, {}},                     // a negative square stamps nothing
  };
  for (const Case& c : cases) {
    // The grid is kept from case to case, so the pass also has to free the cells of the previous
    // case for the exact comparison to hold.
    Grid::listOjects.Clear();
    auto r = Add(c.p, c.diameter);
    g->RefreshGrid2();
    EXPECT_EQ(Blocked(), c.expected) << c.p.x << "," << c.p.z << " d" << c.diameter;
    for (auto [x, y] : c.expected) EXPECT_EQ(g->NodeAt(x, y).movementPenalty, 1000);
  }
}

TEST_F(GridUnitPass, CellIsFreeAgainAfterTheUnitLeavesUnlessABuildingCoversIt) {
  Block(*g, 50, 50);
  auto r = Add(g->NodeAt(10, 10).worldPosition, 1);
  auto onBuilding = Add(g->NodeAt(50, 50).worldPosition, 1);
  g->RefreshGrid2();
  EXPECT_FALSE(g->NodeAt(10, 10).walkable);
  // Only the record changes; the old cell stays stamped until the next unit pass frees it.
  r->pos = g->NodeAt(11, 10).worldPosition;
  g->RefreshGrid2();
  EXPECT_TRUE(g->NodeAt(10, 10).walkable);
  EXPECT_EQ(g->NodeAt(10, 10).movementPenalty, 0);
  EXPECT_FALSE(g->NodeAt(11, 10).walkable);
  Grid::listOjects.Remove(onBuilding.get());
  g->RefreshGrid2();
  EXPECT_FALSE(g->NodeAt(50, 50).walkable);  // building cells keep their values
  EXPECT_TRUE(g->NodeAt(50, 50).building);
}

TEST_F(GridUnitPass, RecordOutsideTheGridIsSkippedAndTheOthersStamped) {
  engine::log::Capture capture;
  Add({-3000, 0, 0}, 1);
  // Infinity has no int value and converting it is undefined in C++, so the pass has to reject it
  // before working out a cell.
  Add({std::numeric_limits<float>::infinity(), 0, 0}, 1);
  Add(g->NodeAt(3, 4).worldPosition, 1);
  g->RefreshGrid2();
  EXPECT_EQ(Blocked(), (std::vector<std::pair<int, int>>{{3, 4}}));
  // The count covers one pass, the two bad records, while the log line below appears once over two
  // passes.
  EXPECT_EQ(g->SkippedLastPass(), 2);
  g->RefreshGrid2();
  EXPECT_EQ(capture.Count("outside the grid"), 1u);  // once, not every pass
}

// The unit pass (which frees only the cells it stamped before) against a full recomputation
// after each of 1000 seeded moves, with positions a hair either side of the cell edges and a
// building pass with a new building layout every 100 moves.
TEST_F(GridUnitPass, MatchesFullRecomputationOverSeededMoves) {
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may draw other numbers with another one.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cell(0, 199), size(0, 5), pick(0, 59);
  std::uniform_int_distribution<int> edge(0, 2);
  std::vector<char> buildings(40000, 0);
  g->checkSphere = [&](Vector3 c, float, int) {
    // The cast applies before the division, so this is integer division: centre -995 gives 0 and
    // centre -985 gives 1. The array is read by reference, so a new layout takes effect at the
    // next building pass.
    const int x = static_cast<int>(c.x + 995) / 10, y = static_cast<int>(c.z + 995) / 10;
    return buildings[static_cast<size_t>(x * 200 + y)] != 0;
  };
  std::vector<std::shared_ptr<AllObjects>> units;
  for (int i = 0; i < 60; ++i) units.push_back(Add({0, 0, 0}, 1));
  auto coordinate = [&](int c) {
    const float base = -1000.0f + 10.0f * static_cast<float>(c);
    // Just inside the lower edge, the centre, and just inside the upper edge of a 10-unit cell,
    // where a rounding slip would pick the neighbour.
    const float hair[] = {0.001f, 5.0f, 9.999f};
    return base + hair[edge(rng)];
  };
  for (int move = 0; move < 1000; ++move) {
    if (move % 100 == 0) {
      // About one cell in fifty gets a building, roughly 800 of the 40000.
      for (char& b : buildings) b = rng() % 50 == 0 ? 1 : 0;
      g->RefreshBuilding();
      // The first round only lays out buildings. In later rounds the building pass has wiped the
      // unit stamps, and the unit pass below has to restore them before the comparison.
      if (move == 0) continue;
    }
    auto& u = units[static_cast<size_t>(pick(rng))];
    // Braces fix the order of evaluation, so x draws its random numbers before z and the sequence
    // stays the same across compilers.
    u->pos = Vector3{coordinate(cell(rng)), 0, coordinate(cell(rng))};
    u->diameter = size(rng);
    g->RefreshGrid2();
    // Full recomputation from scratch.
    std::vector<char> blocked(40000, 0);
    for (auto& r : units) {
      const Vector3 p = r->pos;
      const int cx = static_cast<int>(std::trunc(p.x + 1000)) / 10;
      const int cz = static_cast<int>(std::trunc(p.z + 1000)) / 10;
      const int h = r->diameter / 2;
      // A diameter of 4 or 5 gives h = 2 and offsets -2 to 1, four cells wide; 0 or 1 gives the
      // single offset 0.
      const int lo = h == 0 ? 0 : -h, hi = h == 0 ? 0 : h - 1;
      for (int i = lo; i <= hi; ++i)
        for (int j = lo; j <= hi; ++j)
          if (cx + i >= 0 && cx + i < 200 && cz + j >= 0 && cz + j < 200)
            blocked[static_cast<size_t>((cx + i) * 200 + cz + j)] = 1;
    }
    for (int x = 0; x < 200; ++x) {
      for (int y = 0; y < 200; ++y) {
        const Node& n = g->NodeAt(x, y);
        const bool unit = blocked[static_cast<size_t>(x * 200 + y)] != 0;
        ASSERT_EQ(static_cast<bool>(n.building), buildings[static_cast<size_t>(x * 200 + y)] != 0);
        // A building cell keeps whatever penalty it had when the building pass marked it, so no
        // single value can be expected there.
        if (n.building) continue;
        // Assertions rather than expectations: the first wrong cell ends the test instead of
        // flooding the log with up to 40000 lines per move.
        ASSERT_EQ(static_cast<bool>(n.walkable), !unit) << "move " << move << " " << x << "," << y;
        ASSERT_EQ(n.movementPenalty, unit ? 1000 : 0) << "move " << move;
      }
    }
  }
}

TEST(GridBuildingPass, MarksCoveredCellsAndLeavesPenalties) {
  auto g = MakeGrid(20, 20);
  std::vector<std::tuple<Vector3, float, int>> queries;
  bool building = true;
  g->buildingMask = 768;
  g->checkSphere = [&](Vector3 c, float r, int mask) {
    queries.emplace_back(c, r, mask);
    // Cell centres on this 20 x 20 grid start at -95 and step by 10, so only the first row and
    // column lie below -90, and only the corner cell is in both.
    return building && c.x < -90 && c.z < -90;  // the corner cell [0, 0] only
  };
  Grid::listOjects.Clear();
  // The unit pass adds 1000 whatever the grid's size, so -1000 is cell 0 here too, although this
  // grid's own corner is near -100.
  auto unit = std::make_shared<AllObjects>(Vector3{-1000, 0, -1000}, 1);  // cell [0, 0]
  Grid::listOjects.Add(unit);
  // The unit pass runs first so that the cell already holds penalty 1000 when the building pass
  // marks it.
  g->RefreshGrid2();
  g->RefreshBuilding();
  ASSERT_EQ(queries.size(), 400u);
  EXPECT_EQ(std::get<1>(queries[0]), 5.0f);
  EXPECT_EQ(std::get<2>(queries[0]), 768);
  EXPECT_TRUE(g->NodeAt(0, 0).building);
  EXPECT_FALSE(g->NodeAt(0, 0).walkable);
  EXPECT_EQ(g->NodeAt(0, 0).movementPenalty, 1000);  // not touched by the building pass
  // The building goes: cells stay blocked until the next building pass.
  building = false;
  g->RefreshGrid2();
  EXPECT_FALSE(g->NodeAt(0, 0).walkable);
  g->RefreshBuilding();
  EXPECT_TRUE(g->NodeAt(0, 0).walkable);  // the building pass clears the unit stamp too...
  g->RefreshGrid2();
  EXPECT_FALSE(g->NodeAt(0, 0).walkable);  // ...and the next unit pass puts it back
  Grid::listOjects.Clear();
}

TEST(GridBuildingPass, WithoutAPhysicsCheckLogsAndKeepsTheCells) {
  engine::log::Capture capture;
  auto g = MakeGrid(4, 4);
  Block(*g, 1, 1);
  // Without a check there is no way to tell which cells are covered, so the pass must leave the
  // marked cell as it is rather than free it. The second call shows that the message is not
  // repeated.
  g->RefreshBuilding();
  g->RefreshBuilding();
  EXPECT_EQ(capture.Count("no physics sphere check"), 1u);
  EXPECT_TRUE(g->NodeAt(1, 1).building);
}

}  // namespace
}  // namespace vorkan
