// PlaneGrid against brute force, query by query: points on cell edges and a hair either side,
// rings of points at one rounded distance (exact ties and near-ties), queries inside, on the
// edges of and outside the grid, non-finite and far-away points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "game/battle/distance.hpp"
#include "game/battle/plane_grid.hpp"

namespace vorkan {
namespace {

using engine::Vector3;

// The answer expected of the grid. `any` is kept apart from `index`: a point that passes the mask
// but lies out of range gives any = true with index = -1.
struct Brute {
  int64_t index = -1;
  float distance = 0;
  bool any = false;
};

// The linear scan in list order, as the plain pass does it.
Brute NearestByScan(const std::vector<Vector3>& pts, const std::vector<uint32_t>& flags, Vector3 p,
                    float range, uint32_t mask) {
  float best = kNoCandidateDistance;
  int64_t bi = -1;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (!(flags[i] & mask)) continue;
    const float d = PlaneDistance(p, pts[i]);
    // Strictly less, so of several points at one distance the lowest index wins, and a NaN or
    // infinite distance is never taken.
    if (d < best) {
      best = d;
      bi = static_cast<int64_t>(i);
    }
  }
  Brute b;
  b.any = bi >= 0;
  // The range is exclusive and applied only after the scan: a nearest point at 4 with range 4
  // gives no index, and range 0 never gives one.
  if (bi >= 0 && best < range) {
    b.index = bi;
    b.distance = best;
  }
  return b;
}

// Returns the lowest index within the radius, not the closest point; a point at exactly the radius
// is no hit.
int64_t FirstHitByScan(const std::vector<Vector3>& pts, Vector3 p, float radius) {
  for (size_t i = 0; i < pts.size(); ++i) {
    if (SpaceDistance(pts[i], p) < radius) return static_cast<int64_t>(i);
  }
  return -1;
}

// Moves v to the neighbouring float up or down, or leaves it when dir is 0.
float Hair(float v, int dir) {
  return dir == 0 ? v : std::nextafter(v, dir > 0 ? 1e30f : -1e30f);
}

TEST(BattleGrid, NearestAndFirstHitMatchTheLinearScan) {
  // The fixed seed repeats the same draws on each run, so a reported round and query can be found
  // again.
  std::mt19937 rng(12345);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const float edges[] = {8, 16, 32, 64, 128};
  const float ranges[] = {0, 4, 20, 40, 63.5f, 64, 70, 150, 300, 1e6f};
  int checked = 0;
  for (int round = 0; round < 300; ++round) {
    const float half = round % 3 == 0 ? 60.0f : 1000.0f;
    std::vector<Vector3> pts;
    std::vector<Vector3> centres;
    const int n = pick(300);
    auto random_point = [&] {
      // Rounding to quarters makes equal coordinates and exact distances common.
      Vector3 v{std::round(uni(-half, half) * 4) / 4, uni(0, 3),
                std::round(uni(-half, half) * 4) / 4};
      // Divisor and multiplier are drawn separately, so the result is a multiple of some edge but
      // may be far from the start: 50 rounded by 16 gives 3, and 3 times 64 is 192.
      if (pick(4) == 0) v.x = Hair(std::round(v.x / edges[pick(5)]) * edges[pick(5)], pick(3) - 1);
      if (pick(4) == 0) v.z = Hair(std::round(v.z / edges[pick(5)]) * edges[pick(5)], pick(3) - 1);
      return v;
    };
    for (int i = 0; i < n; ++i) pts.push_back(random_point());
    // Rings: points at one distance from a centre, rounded to floats, so that many share the
    // rounded distance while their squares differ.
    for (int r = 0; r < 3; ++r) {
      const Vector3 c = random_point();
      centres.push_back(c);
      const float radius = pick(2) ? ranges[pick(9)] : uni(1, 100);
      for (int k = 0; k < 12; ++k) {
        const float a = uni(0, 6.2831853f);
        pts.push_back({c.x + radius * std::cos(a), uni(0, 3), c.z + radius * std::sin(a)});
      }
      // Axis-aligned twins at exactly the radius: exact ties.
      const float inside = std::nextafter(radius, 0.0f);
      pts.push_back({c.x + radius, 0, c.z});
      pts.push_back({c.x - radius, 0, c.z});
      pts.push_back({c.x, 0, c.z - radius});
      pts.push_back({c.x, 0, c.z + radius});
      pts.push_back({c.x - inside, 0, c.z + 0.25f});
      pts.push_back({c.x + 0.25f, 0, c.z + inside});
      pts.push_back({c.x + 4, c.y, c.z});  // exactly the hit radius
    }
    if (pick(5) == 0) pts.push_back({std::numeric_limits<float>::quiet_NaN(), 0, 0});
    if (pick(5) == 0) pts.push_back({2e5f, 0, -3e5f});
    if (pick(5) == 0) pts.push_back({0, 0, std::numeric_limits<float>::infinity()});
    // Shuffle, so list order and position are unrelated.
    std::shuffle(pts.begin(), pts.end(), rng);
    std::vector<uint32_t> flags(pts.size());
    // Every point carries kAny and exactly one of kAir and kGround, about a quarter of them kAir,
    // so masks can rule out the closest point.
    for (auto& f : flags)
      f = PlaneGrid::kAny | (pick(4) == 0 ? PlaneGrid::kAir : PlaneGrid::kGround);

    PlaneGrid g;
    // The two build parameters vary by round, yet the answers must not depend on them: odd rounds
    // use 2 and 1, even ones 0.5 with 8 or 1.
    g.Build(pts, flags, round % 2 ? 2.0f : 0.5f, round % 4 == 0 ? 8.0f : 1.0f);
    for (int q = 0; q < 60; ++q) {
      Vector3 p;
      switch (pick(5)) {
        case 0:
          p = centres[static_cast<size_t>(pick(3))];
          break;
        case 1:
          p = pts.empty() ? random_point()
                          : pts[static_cast<size_t>(pick(static_cast<int>(pts.size())))];
          break;
        case 2:
          p = {uni(-3 * half, 3 * half), 0, uni(-3 * half, 3 * half)};
          break;  // also outside
        case 3:
          // Multiples from -4 to 4 of an edge, such as -48 for 16, exactly on it or one float to
          // either side.
          p = {Hair(edges[pick(5)] * static_cast<float>(pick(9) - 4), pick(3) - 1), 0,
               Hair(edges[pick(5)] * static_cast<float>(pick(9) - 4), pick(3) - 1)};
          break;
        default:
          p = random_point();
          break;
      }
      // The last query of each round has a NaN position: no distance compares as smaller, so both
      // sides must find nothing.
      if (q == 59) p = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
      const float range = ranges[pick(10)];
      const uint32_t mask = std::array<uint32_t, 4>{
          PlaneGrid::kAny, PlaneGrid::kAir, PlaneGrid::kGround,
          PlaneGrid::kAir | PlaneGrid::kGround}[static_cast<size_t>(pick(4))];
      const Brute want = NearestByScan(pts, flags, p, range, mask);
      const auto got = g.Nearest(p, range, mask);
      ASSERT_EQ(got.index, want.index) << "round " << round << " query " << q << " range " << range;
      ASSERT_EQ(got.any_qualified, want.any) << "round " << round << " query " << q;
      if (want.index >= 0) {
        // Compared without tolerance: the grid must return the very float the scan computes.
        ASSERT_EQ(got.distance, want.distance);
      }
      // FirstHit takes neither mask nor range, so it is checked against all points, whatever was
      // drawn above.
      ASSERT_EQ(g.FirstHit(p, kHitDistance), FirstHitByScan(pts, p, kHitDistance))
          << "round " << round << " query " << q;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 300 * 60);
}

// With no points, even a range of 100 and the widest mask give index -1, and any_qualified stays
// false because nothing passed the mask.
TEST(BattleGrid, EmptyGridFindsNothing) {
  PlaneGrid g;
  g.Build({}, {}, 2, 8);
  const auto r = g.Nearest({0, 0, 0}, 100, PlaneGrid::kAny);
  EXPECT_EQ(r.index, -1);
  EXPECT_FALSE(r.any_qualified);
  EXPECT_EQ(g.FirstHit({0, 0, 0}, 4), -1);
}

}  // namespace
}  // namespace vorkan
