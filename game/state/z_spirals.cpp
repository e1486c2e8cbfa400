// The path search's relocation offsets (world units, y = 0). A blocked start or goal point is
// moved to the first walkable cell among p + table[0..23]; the table is picked by the signs of
// the point's x and height (Pathfinding::SearchPath). Entries 0-7 ring the point at one cell
// (10 units) in a per-table order, entries 8-23 reach two cells out and are shared.
#include "game/state/z.hpp"

namespace vorkan {

namespace {
constexpr Vector3 XZ(float x, float z) {
  return {x, 0, z};
}
}  // namespace

#define VORKAN_SPIRAL_OUTER                                                                       \
  XZ(10, 20), XZ(20, 0), XZ(20, 10), XZ(20, 20), XZ(0, 20), XZ(10, -20), XZ(0, -20), XZ(-10, 20), \
      XZ(-10, -20), XZ(-20, 0), XZ(-20, 10), XZ(-20, 20), XZ(20, -20), XZ(20, -10), XZ(-20, -10), \
      XZ(-20, -20)

const std::array<Vector3, 24> Z::spiralXposYpos = {XZ(10, 0),    XZ(10, 10),  XZ(0, 10),
                                                   XZ(10, -10),  XZ(0, -10),  XZ(-10, 0),
                                                   XZ(-10, -10), XZ(-10, 10), VORKAN_SPIRAL_OUTER};
const std::array<Vector3, 24> Z::spiralXposYneg = {XZ(10, 0),    XZ(10, -10), XZ(0, 10),
                                                   XZ(10, 10),   XZ(0, -10),  XZ(-10, 0),
                                                   XZ(-10, -10), XZ(-10, 10), VORKAN_SPIRAL_OUTER};
const std::array<Vector3, 24> Z::spiralXnegYpos = {XZ(-10, 0), XZ(-10, 10), XZ(-10, -10),
                                                   XZ(10, 0),  XZ(10, -10), XZ(0, 10),
                                                   XZ(10, 10), XZ(0, -10),  VORKAN_SPIRAL_OUTER};
const std::array<Vector3, 24> Z::spiralXnegYneg = {XZ(-10, 0), XZ(-10, -10), XZ(-10, 10),
                                                   XZ(10, 0),  XZ(10, -10),  XZ(0, 10),
                                                   XZ(10, 10), XZ(0, -10),   VORKAN_SPIRAL_OUTER};

#undef VORKAN_SPIRAL_OUTER

}  // namespace vorkan
