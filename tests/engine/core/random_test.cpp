/*
 * Checks the shared generator: integer ranges leave out the upper bound, float ranges may reach
 * it, and the same seed repeats the same draw.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/core/random.hpp"

namespace vorkan::engine {
namespace {

TEST(RandomShared, RangesAndSeeding) {
  Random::InitState(7);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int v = Random::Range(-2, 3);
    ASSERT_GE(v, -2);
    ASSERT_LT(v, 3);
    seen.insert(v);
    const float f = Random::Range(1.0f, 2.0f);
    ASSERT_GE(f, 1.0f);
    ASSERT_LE(f, 2.0f);
  }
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(Random::Range(4, 4), 4);
  // An empty or reversed range yields its first argument.
  EXPECT_EQ(Random::Range(4, 1), 4);

  Random::InitState(42);
  const int a = Random::Range(0, 1000000);
  Random::InitState(42);
  EXPECT_EQ(Random::Range(0, 1000000), a);
}

}  // namespace
}  // namespace vorkan::engine
