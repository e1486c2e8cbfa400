#pragma once
// A coarse grid over the ground plane holding the world-space bounds of every collider box, so a
// ray cast can tell cheaply that it meets no box at all. Most rays game code casts (a unit's
// line of sight, a million metres long, over its own army) meet nothing; walking Bullet's
// broad phase for them cost a fifth of a 1000-unit battle's main thread.
//
// The grid only ever answers "maybe": each box's bounds, and each ray, are padded well past the
// rounding of the exact ray-box test (about a millionth of the distances in it; the margins are
// forty times that, and a millimetre), so a box the ray's segment misses by the grid's
// reckoning cannot be hit by that test. What a "maybe" means is the caller's to decide with the
// exact test.
//
// Boxes too large for the grid, outside its extent, with non-finite bounds or an unnormalised
// rotation sit in a list every query visits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/math.hpp"
#include "engine/physics/box_math.hpp"

namespace vorkan::engine {

// A box's place in the grid; owned by whoever owns the box (not copyable while placed).
struct GridItem {
  void* owner = nullptr;
  Vector3 min, max;                      // padded bounds
  int x0 = 0, z0 = 0, x1 = -1, z1 = -1;  // cells it sits in (inclusive), while not big
  bool placed = false;
  bool big = false;
  size_t index = 0;   // in the grid's list of cell items
  uint64_t seen = 0;  // the last query that visited it
};

class RayGrid {
 public:
  static constexpr float kCell = 16.0f;  // metres
  static constexpr int kCells = 256;     // per side, centred on the origin
  static constexpr int kMaxSpan = 8;     // cells per side; wider boxes go to the big list

  RayGrid() = default;
  RayGrid(const RayGrid&) = delete;
  RayGrid& operator=(const RayGrid&) = delete;

  // Places the item at the box's bounds, or moves it there.
  void Place(GridItem& item, const OrientedBox& box);
  void Remove(GridItem& item);

  // Calls f(owner) once for every placed item whose padded bounds the segment
  // origin + t * direction, 0 <= t <= length, may meet. False, without a call, for a ray with a
  // non-finite part: such a ray may meet anything.
  template <class F>
  bool ForEachAlong(Vector3 origin, Vector3 direction, float length, F&& f) {
    return ForEachAlong(origin, direction, length, f, [] { return INFINITY; });
  }
  // The same, walking the cells from the origin on, and leaving out the items the segment
  // first meets beyond reach() (asked as the walk goes on; a nearest-hit search gives its best
  // distance so far): the walk stops at the first column of cells it enters past reach(). A
  // long ray that meets a box near its origin walks a few cells instead of all it crosses.
  template <class F, class R>
  bool ForEachAlong(Vector3 origin, Vector3 direction, float length, F&& f, R&& reach);

 private:
  struct Cell {
    std::vector<GridItem*> items;
    // Of the items' bounds: widened at once when one grows, refit when one shrinks or leaves
    // (stale until a query comes by).
    float minY = 0, maxY = -1;
    bool stale = false;
  };
  struct Query {
    double o[3], d[3], inv[3], t0, t1, pad;
  };
  static double Axis(Vector3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
  static bool Meets(const Query& q, const GridItem& item) {
    double t0 = q.t0, t1 = q.t1;
    for (int i = 0; i < 3; ++i) {
      if (!Clip(q, i, Axis(item.min, i), Axis(item.max, i), t0, t1)) return false;
    }
    return true;
  }
  void Refit(Cell& cell);
  // The bounds of all cell items, when one moved since.
  void RefitOccupied();
  Cell& At(int x, int z) { return cells_[static_cast<size_t>(z) * kCells + x]; }
  // The cell index of a coordinate, clamped to the grid.
  static int CellOf(double v) {
    return static_cast<int>(std::clamp(std::floor(v / kCell + kCells / 2), 0.0, kCells - 1.0));
  }
  // The t range of q (within [t0, t1]) where coordinate `axis` lies in [lo, hi], padded;
  // false when there is none.
  static bool Clip(const Query& q, int axis, double lo, double hi, double& t0, double& t1) {
    lo -= q.pad;
    hi += q.pad;
    const double o = q.o[axis];
    if (q.d[axis] == 0) return o >= lo && o <= hi && t0 <= t1;
    double a = (lo - o) * q.inv[axis], b = (hi - o) * q.inv[axis];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    return t0 <= t1;
  }
  template <class F>
  void Visit(GridItem& item, const Query& q, F& f);

  std::vector<Cell> cells_;
  std::vector<GridItem*> big_;
  std::vector<GridItem*> items_;  // in cells
  // Bounds of everything in cells (cell indices and heights).
  bool occStale_ = false;
  int occX0_ = kCells, occZ0_ = kCells, occX1_ = -1, occZ1_ = -1;
  float occMinY_ = 0, occMaxY_ = -1;
  uint64_t query_ = 0;
};

template <class F>
void RayGrid::Visit(GridItem& item, const Query& q, F& f) {
  if (item.seen == query_) return;
  item.seen = query_;
  if (Meets(q, item)) f(item.owner);
}

template <class F, class R>
bool RayGrid::ForEachAlong(Vector3 origin, Vector3 direction, float length, F&& f, R&& reach) {
  ++query_;
  Query q;
  q.o[0] = origin.x, q.o[1] = origin.y, q.o[2] = origin.z;
  q.d[0] = direction.x, q.d[1] = direction.y, q.d[2] = direction.z;
  q.t0 = 0;
  q.t1 = length;
  bool finite = std::isfinite(length) && length >= 0;
  double far = 0;
  for (int i = 0; i < 3; ++i) {
    finite = finite && std::isfinite(q.o[i]) && std::isfinite(q.d[i]);
    far = std::max(far, std::fabs(q.o[i]));
  }
  if (!finite) return false;
  for (int i = 0; i < 3; ++i) q.inv[i] = q.d[i] == 0 ? 0 : 1 / q.d[i];
  // The rounding of the exact test grows with the distances in it.
  q.pad = 1e-3 + 4e-5 * far;
  for (GridItem* item : big_) {
    Visit(*item, q, f);
  }
  if (occStale_) RefitOccupied();
  if (occX1_ < occX0_) return true;
  // Clip to what the cells have ever held.
  const double half = kCells / 2;
  double t0 = q.t0, t1 = q.t1;
  if (!Clip(q, 0, (occX0_ - half) * kCell, (occX1_ + 1 - half) * kCell, t0, t1)) return true;
  Query c = q;
  c.t0 = t0, c.t1 = t1;
  if (!Clip(c, 2, (occZ0_ - half) * kCell, (occZ1_ + 1 - half) * kCell, t0, t1)) return true;
  c.t0 = t0, c.t1 = t1;
  if (!Clip(c, 1, occMinY_, occMaxY_, t0, t1)) return true;
  c.t0 = t0, c.t1 = t1;
  // Columns of cells along the axis the ray runs most along; in each column the cells the
  // ray's padded path crosses on the other axis.
  const int major = std::fabs(q.d[0]) >= std::fabs(q.d[2]) ? 0 : 2;
  const int minor = 2 - major;
  const double a0 = c.o[major] + c.d[major] * c.t0, a1 = c.o[major] + c.d[major] * c.t1;
  int col0 = CellOf(std::min(a0, a1) - c.pad), col1 = CellOf(std::max(a0, a1) + c.pad);
  const int occ0 = major == 0 ? occX0_ : occZ0_, occ1 = major == 0 ? occX1_ : occZ1_;
  col0 = std::max(col0, occ0);
  col1 = std::min(col1, occ1);
  const int row0 = minor == 0 ? occX0_ : occZ0_, row1 = minor == 0 ? occX1_ : occZ1_;
  // Columns in the ray's order, so their entries along it never decrease: an item the ray
  // enters at t lies in a column entered at t or before, so past reach() there is nothing more.
  const bool forward = !(c.d[major] < 0);
  for (int k = 0; k <= col1 - col0; ++k) {
    const int col = forward ? col0 + k : col1 - k;
    double s0 = c.t0, s1 = c.t1;
    if (!Clip(c, major, (col - half) * kCell, (col + 1 - half) * kCell, s0, s1)) continue;
    if (s0 > static_cast<double>(reach())) break;
    const double b0 = c.o[minor] + c.d[minor] * s0, b1 = c.o[minor] + c.d[minor] * s1;
    const int r0 = std::max(row0, CellOf(std::min(b0, b1) - c.pad));
    const int r1 = std::min(row1, CellOf(std::max(b0, b1) + c.pad));
    const double y0 = c.o[1] + c.d[1] * s0, y1 = c.o[1] + c.d[1] * s1;
    const double ylo = std::min(y0, y1) - c.pad, yhi = std::max(y0, y1) + c.pad;
    for (int row = r0; row <= r1; ++row) {
      Cell& cell = major == 0 ? At(col, row) : At(row, col);
      if (cell.items.empty()) continue;
      if (cell.stale) Refit(cell);
      if (yhi < cell.minY || ylo > cell.maxY) continue;
      for (GridItem* item : cell.items) {
        Visit(*item, q, f);
      }
    }
  }
  return true;
}

}  // namespace vorkan::engine
