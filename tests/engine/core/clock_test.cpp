// ScaledClock: the wall time of another clock run faster from the moment it is made; real time
// (time-outs, rate limits) stays the other clock's.
#include <gtest/gtest.h>

#include "engine/core/clock.hpp"

namespace vorkan::engine {
namespace {

TEST(ScaledClock, WallTimeRunsRateTimesAsFastFromItsStartRealTimeStays) {
  struct Case {
    double rate;
    double advanced;  // seconds of the base clock
    int64_t expected_ticks;
  };
  const Case cases[] = {
      {1.0, 3.0, 3 * kTicksPerSecond},
      {60.0, 2.0, 120 * kTicksPerSecond},
      {2.5, 0.5, kTicksPerSecond + kTicksPerSecond / 4},
      {100.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    ManualClock base;
    base.Advance(7.0);  // time before the scaled clock is made is not scaled
    const int64_t start = base.UtcTicks();
    ScaledClock scaled(base, c.rate);
    EXPECT_EQ(scaled.UtcTicks(), start) << c.rate;
    base.Advance(c.advanced);
    EXPECT_EQ(scaled.UtcTicks() - start, c.expected_ticks) << c.rate;
    EXPECT_DOUBLE_EQ(scaled.RealtimeSeconds(), base.RealtimeSeconds()) << c.rate;
  }
}

}  // namespace
}  // namespace vorkan::engine
