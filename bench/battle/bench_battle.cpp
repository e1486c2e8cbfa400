// Battle worker passes, plain linear scans against the grid-indexed passes, on the same
// seeded scenarios, one thread. Prints Google Benchmark's lines, then one side-by-side table.
//
// Target search: every unit starts the pass defending with no target (each one searches, the
// costly case), worker 0 of 1, so the pass covers every unit of both teams.
// Projectiles: every projectile starts unmarked and every life full.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/core/log.hpp"
#include "game/battle/projectile_pass.hpp"
#include "game/battle/reference_passes.hpp"
#include "game/battle/scenario.hpp"
#include "game/battle/target_search.hpp"

namespace vorkan {
namespace {

const char* LayoutName(ScenarioLayout l) {
  switch (l) {
    case ScenarioLayout::Uniform:
      return "uniform";
    case ScenarioLayout::Blob:
      return "dense blob";
    case ScenarioLayout::LongRange:
      return "long range";
  }
  return "?";
}

// The seed is fixed, so the plain and indexed runs of one layout and size start from identical
// scenarios. Counts are per team: 500 projectiles here means 1000 in the world.
ScenarioOptions Options(ScenarioLayout layout, int per_team, int projectiles = 0) {
  ScenarioOptions o;
  o.seed = 42;
  o.unitsPerTeam = per_team;
  o.towersPerTeam = 10;
  o.projectilesPerTeam = projectiles;
  o.layout = layout;
  return o;
}

// Clears whatever targets the previous iteration left, so every timed pass starts from the same
// state.
void ResetOrders(BattleWorld& w) {
  for (auto& u : w.units) {
    u->mvt = Mvt::defending;
    u->targetUnit.store(nullptr);
    u->targetBuilding.store(nullptr);
  }
  for (auto& t : w.towers) t->target.store(nullptr);
}

// Pairs units and towers with the scenario by index, with no size check, so s must be the scenario
// that w was built from.
void ResetShots(BattleWorld& w, const Scenario& s) {
  for (size_t i = 0; i < w.units.size(); ++i) w.units[i]->life = s.units[i].life;
  for (size_t i = 0; i < w.towers.size(); ++i) w.towers[i]->life = s.towers[i].life;
  for (auto& p : w.projectiles) p->toDelete = false;
}

// A time of 0 means "not measured yet"; both the reporter and the final table rely on that.
struct Row {
  std::string pass, layout;
  int per_team = 0;
  double plain_ms = 0, indexed_ms = 0;
  std::string note;
};
std::map<std::string, Row> g_rows;  // by row key, filled by the reporter
// Keys in first-seen order, since the map sorts as text and would put "target_search/uniform/1000"
// before "target_search/uniform/250".
std::vector<std::string> g_order;

Row& RowFor(const std::string& key) {
  // The count must come before operator[], which inserts the key and would make every row look
  // already known.
  if (!g_rows.count(key)) g_order.push_back(key);
  return g_rows[key];
}

void BM_TargetSearch(benchmark::State& state, ScenarioLayout layout, bool indexed) {
  const int per_team = static_cast<int>(state.range(0));
  const Scenario s = GenerateScenario(Options(layout, per_team));
  BattleWorld w(s);
  TargetSearchScratch scratch;
  int step = 0;
  for (auto _ : state) {
    // The reset walks all units and towers, so it is kept out of the measured time.
    state.PauseTiming();
    ResetOrders(w);
    state.ResumeTiming();
    if (indexed) {
      TargetSearchPass(w.registry, 0, 1, step, scratch);
    } else {
      TargetSearchPassPlain(w.registry, 0, 1, step);
    }
    benchmark::ClobberMemory();
  }
  // Both teams together: an argument of 250 reports 500 units.
  state.counters["units"] = 2.0 * per_team;
}

void BM_Projectiles(benchmark::State& state, bool indexed) {
  // 2000 units and 500 projectiles per team give the 4000 and 1000 in the name registered in main.
  // The name is plain text, so change both together.
  const Scenario s = GenerateScenario(Options(ScenarioLayout::Uniform, 2000, 500));
  BattleWorld w(s);
  ProjectileScratch scratch;
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetShots(w, s);
    state.ResumeTiming();
    if (indexed) {
      ProjectilePass(w.registry, step, scratch);
    } else {
      ProjectilePassPlain(w.registry, step);
    }
    benchmark::ClobberMemory();
  }
}

// True when both passes take the same decisions on these scenarios (checked once, printed).
bool SameDecisions() {
  bool same = true;
  for (const auto layout :
       {ScenarioLayout::Uniform, ScenarioLayout::Blob, ScenarioLayout::LongRange}) {
    const Scenario s = GenerateScenario(Options(layout, 2000, 500));
    // Two worlds from one scenario: a takes only the plain passes, b only the indexed ones, in the
    // same order, so their captured states can be compared directly.
    BattleWorld a(s), b(s);
    int step = 0;
    TargetSearchPassPlain(a.registry, 0, 1, step);
    TargetSearchScratch ts;
    TargetSearchPass(b.registry, 0, 1, step, ts);
    ProjectilePassPlain(a.registry, step);
    ProjectileScratch ps;
    ProjectilePass(b.registry, step, ps);
    same = same && a.Capture() == b.Capture();
  }
  return same;
}

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Repetitions also produce aggregate runs such as mean and stddev. A stddev is usually far
      // smaller than a real time and would win the minimum below.
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      // Names: "<pass>/<plain|indexed>/<layout>/<units>".
      const std::string name = r.benchmark_name();
      std::vector<std::string> parts;
      size_t from = 0;
      // "target_search/plain/uniform/250/repeats:3" splits into five parts; only the first four
      // are used, so suffixes added by the library do no harm.
      for (size_t at; (at = name.find('/', from)) != std::string::npos; from = at + 1) {
        parts.push_back(name.substr(from, at - from));
      }
      parts.push_back(name.substr(from));
      if (parts.size() < 4) continue;
      // The key leaves out parts[1], so the plain and indexed runs of one case meet in the same
      // row.
      Row& row = RowFor(parts[0] + "/" + parts[2] + "/" + parts[3]);
      row.pass = parts[0];
      row.layout = parts[2];
      row.per_team = std::stoi(parts[3]);
      // The multiplier is the number of time units per second, so 2500 us becomes 2500 * 1e3 / 1e6
      // = 2.5 ms.
      const double ms =
          r.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      // Repetitions keep their best: the least disturbed by whatever else the machine runs.
      double& slot = parts[1] == "plain" ? row.plain_ms : row.indexed_ms;
      // The first sample is taken as it is, because a minimum against the initial 0 would stay 0.
      // Samples 5.2, 4.9, 5.0 leave 4.9.
      slot = slot == 0 ? ms : std::min(slot, ms);
    }
  }
};

}  // namespace
}  // namespace vorkan

int main(int argc, char** argv) {
  using namespace vorkan;
  engine::log::SetStderrEnabled(false);
  const ScenarioLayout layouts[] = {ScenarioLayout::Uniform, ScenarioLayout::Blob,
                                    ScenarioLayout::LongRange};
  for (const auto layout : layouts) {
    std::string l = LayoutName(layout);
    // Keeps spaces out of benchmark names: "dense blob" is registered as "dense_blob" and turned
    // back when the table is printed.
    for (char& c : l) c = c == ' ' ? '_' : c;
    for (const bool indexed : {false, true}) {
      benchmark::RegisterBenchmark(
          ("target_search/" + std::string(indexed ? "indexed/" : "plain/") + l).c_str(),
          BM_TargetSearch, layout, indexed)
          ->Arg(250)
          ->Arg(500)
          ->Arg(1000)
          ->Arg(2000)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.1)
          ->Repetitions(3)
          ->ReportAggregatesOnly(false);
    }
  }
  for (const bool indexed : {false, true}) {
    // There is no Arg here, so the name itself must carry the unit count as its fourth part, which
    // the reporter reads with stoi.
    benchmark::RegisterBenchmark(
        ("projectiles/" + std::string(indexed ? "indexed" : "plain") + "/1000_vs_4000/2000")
            .c_str(),
        BM_Projectiles, indexed)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.1)
        ->Repetitions(3);
  }
  benchmark::Initialize(&argc, argv);
  // Runs once, outside all timing and whatever benchmark filter is given; the result also sets the
  // exit code.
  const bool same = SameDecisions();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf(
      "\nBattle passes, one thread, best of 3 (ms per pass; units per team; 10 towers per team)\n");
  std::printf("%-14s %-13s %6s %11s %11s %9s\n", "pass", "layout", "units", "plain ms",
              "indexed ms", "speedup");
  for (const std::string& key : g_order) {
    const Row& r = g_rows[key];
    std::string layout = r.layout;
    for (char& c : layout) c = c == '_' ? ' ' : c;
    // If a filter left out the indexed run, its time is still 0 and the speedup prints as 0.0x
    // instead of dividing by zero.
    const double speedup = r.indexed_ms > 0 ? r.plain_ms / r.indexed_ms : 0;
    std::printf("%-14s %-13s %6d %11.3f %11.3f %8.1fx\n", r.pass.c_str(), layout.c_str(),
                r.per_team, r.plain_ms, r.indexed_ms, speedup);
  }
  std::printf("decisions identical (target search on every layout, 1000 projectiles): %s\n",
              same ? "yes" : "NO");
  // A mismatch gives a non-zero exit code, so a calling script can notice it without reading the
  // table.
  return same ? 0 : 1;
}
