/*
 * Files padded box bounds into a square of x/z cells that the header's ray walk reads. Place
 * computes an item's bounds, then either widens the cells it already covers or takes the item out
 * through Remove and files it afresh, in cells or in the big list. Height ranges grow at once but
 * shrink only when the ray walk calls the two refit functions. The lists hold plain pointers, so
 * an item must stay at its address while placed.
 */
#include "engine/physics/ray_grid.hpp"

namespace vorkan::engine {

void RayGrid::Place(GridItem& item, const OrientedBox& box) {
  // The box's world bounds from its rotation matrix (the cheaper form of OrientedBox::Bounds:
  // every moving collider comes here at every step).
  const Quaternion& q = box.rotation;
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  const float drift = std::fabs(xx + yy + zz + ww - 1.0f);
  const Vector3 h{std::fabs(box.halfExtents.x), std::fabs(box.halfExtents.y),
                  std::fabs(box.halfExtents.z)};
  // Absolute rotation matrix times half extents gives the half size along each world axis. A
  // quarter turn about y makes the first term 0 and the third 1, so e.x becomes h.z.
  const Vector3 e{std::fabs(1 - 2 * (yy + zz)) * h.x + std::fabs(2 * (xy - wz)) * h.y +
                      std::fabs(2 * (xz + wy)) * h.z,
                  std::fabs(2 * (xy + wz)) * h.x + std::fabs(1 - 2 * (xx + zz)) * h.y +
                      std::fabs(2 * (yz - wx)) * h.z,
                  std::fabs(2 * (xz - wy)) * h.x + std::fabs(2 * (yz + wx)) * h.y +
                      std::fabs(1 - 2 * (xx + yy)) * h.z};
  const Vector3& c = box.center;
  const float far =
      std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)}) + std::max({e.x, e.y, e.z});
  // Far past the rounding of the exact test, of these bounds and of their floats (all
  // relative to the coordinates), and past the gap between the box an unnormalised rotation
  // gives here and the one it gives the exact test.
  const float pad = 1e-3f + 4e-5f * far + 10.0f * drift * (h.x + h.y + h.z);
  const Vector3 r{e.x + pad, e.y + pad, e.z + pad};
  item.min = c - r;
  item.max = c + r;
  // A NaN in the rotation also lands here, since drift < 1e-2f is then false.
  const bool finite = drift < 1e-2f && std::isfinite(item.min.x) && std::isfinite(item.min.y) &&
                      std::isfinite(item.min.z) && std::isfinite(item.max.x) &&
                      std::isfinite(item.max.y) && std::isfinite(item.max.z);
  if (!finite) {
    // Bounds that cannot be trusted: every ray may meet it.
    item.min = {-INFINITY, -INFINITY, -INFINITY};
    item.max = {INFINITY, INFINITY, INFINITY};
  }
  // 127 * 16 = 2032, one cell short of the grid's edge at 2048, so CellOf never has to clamp a
  // filed item.
  const double limit = (kCells / 2 - 1) * static_cast<double>(kCell);
  int x0 = 0, z0 = 0, x1 = -1, z1 = -1;
  bool big = !finite || std::fabs(item.min.x) > limit || std::fabs(item.max.x) > limit ||
             std::fabs(item.min.z) > limit || std::fabs(item.max.z) > limit;
  if (!big) {
    x0 = CellOf(item.min.x), x1 = CellOf(item.max.x);
    z0 = CellOf(item.min.z), z1 = CellOf(item.max.z);
    // A difference of 7 is 8 cells and still fits; 8 means 9 cells and goes to the big list.
    big = x1 - x0 >= kMaxSpan || z1 - z0 >= kMaxSpan;
  }
  if (item.placed && !big && !item.big && x0 == item.x0 && x1 == item.x1 && z0 == item.z0 &&
      z1 == item.z1) {
    // The same cells (a unit moving inside its cell): only their heights may change.
    for (int z = z0; z <= z1; ++z) {
      for (int x = x0; x <= x1; ++x) {
        Cell& cell = At(x, z);
        cell.minY = std::min(cell.minY, item.min.y);
        cell.maxY = std::max(cell.maxY, item.max.y);
        cell.stale = true;
      }
    }
    occStale_ = true;
    return;
  }
  // Must run before big and the cell range are overwritten: Remove finds the old entries through
  // them.
  Remove(item);
  item.placed = true;
  item.big = big;
  if (big) {
    big_.push_back(&item);
    return;
  }
  if (cells_.empty()) cells_.resize(static_cast<size_t>(kCells) * kCells);
  item.x0 = x0, item.x1 = x1, item.z0 = z0, item.z1 = z1;
  for (int z = z0; z <= z1; ++z) {
    for (int x = x0; x <= x1; ++x) {
      Cell& cell = At(x, z);
      // An emptied cell keeps its old heights, so the first item replaces them instead of merging.
      if (cell.items.empty()) {
        cell.minY = item.min.y;
        cell.maxY = item.max.y;
      } else {
        cell.minY = std::min(cell.minY, item.min.y);
        cell.maxY = std::max(cell.maxY, item.max.y);
      }
      cell.items.push_back(&item);
    }
  }
  item.index = items_.size();
  items_.push_back(&item);
  occStale_ = true;
}

void RayGrid::Remove(GridItem& item) {
  if (!item.placed) return;
  item.placed = false;
  if (item.big) {
    // The placed and big flags guarantee that find succeeds; erasing end() would be undefined.
    big_.erase(std::find(big_.begin(), big_.end(), &item));
    item.big = false;
    return;
  }
  for (int z = item.z0; z <= item.z1; ++z) {
    for (int x = item.x0; x <= item.x1; ++x) {
      Cell& cell = At(x, z);
      cell.items.erase(std::find(cell.items.begin(), cell.items.end(), &item));
      cell.stale = true;
    }
  }
  // The last item fills the gap and takes over its index, so removal needs no search: taking A
  // from A, B, C leaves C, B.
  items_[item.index] = items_.back();
  items_[item.index]->index = item.index;
  items_.pop_back();
  occStale_ = true;
}

void RayGrid::RefitOccupied() {
  occStale_ = false;
  // An inverted range means no cell items; the ray walk tests for it and stops before reading
  // cells_, which may be unallocated.
  occX0_ = occZ0_ = kCells;
  occX1_ = occZ1_ = -1;
  if (items_.empty()) return;
  occMinY_ = items_[0]->min.y;
  occMaxY_ = items_[0]->max.y;
  for (const GridItem* item : items_) {
    occX0_ = std::min(occX0_, item->x0), occX1_ = std::max(occX1_, item->x1);
    occZ0_ = std::min(occZ0_, item->z0), occZ1_ = std::max(occZ1_, item->z1);
    occMinY_ = std::min(occMinY_, item->min.y);
    occMaxY_ = std::max(occMaxY_, item->max.y);
  }
}

void RayGrid::Refit(Cell& cell) {
  cell.stale = false;
  if (cell.items.empty()) return;
  cell.minY = cell.items[0]->min.y;
  cell.maxY = cell.items[0]->max.y;
  for (const GridItem* item : cell.items) {
    cell.minY = std::min(cell.minY, item->min.y);
    cell.maxY = std::max(cell.maxY, item->max.y);
  }
}

}  // namespace vorkan::engine
