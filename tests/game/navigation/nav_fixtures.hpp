#pragma once
// Small purpose-built grids for the navigation tests.
#include <memory>
#include <ostream>
#include <random>

#include "game/navigation/grid.hpp"
#include "game/navigation/path_types.hpp"

namespace vorkan {

// Failure messages show an answer as its outcome and its points (x, z).
inline void PrintTo(const PathAnswer& a, std::ostream* os) {
  const char* names[] = {"Found", "Partial", "None"};
  *os << names[static_cast<int>(a.outcome)] << " {";
  for (const Vector3& p : a.points) *os << " (" << p.x << ", " << p.z << ")";
  *os << " }";
}

}  // namespace vorkan

namespace vorkan::testing_nav {

// A grid of cx x cy cells of side 10 centred on the origin, cells made, nothing blocked.
inline std::shared_ptr<Grid> MakeGrid(int cx, int cy) {
  auto g = std::make_shared<Grid>();
  g->gridWorldSize = {cx * 10, cy * 10};
  g->nodeRadius = 5;
  g->ComputeSizes();
  g->RefreshBuilding();
  return g;
}

// Marks a cell as a building pass would.
inline void Block(Grid& g, int x, int y) {
  Node& n = g.NodeAt(x, y);
  n.building = true;
  n.walkable = false;
}

// Seeded obstacles: buildings with probability `density`, unit stamps (penalty 1000, not
// walkable) with probability `units`.
inline void Scatter(Grid& g, uint32_t seed, double density, double units = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  for (int x = 0; x < g.gridSizeX; ++x) {
    for (int y = 0; y < g.gridSizeY; ++y) {
      const double r = u(rng);
      Node& n = g.NodeAt(x, y);
      if (r < density) {
        Block(g, x, y);
      } else if (r < density + units) {
        n.walkable = false;
        n.movementPenalty = 1000;
      }
    }
  }
}

// Copies the obstacle fields of every cell (a freshly made grid with the same ground).
inline std::shared_ptr<Grid> CopyGround(const Grid& from) {
  auto g = MakeGrid(from.gridSizeX, from.gridSizeY);
  for (int x = 0; x < from.gridSizeX; ++x) {
    for (int y = 0; y < from.gridSizeY; ++y) {
      const Node& a = from.NodeAt(x, y);
      Node& b = g->NodeAt(x, y);
      b.walkable = static_cast<bool>(a.walkable);
      b.building = static_cast<bool>(a.building);
      b.movementPenalty = static_cast<int32_t>(a.movementPenalty);
    }
  }
  return g;
}

inline Vector3 Centre(const Grid& g, int x, int y) {
  return g.NodeAt(x, y).worldPosition;
}

}  // namespace vorkan::testing_nav
