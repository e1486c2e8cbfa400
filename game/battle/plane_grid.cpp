#include "game/battle/plane_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/battle/distance.hpp"

namespace vorkan {
namespace {

using engine::Vector3;

Vector3 V(const PlaneGrid::Point& p) {
  return {p.x, p.y, p.z};
}

// Regions are cut by true (double) distance against a limit widened to (limit + 1e-3) /
// (1 - 1e-5): float distances carry a relative error well below 1e-6, so a point beyond the
// cut can never compute as equal to or nearer than the limit.

// floor() for the cell arithmetic, inline (the library call is a measurable part of a query).
// Only called with |v| far below 2^62.
int64_t FloorToInt(double v) {
  const auto t = static_cast<int64_t>(v);
  return t - (static_cast<double>(t) > v ? 1 : 0);
}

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
  return FloorToInt(x * inv_cell_) - base_x_;
}
int64_t PlaneGrid::CellZ(double z) const {
  return FloorToInt(z * inv_cell_) - base_z_;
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
  // rounded to the nearest power of two; widened further if the cell count would outgrow the
  // points.
  const double w = std::max(max_x_ - min_x_, 1.0);
  const double h = std::max(max_z_ - min_z_, 1.0);
  double target = std::sqrt(w * h * std::max(occupancy, 0.25f) / static_cast<double>(in_grid));
  target = std::max<double>(target, std::max(min_cell, 1.0f / 64.0f));
  cell_ = std::ldexp(1.0, static_cast<int>(std::lround(std::log2(target))));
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

  // Two phases, so that the hot loop has no data-dependent branches:
  //  A. the smallest squared distance m among the qualifying points of the cells that could
  //     hold a winner (a running minimum; NaN never enters it);
  //  B. the winner: the square root being monotonic, the nearest distance is sqrt(m), and
  //     the lowest index among the visited points whose distance equals it exactly wins
  //     (only points with a squared distance within rounding of m can tie).
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float m = kInf;
  auto scan = [&](const Point* b, const Point* e) {
    float mm = m;
    for (; b != e; ++b) {
      const float d_sq = PlaneDistanceSq(p, V(*b));
      mm = std::min(mm, (b->flags & mask) ? d_sq : kInf);
    }
    m = mm;
  };
  scan(outliers_.data(), outliers_.data() + outliers_.size());
  visited_.clear();

  if (nx_ > 0 && range > 0) {
    const double px = p.x, pz = p.z;
    const double gx = std::max(0.0, std::max(min_x_ - px, px - max_x_));
    const double gz = std::max(0.0, std::max(min_z_ - pz, pz - max_z_));
    const double rect_lb = std::sqrt(gx * gx + gz * gz);
    // Nothing left outside a searched region at least this far from p can still win or tie
    // (see the note at the top).
    auto cut = [&] {
      const float limit = std::min(range, std::sqrt(m));
      return (static_cast<double>(limit) + 1e-3) * (1.0 + 2e-5);  // >= (limit + 1e-3) / (1 - 1e-5)
    };
    if (rect_lb < cut()) {
      const int64_t cx = std::clamp<int64_t>(CellX(px), 0, nx_ - 1);
      const int64_t cz = std::clamp<int64_t>(CellZ(pz), 0, nz_ - 1);
      // Cells of one row are consecutive in sorted_, so a row of a box is one span.
      auto span = [&](int64_t z, int64_t x0, int64_t x1) {
        const uint32_t from = start_[static_cast<size_t>(z * nx_ + x0)];
        const uint32_t to = start_[static_cast<size_t>(z * nx_ + x1 + 1)];
        if (from == to) return;
        visited_.emplace_back(from, to);
        scan(sorted_.data() + from, sorted_.data() + to);
      };
      constexpr double kOpen = std::numeric_limits<double>::infinity();
      // Cells whose column (row) lies wholly beyond the cut on either side are skipped.
      span(cz, cx, cx);  // p's own cell first: it usually sets a tight cut at once
      // Boxes of (2h + 1) x (2h + 1) cells around p's cell, grown one ring at a time until
      // everything outside is beyond the cut or the box holds the whole grid.
      for (int64_t h = 1;; ++h) {
        const double c = cut();
        const int64_t xa = std::max({cx - h, int64_t{0}, CellX(px - c)});
        const int64_t xb = std::min({cx + h, nx_ - 1, CellX(px + c)});
        const int64_t za = std::max({cz - h, int64_t{0}, CellZ(pz - c)});
        const int64_t zb = std::min({cz + h, nz_ - 1, CellZ(pz + c)});
        for (int64_t z = za; z <= zb; ++z) {
          if (z == cz - h || z == cz + h) {
            if (xa <= xb) span(z, xa, xb);  // a whole new row
          } else if (h == 1 && z == cz) {
            if (xa < cx) span(z, xa, cx - 1);
            if (cx < xb) span(z, cx + 1, xb);
          } else {
            if (cx - h == xa) span(z, xa, xa);  // the new column cells of this row
            if (cx + h == xb && xb != xa) span(z, xb, xb);
          }
        }
        // Distance from p to the nearest side of the box that has cells beyond it.
        const double left = cx - h > 0 ? px - static_cast<double>(base_x_ + cx - h) * cell_ : kOpen;
        const double right =
            cx + h < nx_ - 1 ? static_cast<double>(base_x_ + cx + h + 1) * cell_ - px : kOpen;
        const double low = cz - h > 0 ? pz - static_cast<double>(base_z_ + cz - h) * cell_ : kOpen;
        const double high =
            cz + h < nz_ - 1 ? static_cast<double>(base_z_ + cz + h + 1) * cell_ - pz : kOpen;
        const double border = std::min(std::min(left, right), std::min(low, high));
        if (border == kOpen || border >= cut()) break;
      }
    }
  }

  NearestResult r;
  const float best = std::sqrt(m);
  if (!(best < range)) {  // nothing within range (m infinite, or the nearest too far)
    r.any_qualified = m < kInf || AnyQualified(p, mask);
    return r;
  }
  // Phase B. A tie has sqrt(d_sq) == best, so d_sq lies within a few float roundings of m.
  const double m_hi = static_cast<double>(m) * (1.0 + 1e-6);
  uint32_t best_i = std::numeric_limits<uint32_t>::max();
  auto settle = [&](const Point* b, const Point* e) {
    for (; b != e; ++b) {
      if (!(b->flags & mask) || b->index >= best_i) continue;
      const float d_sq = PlaneDistanceSq(p, V(*b));
      if (static_cast<double>(d_sq) <= m_hi && std::sqrt(d_sq) == best) best_i = b->index;
    }
  };
  settle(outliers_.data(), outliers_.data() + outliers_.size());
  for (const auto& [from, to] : visited_) settle(sorted_.data() + from, sorted_.data() + to);
  r.index = best_i;
  r.distance = best;
  r.any_qualified = true;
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
