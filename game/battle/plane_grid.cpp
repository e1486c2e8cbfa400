#include "game/battle/plane_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/battle/distance.hpp"

namespace vorkan {
namespace {

using engine::Vector3;

Vector3 V(const PlaneGrid::Point& p) { return {p.x, p.y, p.z}; }

// A lower bound on computed distances for points whose true distance is at least `lb`:
// float distances carry a relative error well below 1e-6, so this never cuts a point that
// could compare equal or nearer.
double SafeBound(double lb) { return lb * (1.0 - 1e-5) - 1e-3; }

// A cell coordinate (already offset by the grid base) clamped into [-1, n] before the cast,
// so a far query never overflows.
int64_t ClampedCell(double c, int64_t n) {
  if (!(c > -1.0)) return -1;
  if (c > static_cast<double>(n)) return n;
  return static_cast<int64_t>(c);
}

}  // namespace

bool PlaneGrid::InRange(float x, float z) {
  return std::fabs(x) <= kMaxCoord && std::fabs(z) <= kMaxCoord;  // false for NaN and inf
}

int64_t PlaneGrid::CellX(double x) const {
  return static_cast<int64_t>(std::floor(x * inv_cell_)) - base_x_;
}
int64_t PlaneGrid::CellZ(double z) const {
  return static_cast<int64_t>(std::floor(z * inv_cell_)) - base_z_;
}

void PlaneGrid::Build(std::span<const Vector3> positions, std::span<const uint32_t> flags,
                      float occupancy, float min_cell) {
  const size_t n = positions.size();
  all_.resize(n);
  outliers_.clear();
  sorted_.clear();
  std::fill(std::begin(count_by_bit_), std::end(count_by_bit_), 0u);
  nx_ = nz_ = 0;

  size_t in_grid = 0;
  min_x_ = min_z_ = std::numeric_limits<double>::infinity();
  max_x_ = max_z_ = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < n; ++i) {
    const Vector3 p = positions[i];
    const uint32_t f = flags.empty() ? kAny : flags[i];
    all_[i] = Point{p.x, p.y, p.z, static_cast<uint32_t>(i), f};
    if (!InRange(p.x, p.z)) {
      outliers_.push_back(all_[i]);
      continue;
    }
    ++in_grid;
    if (f & kAir) ++count_by_bit_[0];
    if (f & kGround) ++count_by_bit_[1];
    if (f & kAny) ++count_by_bit_[2];
    min_x_ = std::min<double>(min_x_, p.x);
    max_x_ = std::max<double>(max_x_, p.x);
    min_z_ = std::min<double>(min_z_, p.z);
    max_z_ = std::max<double>(max_z_, p.z);
  }
  if (in_grid == 0) return;

  // Cell width: about `occupancy` points per cell over the bounding box, at least min_cell,
  // rounded up to a power of two; widened further if the cell count would outgrow the points.
  const double w = std::max(max_x_ - min_x_, 1.0);
  const double h = std::max(max_z_ - min_z_, 1.0);
  double target = std::sqrt(w * h * std::max(occupancy, 0.25f) / static_cast<double>(in_grid));
  target = std::max<double>(target, std::max(min_cell, 1.0f / 64.0f));
  cell_ = std::ldexp(1.0, static_cast<int>(std::ceil(std::log2(target))));
  const int64_t max_cells = 4 * static_cast<int64_t>(in_grid) + 64;
  for (;;) {
    inv_cell_ = 1.0 / cell_;
    base_x_ = static_cast<int64_t>(std::floor(min_x_ * inv_cell_));
    base_z_ = static_cast<int64_t>(std::floor(min_z_ * inv_cell_));
    nx_ = static_cast<int64_t>(std::floor(max_x_ * inv_cell_)) - base_x_ + 1;
    nz_ = static_cast<int64_t>(std::floor(max_z_ * inv_cell_)) - base_z_ + 1;
    if (nx_ * nz_ <= max_cells) break;
    cell_ *= 2;
  }

  // Stable counting sort into cells: within a cell, points stay in list order.
  const size_t cells = static_cast<size_t>(nx_ * nz_);
  start_.assign(cells + 1, 0);
  cell_of_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Point& p = all_[i];
    if (!InRange(p.x, p.z)) continue;
    const auto c = static_cast<uint32_t>(CellZ(p.z) * nx_ + CellX(p.x));
    cell_of_[i] = c;
    ++start_[c + 1];
  }
  for (size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
  sorted_.resize(in_grid);
  cursor_.assign(start_.begin(), start_.end() - 1);
  for (size_t i = 0; i < n; ++i) {
    const Point& p = all_[i];
    if (!InRange(p.x, p.z)) continue;
    sorted_[cursor_[cell_of_[i]]++] = p;
  }
}

bool PlaneGrid::AnyQualified(Vector3 p, uint32_t mask) const {
  // Grid points and an in-range query lie within 2 * sqrt(2) * kMaxCoord of each other, far
  // below kNoCandidateDistance, so any qualifying grid point is a candidate.
  if (((mask & kAir) && count_by_bit_[0]) || ((mask & kGround) && count_by_bit_[1]) ||
      ((mask & kAny) && count_by_bit_[2])) {
    return true;
  }
  for (const Point& o : outliers_) {
    if ((o.flags & mask) && PlaneDistance(p, V(o)) < kNoCandidateDistance) return true;
  }
  return false;
}

PlaneGrid::NearestResult PlaneGrid::NearestLinear(Vector3 p, float range, uint32_t mask) const {
  float best = kNoCandidateDistance;
  int64_t best_i = -1;
  for (const Point& pt : all_) {
    if (!(pt.flags & mask)) continue;
    const float d = PlaneDistance(p, V(pt));
    if (d < best) {
      best = d;
      best_i = pt.index;
    }
  }
  NearestResult r;
  r.any_qualified = best_i >= 0;
  if (best_i >= 0 && best < range) {
    r.index = best_i;
    r.distance = best;
  }
  return r;
}

PlaneGrid::NearestResult PlaneGrid::Nearest(Vector3 p, float range, uint32_t mask) const {
  range = std::min(range, kNoCandidateDistance);
  if (!InRange(p.x, p.z)) return NearestLinear(p, range, mask);

  float best = std::numeric_limits<float>::infinity();
  uint32_t best_i = std::numeric_limits<uint32_t>::max();
  bool found = false;
  auto consider = [&](const Point& pt) {
    if (!(pt.flags & mask)) return;
    const float d = PlaneDistance(p, V(pt));
    if (d < range && (d < best || (d == best && pt.index < best_i))) {
      best = d;
      best_i = pt.index;
      found = true;
    }
  };
  for (const Point& o : outliers_) consider(o);

  if (nx_ > 0 && range > 0) {
    const double px = p.x, pz = p.z;
    const double gx = std::max({0.0, min_x_ - px, px - max_x_});
    const double gz = std::max({0.0, min_z_ - pz, pz - max_z_});
    const double rect_lb = std::sqrt(gx * gx + gz * gz);
    const int64_t cx = std::clamp<int64_t>(CellX(px), 0, nx_ - 1);
    const int64_t cz = std::clamp<int64_t>(CellZ(pz), 0, nz_ - 1);
    const int64_t max_d = std::max({cx, nx_ - 1 - cx, cz, nz_ - 1 - cz});
    auto limit = [&] { return found ? static_cast<double>(best) : static_cast<double>(range); };
    auto visit = [&](int64_t x, int64_t z) {
      // Plane distance from p to the cell's rectangle.
      const double x0 = static_cast<double>(base_x_ + x) * cell_;
      const double z0 = static_cast<double>(base_z_ + z) * cell_;
      const double dx = std::max({0.0, x0 - px, px - (x0 + cell_)});
      const double dz = std::max({0.0, z0 - pz, pz - (z0 + cell_)});
      if (SafeBound(std::sqrt(dx * dx + dz * dz)) >= limit()) return;
      const size_t c = static_cast<size_t>(z * nx_ + x);
      for (uint32_t j = start_[c]; j < start_[c + 1]; ++j) consider(sorted_[j]);
    };
    for (int64_t d = 0; d <= max_d; ++d) {
      const double ring_lb = d == 0 ? 0.0 : static_cast<double>(d - 1) * cell_;
      if (SafeBound(std::max(ring_lb, rect_lb)) >= limit()) break;
      if (d == 0) {
        visit(cx, cz);
        continue;
      }
      const int64_t x0 = std::max<int64_t>(cx - d, 0), x1 = std::min<int64_t>(cx + d, nx_ - 1);
      for (const int64_t z : {cz - d, cz + d}) {
        if (z < 0 || z >= nz_) continue;
        for (int64_t x = x0; x <= x1; ++x) visit(x, z);
      }
      const int64_t z0 = std::max<int64_t>(cz - d + 1, 0);
      const int64_t z1 = std::min<int64_t>(cz + d - 1, nz_ - 1);
      for (const int64_t x : {cx - d, cx + d}) {
        if (x < 0 || x >= nx_) continue;
        for (int64_t z = z0; z <= z1; ++z) visit(x, z);
      }
    }
  }

  NearestResult r;
  if (found) {
    r.index = best_i;
    r.distance = best;
    r.any_qualified = true;
  } else {
    r.any_qualified = AnyQualified(p, mask);
  }
  return r;
}

int64_t PlaneGrid::FirstHit(Vector3 p, float radius) const {
  if (!InRange(p.x, p.z)) {
    for (const Point& pt : all_) {
      if (SpaceDistance(V(pt), p) < radius) return pt.index;
    }
    return -1;
  }
  uint32_t best = std::numeric_limits<uint32_t>::max();
  for (const Point& o : outliers_) {
    if (o.index < best && SpaceDistance(V(o), p) < radius) best = o.index;
  }
  if (nx_ > 0 && radius > 0) {
    const double reach = static_cast<double>(radius) * (1.0 + 1e-5) + 1e-3;
    const double px = p.x, pz = p.z;
    const int64_t x0 = ClampedCell(std::floor((px - reach) * inv_cell_) - base_x_, nx_);
    const int64_t x1 = ClampedCell(std::floor((px + reach) * inv_cell_) - base_x_, nx_);
    const int64_t z0 = ClampedCell(std::floor((pz - reach) * inv_cell_) - base_z_, nz_);
    const int64_t z1 = ClampedCell(std::floor((pz + reach) * inv_cell_) - base_z_, nz_);
    for (int64_t z = std::max<int64_t>(z0, 0); z <= std::min(z1, nz_ - 1); ++z) {
      for (int64_t x = std::max<int64_t>(x0, 0); x <= std::min(x1, nx_ - 1); ++x) {
        const size_t c = static_cast<size_t>(z * nx_ + x);
        for (uint32_t j = start_[c]; j < start_[c + 1]; ++j) {
          const Point& pt = sorted_[j];
          if (pt.index >= best) break;  // list order within a cell
          if (SpaceDistance(V(pt), p) < radius) {
            best = pt.index;
            break;
          }
        }
      }
    }
  }
  return best == std::numeric_limits<uint32_t>::max() ? -1 : static_cast<int64_t>(best);
}

}  // namespace vorkan
