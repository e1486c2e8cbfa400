#pragma once
// PlaneGrid: a uniform grid over the ground plane (x-z), rebuilt from one pass's snapshot of
// a registry list, that answers the two searches of the battle workers with exactly the
// answers of a linear scan in list order:
//  - Nearest: the nearest qualifying point by plane distance, strictly nearer than a range;
//    among equally near points the lowest list index wins;
//  - FirstHit: the lowest list index whose three-dimensional distance is below a radius.
// Distances are computed with the same functions as the plain passes (distance.hpp), so the
// comparisons see bit-identical floats; the grid only decides which points to look at, and
// it looks at a superset (cell bounds are widened by a safety margin).
//
// Why this shape: the registry lists change every pass, so the index is rebuilt each time by
// a counting sort (linear, stable, no allocation once warm). Cells are a power of two wide and
// aligned to multiples of their width, so cell membership is exact arithmetic. Points that
// are not finite or lie beyond kMaxCoord, and queries from such positions, fall back to a
// linear scan, which keeps the answers exact for any input.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/math.hpp"

namespace vorkan {

class PlaneGrid {
 public:
  // Flag bits of a point, tested by the Nearest mask.
  static constexpr uint32_t kAir = 1;     // an air vehicle
  static constexpr uint32_t kGround = 2;  // a ground unit
  static constexpr uint32_t kAny = 4;     // every point that may be found by a mask of kAny

  // Coordinates beyond this (world units) are kept out of the cells.
  static constexpr float kMaxCoord = 100000.0f;

  struct Point {
    float x, y, z;
    uint32_t index;  // position in the snapshot (list order)
    uint32_t flags;
  };

  struct NearestResult {
    int64_t index = -1;          // list index of the nearest point within the range, or -1
    float distance = 0;          // its plane distance
    bool any_qualified = false;  // some qualifying point is nearer than kNoCandidateDistance
  };

  // Rebuilds from `positions` (list order) and their `flags` (same size, or empty for none).
  // `occupancy` is the mean number of points per cell aimed at; `min_cell` the smallest cell
  // width (world units).
  void Build(std::span<const engine::Vector3> positions, std::span<const uint32_t> flags,
             float occupancy, float min_cell);

  // Not safe to call from two threads at once on one grid (query scratch); each worker owns
  // its grids.
  // The nearest point qualifying under `mask` (flags & mask != 0) whose plane distance from p
  // is below `range` (and below kNoCandidateDistance), ties to the lowest index; also tells
  // whether any point qualifies at all.
  NearestResult Nearest(engine::Vector3 p, float range, uint32_t mask) const;

  // The lowest index whose SpaceDistance(point, p) is below `radius`, or -1.
  int64_t FirstHit(engine::Vector3 p, float radius) const;

  size_t size() const { return all_.size(); }
  float cell_size() const { return static_cast<float>(cell_); }
  int64_t cells_x() const { return nx_; }
  int64_t cells_z() const { return nz_; }

 private:
  static bool InRange(float x, float z);
  int64_t CellX(double x) const;
  int64_t CellZ(double z) const;
  NearestResult NearestLinear(engine::Vector3 p, float range, uint32_t mask) const;
  bool AnyQualified(engine::Vector3 p, uint32_t mask) const;

  std::vector<Point> all_;         // every point, list order
  std::vector<Point> sorted_;      // points in cells, by cell then list order
  std::vector<Point> outliers_;    // points kept out of the cells, list order
  std::vector<uint32_t> start_;    // first sorted_ entry of each cell; one extra at the end
  std::vector<uint32_t> cell_of_;  // cell of each point (build scratch)
  std::vector<uint32_t> cursor_;   // write position per cell (build scratch)
  // Point ranges a Nearest query scanned (query scratch: one grid serves one thread).
  mutable std::vector<std::pair<uint32_t, uint32_t>> visited_;
  uint32_t count_by_bit_[3] = {0, 0, 0};  // grid points with kAir, kGround, kAny
  double cell_ = 1, inv_cell_ = 1;
  int64_t base_x_ = 0, base_z_ = 0;  // cell coordinates of cell (0, 0)
  int64_t nx_ = 0, nz_ = 0;
  double min_x_ = 0, max_x_ = 0, min_z_ = 0, max_z_ = 0;  // bounds of the grid points
};

}  // namespace vorkan
