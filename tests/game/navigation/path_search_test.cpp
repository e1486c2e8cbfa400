#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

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

// Each case: a small grid, blocked cells, a start and goal cell; the expected points as cells.
TEST(PathSearch, EdgeCases) {
  using Cells = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    Cells blocked;
    std::pair<int, int> start, goal;
    Cells expected;
  };
  const Case cases[] = {
      {"same cell", {}, {4, 4}, {4, 4}, {}},
      {"adjacent cell", {}, {4, 4}, {5, 4}, {}},
      // A diagonal step (40) costs more than two straight ones (20); of the two equal routes
      // the neighbour order and the heap's ties take the one over (4, 5).
      {"diagonal neighbour", {}, {4, 4}, {5, 5}, {{4, 5}}},
      {"straight run", {}, {2, 5}, {8, 5}, {{7, 5}}},
      {"L-shaped",
       {{0, 1}, {0, 2}, {1, 1}, {1, 2}, {3, 0}, {3, 1}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}},
       {0, 0},
       {2, 2},
       {{1, 0}, {2, 1}}},
      {"walled-off goal",
       {{6, 6}, {6, 7}, {6, 8}, {7, 6}, {8, 6}, {7, 8}, {8, 7}, {8, 8}},
       {1, 1},
       {7, 7},
       {}},
  };
  for (const Case& c : cases) {
    auto g = MakeGrid(10, 10);
    for (auto [x, y] : c.blocked) Block(*g, x, y);
    Cells got;
    auto pf = Service(g);
    for (const Vector3& p : pf->FindPath(Centre(*g, c.start.first, c.start.second),
                                         Centre(*g, c.goal.first, c.goal.second))) {
      const Node& n = g->NodeFromWorldPoint(p);
      got.emplace_back(n.gridX, n.gridY);
      EXPECT_EQ(n.worldPosition, p);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(PathSearch, StartBlockedOnlyByTheRequesterIsSearchedFrom) {
  auto g = MakeGrid(10, 10);
  Node& start = g->NodeAt(2, 5);
  start.walkable = false;  // the requesting unit's own stamp
  start.movementPenalty = 1000;
  EXPECT_EQ(Service(g)->FindPath(start.worldPosition, Centre(*g, 8, 5)),
            PathPoints{Centre(*g, 7, 5)});
  EXPECT_TRUE(start.walkable);
}

TEST(PathSearch, StartInABuildingMovesOut) {
  auto g = MakeGrid(20, 20);
  Block(*g, 12, 5);  // start cell; world x = 25 >= 0, y = 0: the first offset is (10, 0)
  EXPECT_EQ(Service(g)->FindPath(Centre(*g, 12, 5), Centre(*g, 19, 5)),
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
  EXPECT_EQ(pf->FindPath(Centre(*g, gx - 5, gy + 1), Centre(*g, gx, gy)),
            PathPoints{Centre(*g, gx, gy + 1)});  // straight along row gy + 1 to [gx + 1, gy + 1]
  for (int x = gx - 2; x <= gx + 2; ++x)
    for (int y = gy - 2; y <= gy + 2; ++y) Block(*g, x, y);
  EXPECT_EQ(pf->FindPath(Centre(*g, gx - 8, gy), Centre(*g, gx, gy)), PathPoints{});
}

// The fault mended: costs of earlier searches never leak into a later one. 1000 seeded
// searches on one grid each equal that search on a freshly made grid.
TEST(PathSearch, RepeatedSearchesEqualSearchesOnAFreshGrid) {
  auto g = MakeGrid(120, 120);
  Scatter(*g, 3, 0.15, 0.05);
  auto shared = Service(g);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coord(-610, 610), height(-2, 2);
  int pastTheBar = 0;
  for (int i = 0; i < 1000; ++i) {
    const Vector3 a{coord(rng), height(rng), coord(rng)}, b{coord(rng), height(rng), coord(rng)};
    auto fresh = CopyGround(*g);
    const PathPoints expected = Service(fresh)->FindPath(a, b);
    ASSERT_EQ(shared->FindPath(a, b), expected) << "search " << i;
    pastTheBar += shared->lastExpanded >= Pathfinding::kFreshCellExpansionBar ? 1 : 0;
  }
  // Leftover costs change answers once the 1000-expansion bar is passed (and through the start
  // cell's own cost); enough searches pass it for a kept cost to show.
  EXPECT_GT(pastTheBar, 20);
}

// The fast search against the plain one on seeded grids: identical point lists everywhere.
TEST(PathSearch, EqualsThePlainReferenceOnSeededGrids) {
  struct Map {
    int cx, cy;
    double buildings, units;
  };
  const Map maps[] = {{30, 30, 0, 0},     {64, 64, 0.1, 0.05}, {100, 80, 0.25, 0},
                      {50, 50, 0.4, 0.1}, {120, 120, 0.15, 0}, {7, 3, 0.2, 0}};
  uint32_t seed = 100;
  int nonEmpty = 0;
  for (const Map& m : maps) {
    auto g = MakeGrid(m.cx, m.cy);
    Scatter(*g, seed++, m.buildings, m.units);
    auto pf = Service(g);
    std::mt19937 rng(seed++);
    const float hx = static_cast<float>(m.cx) * 5 + 20, hz = static_cast<float>(m.cy) * 5 + 20;
    std::uniform_real_distribution<float> x(-hx, hx), z(-hz, hz), y(-1, 1);
    for (int q = 0; q < 300; ++q) {
      const Vector3 a{x(rng), y(rng), z(rng)}, b{x(rng), y(rng), z(rng)};
      const ReferenceAnswer ref = ReferenceFindPath(*g, a, b);
      const PathPoints fast = pf->FindPath(a, b);
      ASSERT_EQ(fast, ref.points) << m.cx << "x" << m.cy << " query " << q;
      ASSERT_EQ(pf->lastExpanded, ref.expanded) << m.cx << "x" << m.cy << " query " << q;
      nonEmpty += fast.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(nonEmpty, 500);  // the comparison covers real paths, not only failures
}

}  // namespace
}  // namespace vorkan
