// vorkan-sim with the real worker threads: a 200 v 200 battle ends with a winner (run under
// ThreadSanitizer by CI's concurrency label).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "tools/sim/battle_sim.hpp"

namespace vorkan {
namespace {

std::string Block(int models_from, int n, int z0, int dz) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const int model = models_from + i % 3;  // a mix of three models
    s += fmt::format("{};{};{}*", model, (i % 20) * 8 - 80, z0 + dz * (i / 20) * 8);
  }
  return s;
}

TEST(SimThreads, TwoHundredAgainstTwoHundredEndsWithAWinner) {
  SimOptions o;
  o.blue = Block(0, 200, -60, -1);
  o.red = Block(2, 200, 160, 1);
  o.seed = 5;
  o.threads = true;
  o.headless = true;  // the same battle with a fraction of the objects (quicker under TSan)
  o.workers = 3;
  o.maxSeconds = 900;
  BattleSim sim(o);
  const SimResult r = sim.Run();
  EXPECT_NE(r.winner, "none") << FormatText(r);
  EXPECT_GT(r.shotsFired, 0);
}

}  // namespace
}  // namespace vorkan
