#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "game/navigation/neighbours.hpp"
#include "game/navigation/pathfinding.hpp"
#include "game/navigation/reference_search.hpp"
#include "tests/game/navigation/nav_fixtures.hpp"

namespace vorkan {
namespace {

using testing_nav::Block;
using testing_nav::Centre;
using testing_nav::CopyGround;
using testing_nav::MakeGrid;
using testing_nav::Scatter;

std::shared_ptr<Pathfinding> Service(const std::shared_ptr<Grid>& g) {
  auto pf = std::make_shared<Pathfinding>();
  pf->grid = g;
  return pf;
}

TEST(PathCosts, GetDistanceIsTenStraightFortyDiagonal) {
  auto g = MakeGrid(10, 10);
  struct Case {
    int ax, ay, bx, by, cost;
  };
  const Case cases[] = {{0, 0, 0, 0, 0},  {0, 0, 3, 1, 60}, {3, 1, 0, 0, 60},
                        {0, 0, 2, 2, 80}, {0, 0, 0, 5, 50}, {9, 0, 0, 9, 360}};
  for (const Case& c : cases) {
    EXPECT_EQ(Pathfinding::GetDistance(g->NodeAt(c.ax, c.ay), g->NodeAt(c.bx, c.by)), c.cost);
  }
}

TEST(PathRetrace, OnePointOnTheStartSideOfEachTurn) {
  auto g = MakeGrid(4, 4);
  auto chain = [&](std::vector<std::pair<int, int>> cells) {  // start first
    for (size_t i = 1; i < cells.size(); ++i) {
      g->NodeAt(cells[i].first, cells[i].second).parent =
          &g->NodeAt(cells[i - 1].first, cells[i - 1].second);
    }
    return Pathfinding::RetracePath(&g->NodeAt(cells.front().first, cells.front().second),
                                    &g->NodeAt(cells.back().first, cells.back().second));
  };
  EXPECT_EQ(chain({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}),
            (PathPoints{Centre(*g, 1, 0), Centre(*g, 2, 1)}));
  EXPECT_EQ(chain({{0, 3}, {1, 3}, {2, 3}, {3, 3}}), (PathPoints{Centre(*g, 2, 3)}));
  EXPECT_EQ(chain({{0, 0}, {1, 1}}), PathPoints{});
  EXPECT_EQ(chain({{3, 0}}), PathPoints{});
  EXPECT_TRUE(Pathfinding::SimplifyPath({}).empty());
}

using Cells = std::vector<std::pair<int, int>>;

Cells AsCells(Grid& g, const PathPoints& points) {
  Cells cells;
  for (const Vector3& p : points) {
    const Node& n = g.NodeFromWorldPoint(p);
    EXPECT_EQ(n.worldPosition, p);  // every point is a cell centre
    cells.emplace_back(n.gridX, n.gridY);
  }
  return cells;
}

// Each case: a small grid, blocked cells, a start and goal cell; the answer, points as cells.
TEST(PathSearch, EdgeCases) {
  struct Case {
    const char* name;
    Cells blocked;
    std::pair<int, int> start, goal;
    PathOutcome outcome;
    Cells expected;
  };
  const Case cases[] = {
      {"same cell", {}, {4, 4}, {4, 4}, PathOutcome::Found, {}},
      {"adjacent cell", {}, {4, 4}, {5, 4}, PathOutcome::Found, {}},
      // A diagonal step (40) costs more than two straight ones (20); of the two equal routes
      // the neighbour order and the heap's ties take the one over (4, 5).
      {"diagonal neighbour", {}, {4, 4}, {5, 5}, PathOutcome::Found, {{4, 5}}},
      {"straight run", {}, {2, 5}, {8, 5}, PathOutcome::Found, {{7, 5}}},
      {"L-shaped",
       {{0, 1}, {0, 2}, {1, 1}, {1, 2}, {3, 0}, {3, 1}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}},
       {0, 0},
       {2, 2},
       PathOutcome::Found,
       {{1, 0}, {2, 1}}},
      {"walled-off goal",
       {{6, 6}, {6, 7}, {6, 8}, {7, 6}, {8, 6}, {7, 8}, {8, 7}, {8, 8}},
       {1, 1},
       {7, 7},
       PathOutcome::None,
       {}},
  };
  for (const Case& c : cases) {
    auto g = MakeGrid(10, 10);
    for (auto [x, y] : c.blocked) Block(*g, x, y);
    const PathAnswer got = Service(g)->FindPath(Centre(*g, c.start.first, c.start.second),
                                                Centre(*g, c.goal.first, c.goal.second));
    EXPECT_EQ(got.outcome, c.outcome) << c.name;
    EXPECT_EQ(AsCells(*g, got.points), c.expected) << c.name;
  }
}

// Walls on every odd column but the last, each with a one-cell gap, at the top and the bottom
// in turn: one corridor that visits every free cell.
void Serpentine(Grid& g) {
  for (int x = 1; x < g.gridSizeX - 1; x += 2) {
    const int gap = (x / 2) % 2 == 0 ? g.gridSizeY - 1 : 0;
    for (int y = 0; y < g.gridSizeY; ++y)
      if (y != gap) Block(g, x, y);
  }
}

// The ring of eight cells around (x, y).
void Ring(Grid& g, int x, int y) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (dx != 0 || dy != 0) Block(g, x + dx, y + dy);
}

// The expansion budget: long routes are found, a spent budget answers the way to the closed
// cell nearest the goal, an unreachable goal costs one sweep of its region. Every case also
// equals the plain reference search under the same budget.
TEST(PathSearch, ExpansionBudget) {
  struct Case {
    const char* name;
    int size;  // cells a side
    std::function<void(Grid&)> walls;
    std::pair<int, int> start, goal;
    int budget;
    PathOutcome outcome;
    std::optional<Cells> points;  // checked when given
    int expanded;                 // exactly, or at least when `atLeast`
    bool atLeast;
  };
  auto none = [](Grid&) {};
  // A wall across the straight way: the search runs into it and spreads along it, so the cell
  // in front of it stays the nearest closed cell while later ones lie beside it.
  auto wall = [](Grid& g) {
    for (int y = 2; y <= 8; ++y) Block(g, 7, y);
  };
  auto corridor = [](Grid& g) {  // row 1 of a 10 x 3 grid
    for (int x = 0; x < 10; ++x) {
      Block(g, x, 0);
      Block(g, x, 2);
    }
  };
  const int kBudget = Pathfinding::kExpansionBudget;
  const Case cases[] = {
      {"spent in front of a wall",
       15,
       wall,
       {2, 5},
       {12, 5},
       8,
       PathOutcome::Partial,
       Cells{{5, 5}, {6, 5}},
       8,
       false},
      {"spent at once: nothing nearer than the start",
       15,
       none,
       {2, 5},
       {12, 5},
       0,
       PathOutcome::Partial,
       Cells{},
       0,
       false},
      // Start (0, 1), goal (9, 1): nine expansions, then the goal leaves the heap.
      {"goal on the last expansion the budget allows",
       10,
       corridor,
       {0, 1},
       {9, 1},
       9,
       PathOutcome::Found,
       Cells{{8, 1}},
       9,
       false},
      {"one expansion short",
       10,
       corridor,
       {0, 1},
       {9, 1},
       8,
       PathOutcome::Partial,
       Cells{{7, 1}, {8, 1}},
       8,
       false},
      {"a corridor of 1800 cells",
       60,
       Serpentine,
       {0, 0},
       {59, 0},
       kBudget,
       PathOutcome::Found,
       std::nullopt,
       1700,
       true},
      {"unreachable: the region swept once",
       40,
       [](Grid& g) { Ring(g, 30, 30); },
       {2, 2},
       {30, 30},
       kBudget,
       PathOutcome::None,
       Cells{},
       40 * 40 - 9,
       false},
      // The budget covers the whole battlefield grid: the emptiest one is swept without
      // running out, so every reachable goal there is found.
      {"unreachable on an open 200 x 200 grid",
       200,
       [](Grid& g) { Ring(g, 150, 150); },
       {10, 10},
       {150, 150},
       kBudget,
       PathOutcome::None,
       Cells{},
       200 * 200 - 9,
       false},
  };
  for (const Case& c : cases) {
    auto g = MakeGrid(c.size, c.size);
    c.walls(*g);
    auto pf = Service(g);
    pf->expansionBudget = c.budget;
    const Vector3 a = Centre(*g, c.start.first, c.start.second);
    const Vector3 b = Centre(*g, c.goal.first, c.goal.second);
    const PathAnswer got = pf->FindPath(a, b);
    EXPECT_EQ(got.outcome, c.outcome) << c.name;
    if (c.points) {
      EXPECT_EQ(AsCells(*g, got.points), *c.points) << c.name;
    }
    if (c.atLeast) {
      EXPECT_GE(pf->lastExpanded, c.expanded) << c.name;
    } else {
      EXPECT_EQ(pf->lastExpanded, c.expanded) << c.name;
    }
    const ReferenceAnswer ref = ReferenceFindPath(*g, a, b, c.budget);
    EXPECT_EQ(got, ref.answer) << c.name;
    EXPECT_EQ(pf->lastExpanded, ref.expanded) << c.name;
  }
}

TEST(PathSearch, StartBlockedOnlyByTheRequesterIsSearchedFrom) {
  auto g = MakeGrid(10, 10);
  Node& start = g->NodeAt(2, 5);
  start.walkable = false;  // the requesting unit's own stamp
  start.movementPenalty = 1000;
  EXPECT_EQ(Service(g)->FindPath(start.worldPosition, Centre(*g, 8, 5)).points,
            PathPoints{Centre(*g, 7, 5)});
  EXPECT_TRUE(start.walkable);
}

TEST(PathSearch, StartInABuildingMovesOut) {
  auto g = MakeGrid(20, 20);
  Block(*g, 12, 5);  // start cell; world x = 25 >= 0, y = 0: the first offset is (10, 0)
  EXPECT_EQ(Service(g)->FindPath(Centre(*g, 12, 5), Centre(*g, 19, 5)).points,
            PathPoints{Centre(*g, 18, 5)});
}

// The spiral table is chosen by the signs of x and of the height; entry 2 tells them apart.
TEST(PathRelocation, TableBySignsOfXAndHeight) {
  struct Case {
    float x, y;
    int dx, dz;  // where entry 2 of the chosen table lands, in cells
  };
  const Case cases[] = {{25, 0, 1, 1}, {25, -3, 1, -1}, {-25, 2, -1, 1}, {-25, -2, -1, -1}};
  for (const Case& c : cases) {
    auto g = MakeGrid(20, 20);
    auto pf = Service(g);
    const Vector3 p{c.x, c.y, 25};
    Node& at = g->NodeFromWorldPoint(p);
    const int ex = c.x >= 0 ? 1 : -1;  // entry 1 is (+-10, 0) in every table
    Block(*g, at.gridX, at.gridY);
    Block(*g, at.gridX + ex, at.gridY);
    Node* moved = pf->Relocate(p, &at);
    EXPECT_EQ(moved->gridX, at.gridX + c.dx) << c.x << "," << c.y;
    EXPECT_EQ(moved->gridY, at.gridY + c.dz) << c.x << "," << c.y;
  }
}

TEST(PathSearch, GoalInABuildingWithFreeAndWithAllBlockedSpirals) {
  auto g = MakeGrid(40, 40);
  auto pf = Service(g);
  const int gx = 25, gy = 20;  // world (55, 0, 5): x >= 0, y = 0
  Block(*g, gx, gy);
  Block(*g, gx + 1, gy);  // entry 1 (10, 0) blocked, entry 2 (10, 10) free
  EXPECT_EQ(pf->FindPath(Centre(*g, gx - 5, gy + 1), Centre(*g, gx, gy)).points,
            PathPoints{Centre(*g, gx, gy + 1)});  // straight along row gy + 1 to [gx + 1, gy + 1]
  for (int x = gx - 2; x <= gx + 2; ++x)
    for (int y = gy - 2; y <= gy + 2; ++y) Block(*g, x, y);
  // No spiral entry is free: the goal becomes the nearest free cell, three cells to the left.
  const PathAnswer answer = pf->FindPath(Centre(*g, gx - 8, gy), Centre(*g, gx, gy));
  EXPECT_EQ(answer.outcome, PathOutcome::Found);
  EXPECT_EQ(answer, pf->FindPath(Centre(*g, gx - 8, gy), Centre(*g, gx - 3, gy)));
}

// A goal the spiral cannot free (inside a crowd of units or a large building) is replaced by the
// walkable cell nearest it (squared distance, then least x, then least y): the answer is the one
// for that cell. Each case: 20 x 20 cells, a square of blocked cells around the goal (units or
// building), free cells left inside it, the start; the cell expected as goal, or none.
TEST(PathSearch, AGoalTheSpiralCannotFreeBecomesTheNearestWalkableCell) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;  // blocked square, inclusive
    bool building;
    Cells freeInside;
    std::pair<int, int> start, goal;
    std::optional<std::pair<int, int>> expected;  // none: no path
  };
  const Case cases[] = {
      {"crowd of units", 7, 7, 13, 13, false, {}, {2, 10}, {10, 10}, {{6, 10}}},
      {"large building", 7, 7, 13, 13, true, {}, {2, 10}, {10, 10}, {{6, 10}}},
      {"the nearer side", 7, 7, 13, 13, false, {}, {2, 10}, {12, 11}, {{14, 11}}},
      {"corner: least x", 0, 0, 4, 4, false, {}, {15, 15}, {0, 0}, {{0, 5}}},
      // The nearest cell is a pocket in a building: no path (not the next nearest cell).
      {"walled pocket", 6, 6, 14, 14, true, {{10, 13}}, {2, 10}, {10, 10}, std::nullopt},
      // Only the start is free: found, no points.
      {"all blocked", 0, 0, 19, 19, false, {}, {2, 10}, {10, 10}, {{2, 10}}},
  };
  for (const Case& c : cases) {
    auto g = MakeGrid(20, 20);
    for (int x = c.x0; x <= c.x1; ++x) {
      for (int y = c.y0; y <= c.y1; ++y) {
        if (c.building) {
          Block(*g, x, y);
        } else {
          g->NodeAt(x, y).walkable = false;
          g->NodeAt(x, y).movementPenalty = Grid::kUnitPenalty;
        }
      }
    }
    for (auto [x, y] : c.freeInside) g->NodeAt(x, y).walkable = true;
    auto pf = Service(g);
    const Vector3 start = Centre(*g, c.start.first, c.start.second);
    const PathAnswer answer = pf->FindPath(start, Centre(*g, c.goal.first, c.goal.second));
    EXPECT_EQ(answer, ReferenceFindPath(*g, start, Centre(*g, c.goal.first, c.goal.second)).answer)
        << c.name;
    if (!c.expected) {
      EXPECT_EQ(answer, PathAnswer{}) << c.name;
      continue;
    }
    EXPECT_EQ(answer.outcome, PathOutcome::Found) << c.name;
    EXPECT_EQ(answer, pf->FindPath(start, Centre(*g, c.expected->first, c.expected->second)))
        << c.name;
  }
}

// A start or goal boxed in by units (a packed army: every cell around a unit holds a comrade)
// is searched again through the cells units hold, at their penalty; boxed in by buildings it
// still has no path. Each case: 20 x 20 cells, the ring of eight cells round the start or the
// goal (the first `unitCells` of them in GetNeighbours' order hold units, the rest buildings),
// and how the search ends.
TEST(PathSearch, AStartOrGoalBoxedInByUnitsStillGetsAPath) {
  struct Case {
    const char* name;
    bool aroundStart;
    int unitCells;
    PathOutcome outcome;
  };
  const Case cases[] = {
      {"start among comrades", true, 8, PathOutcome::Found},
      {"start among comrades and a wall", true, 3, PathOutcome::Found},
      {"start walled in by buildings", true, 0, PathOutcome::None},
      {"goal among units", false, 8, PathOutcome::Found},
      {"goal walled in by buildings", false, 0, PathOutcome::None},
  };
  for (const Case& c : cases) {
    auto g = MakeGrid(20, 20);
    const std::pair<int, int> start{4, 10}, goal{15, 10};
    const auto [cx, cy] = c.aroundStart ? start : goal;
    int k = 0;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        if (dx == 0 && dy == 0) continue;
        Node& n = g->NodeAt(cx + dx, cy + dy);
        if (k++ < c.unitCells) {
          n.walkable = false;
          n.movementPenalty = Grid::kUnitPenalty;
        } else {
          Block(*g, cx + dx, cy + dy);
        }
      }
    }
    auto pf = Service(g);
    const Vector3 a = Centre(*g, start.first, start.second);
    const Vector3 b = Centre(*g, goal.first, goal.second);
    const PathAnswer answer = pf->FindPath(a, b);
    EXPECT_EQ(answer.outcome, c.outcome) << c.name;
    EXPECT_EQ(answer.points.empty(), c.outcome != PathOutcome::Found) << c.name;
    const ReferenceAnswer ref = ReferenceFindPath(*g, a, b);
    EXPECT_EQ(answer, ref.answer) << c.name;
    EXPECT_EQ(pf->lastExpanded, ref.expanded) << c.name;
  }
}

// The fault mended: costs of earlier searches never leak into a later one. 1000 seeded
// searches on one grid each equal that search on a freshly made grid, also when the search
// marks run out half way and wrap round (after 2^31 searches in a game).
TEST(PathSearch, RepeatedSearchesEqualSearchesOnAFreshGrid) {
  for (const bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "marks wrap at search 500" : "fresh marks");
    auto g = MakeGrid(120, 120);
    Scatter(*g, 3, 0.15, 0.05);
    if (wrap) g->WrapMarksAfter(500);
    auto shared = Service(g);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-610, 610), height(-2, 2);
    int longSearches = 0;
    for (int i = 0; i < 1000; ++i) {
      const Vector3 a{coord(rng), height(rng), coord(rng)}, b{coord(rng), height(rng), coord(rng)};
      auto fresh = CopyGround(*g);
      const PathAnswer expected = Service(fresh)->FindPath(a, b);
      ASSERT_EQ(shared->FindPath(a, b), expected) << "search " << i;
      longSearches += shared->lastExpanded >= 1000 ? 1 : 0;
    }
    // Leftover fields (costs, parents, heap slots, open and closed marks) would show most in
    // long searches that sweep cells earlier searches touched; enough searches are long.
    EXPECT_GT(longSearches, 20);
  }
}

// One service handed grids of other sizes in turn (its own search arrays follow the grid), and
// cells changed between two searches on the same grid (each search reads the cells afresh):
// every answer equals the plain search's.
TEST(PathSearch, FollowsGridSizesAndCellChangesBetweenSearches) {
  struct Step {
    int cx, cy;
    uint32_t seed;
  };
  const Step steps[] = {{40, 40, 1}, {7, 3, 2}, {9, 64, 3}, {40, 40, 4}, {1, 1, 5}, {33, 17, 6}};
  auto pf = std::make_shared<Pathfinding>();
  for (const Step& s : steps) {
    auto g = MakeGrid(s.cx, s.cy);
    Scatter(*g, s.seed, 0.2, 0.05);
    pf->grid = g;
    std::mt19937 rng(s.seed);
    const float hx = static_cast<float>(s.cx) * 5, hz = static_cast<float>(s.cy) * 5;
    std::uniform_real_distribution<float> x(-hx, hx), z(-hz, hz);
    for (int q = 0; q < 60; ++q) {
      const Vector3 a{x(rng), 0, z(rng)}, b{x(rng), 0, z(rng)};
      ASSERT_EQ(pf->FindPath(a, b), ReferenceFindPath(*g, a, b).answer)
          << s.cx << "x" << s.cy << " query " << q;
      // A wall and a unit appear, a wall goes, before the next search.
      Node& n = g->NodeAt(static_cast<int>(rng() % static_cast<unsigned>(s.cx)),
                          static_cast<int>(rng() % static_cast<unsigned>(s.cy)));
      switch (q % 3) {
        case 0:
          n.walkable = false;
          break;
        case 1:
          n.movementPenalty = Grid::kUnitPenalty;
          break;
        default:
          n.walkable = true;
          break;
      }
    }
  }
}

// Searches that reached their goal within 1000 expansions, when the search still stopped
// admitting new cells after the thousandth, keep exactly the paths they had: 1000 seeded searches
// over a grid with buildings and units, their points folded into one digest recorded then.
TEST(PathSearch, PathsFoundWithinAThousandExpansionsAreUnchanged) {
  auto g = MakeGrid(150, 150);
  Scatter(*g, 77, 0.2, 0.05);
  auto pf = Service(g);
  std::mt19937 rng(78);
  std::uniform_real_distribution<float> coord(-760, 760), height(-2, 2);
  uint64_t digest = 1469598103934665603ull;  // FNV-1a over search number and point cells
  auto mix = [&](int v) {
    digest ^= static_cast<uint32_t>(v);
    digest *= 1099511628211ull;
  };
  int kept = 0, longer = 0;
  for (int i = 0; i < 1000; ++i) {
    const Vector3 a{coord(rng), height(rng), coord(rng)}, b{coord(rng), height(rng), coord(rng)};
    const PathAnswer answer = pf->FindPath(a, b);
    if (answer.outcome != PathOutcome::Found) continue;
    if (pf->lastExpanded >= 1000) {
      ++longer;
      continue;
    }
    ++kept;
    mix(i);
    for (const Vector3& p : answer.points) {
      const Node& n = g->NodeFromWorldPoint(p);
      mix(n.gridX);
      mix(n.gridY);
    }
  }
  EXPECT_EQ(kept, 773);
  EXPECT_EQ(digest, 0x167413f811a31d7cull);
  EXPECT_GT(longer, 50);  // goals that took more are found now too
}

// The fast search against the plain one on seeded grids, start and goal anywhere on the grid:
// identical answers everywhere, with the full budget and with one small enough to run out.
TEST(PathSearch, EqualsThePlainReferenceOnSeededGrids) {
  struct Map {
    int cx, cy;
    double buildings, units;
    int queries;
  };
  const Map maps[] = {{30, 30, 0, 0, 300},        {64, 64, 0.1, 0.05, 300}, {100, 80, 0.25, 0, 300},
                      {50, 50, 0.4, 0.1, 300},    {120, 120, 0.15, 0, 300}, {7, 3, 0.2, 0, 300},
                      {200, 200, 0.15, 0.05, 100}};
  uint32_t seed = 100;
  int nonEmpty = 0, longFound = 0, partial = 0;
  for (const Map& m : maps) {
    auto g = MakeGrid(m.cx, m.cy);
    Scatter(*g, seed++, m.buildings, m.units);
    auto pf = Service(g);
    std::mt19937 rng(seed++);
    const float hx = static_cast<float>(m.cx) * 5 + 20, hz = static_cast<float>(m.cy) * 5 + 20;
    std::uniform_real_distribution<float> x(-hx, hx), z(-hz, hz), y(-1, 1);
    for (int q = 0; q < m.queries; ++q) {
      const Vector3 a{x(rng), y(rng), z(rng)}, b{x(rng), y(rng), z(rng)};
      for (const int budget : {Pathfinding::kExpansionBudget, 150}) {
        pf->expansionBudget = budget;
        const ReferenceAnswer ref = ReferenceFindPath(*g, a, b, budget);
        const PathAnswer fast = pf->FindPath(a, b);
        ASSERT_EQ(fast, ref.answer)
            << m.cx << "x" << m.cy << " query " << q << " budget " << budget;
        ASSERT_EQ(pf->lastExpanded, ref.expanded)
            << m.cx << "x" << m.cy << " query " << q << " budget " << budget;
        nonEmpty += fast.points.empty() ? 0 : 1;
        longFound += fast.outcome == PathOutcome::Found && pf->lastExpanded >= 1000 ? 1 : 0;
        partial += fast.outcome == PathOutcome::Partial ? 1 : 0;
      }
    }
  }
  // The comparison covers real paths, long ones and partial ones, not only failures.
  EXPECT_GT(nonEmpty, 1000);
  EXPECT_GT(longFound, 20);
  EXPECT_GT(partial, 300);
}

// Both builds of the search (the plain one, and the one for AVX2 processors where this one has
// them) against the plain reference: corridors two cells wide like a maze's, units to walk
// through, and grids so thin that every cell is on the edge.
TEST(PathSearch, BothBuildsEqualThePlainReference) {
  struct Map {
    const char* name;
    int cx, cy;
    double buildings, units;
    bool corridors;  // walls every third row and column, with gaps
  };
  const Map maps[] = {{"corridors", 61, 61, 0.0, 0.02, true},
                      {"units and buildings", 80, 50, 0.2, 0.15, false},
                      {"two cells wide", 2, 90, 0.1, 0.05, false},
                      {"open", 40, 40, 0, 0, false}};
  for (const bool avx2 : {false, true}) {
    if (avx2 && !nav::HasAvx2()) continue;  // this processor runs the plain build only
    uint32_t seed = 700;
    for (const Map& m : maps) {
      SCOPED_TRACE(::testing::Message() << (avx2 ? "AVX2 build, " : "plain build, ") << m.name);
      auto g = MakeGrid(m.cx, m.cy);
      Scatter(*g, seed++, m.buildings, m.units);
      if (m.corridors) {
        std::mt19937 walls(seed++);
        for (int x = 0; x < m.cx; ++x) {
          for (int y = 0; y < m.cy; ++y) {
            if ((x % 3 == 2 || y % 3 == 2) && walls() % 6 != 0) Block(*g, x, y);
          }
        }
      }
      auto pf = Service(g);
      pf->useAvx2 = avx2;
      std::mt19937 rng(seed++);
      const float hx = static_cast<float>(m.cx) * 5, hz = static_cast<float>(m.cy) * 5;
      std::uniform_real_distribution<float> x(-hx, hx), z(-hz, hz);
      for (int q = 0; q < 150; ++q) {
        const Vector3 a{x(rng), 0, z(rng)}, b{x(rng), 0, z(rng)};
        for (const int budget : {Pathfinding::kExpansionBudget, 200}) {
          pf->expansionBudget = budget;
          const ReferenceAnswer ref = ReferenceFindPath(*g, a, b, budget);
          ASSERT_EQ(pf->FindPath(a, b), ref.answer) << "query " << q << " budget " << budget;
          ASSERT_EQ(pf->lastExpanded, ref.expanded) << "query " << q << " budget " << budget;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorkan
