// vorkan-sim benchmarks.
//   Sim1000v1000Threads: the live game's shape (real worker threads); main-thread frame time
//     of each frame, reported as p50 and p99 in milliseconds (goal: p50 <= 4 ms).
//   Sim200v200Inline: the deterministic simulator; simulated seconds per wall-clock second
//     (goal: >= 20).
//   SimInlineScaling/N/S: N v N on the deterministic simulator for S simulated seconds;
//     wall milliseconds per simulated second (goal: 2000 v 2000 at most 2.2x 1000 v 1000) and
//     the main-thread frame p50 and p99.
// Every frame figure also comes as the main thread's own CPU time (the *_cpu_* counters): on a
// shared machine a descheduled thread inflates wall time but not its CPU time. The *_settled_*
// counters leave out the first two seconds, while 2000 bodies come to rest on the ground (the
// physics solves every ground contact then, and those frames make the whole run's p99).
// VORKAN_BENCH_FRAMES=FILE writes each frame's index, wall and CPU milliseconds to FILE.
//   Sim200v200TowersInline: the same armies, headless, for 90 simulated seconds, without a
//     base (arg 0) and against a red base of 30 towers (arg 1); simulated seconds per wall
//     second; goal: the towers cost at most a fifth of the speed (arg 1 >= 0.8 x arg 0).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/battle/game_controler_registry.hpp"
#include "tools/sim/battle_sim.hpp"

namespace vorkan {
namespace {

using Clock = std::chrono::steady_clock;

// `n` units in rows of 40, 8 apart, models cycling over `models` from `first`.
std::string Army(int n, int first, int models, int z0, int dz) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const int model = first + i % models;
    s += fmt::format("{};{};{}*", model, (i % 40) * 8 - 160, z0 + dz * (i / 40) * 8);
  }
  return s;
}

// CPU time of the calling thread, in milliseconds.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// Frame times from frame `first` on (frames before the window are dropped by the caller).
struct FrameTimes {
  std::vector<int> index;
  std::vector<double> wall, cpu;
  void Add(int frame, double w, double c) {
    index.push_back(frame);
    wall.push_back(w);
    cpu.push_back(c);
  }
  // The counters; the settled ones from frame `settled` on.
  void Report(benchmark::State& state, int settled) const {
    std::vector<double> sw, sc;
    for (size_t i = 0; i < index.size(); ++i) {
      if (index[i] < settled) continue;
      sw.push_back(wall[i]);
      sc.push_back(cpu[i]);
    }
    state.counters["frame_p50_ms"] = Percentile(wall, 0.50);
    state.counters["frame_p99_ms"] = Percentile(wall, 0.99);
    state.counters["frame_cpu_p50_ms"] = Percentile(cpu, 0.50);
    state.counters["frame_cpu_p99_ms"] = Percentile(cpu, 0.99);
    state.counters["frame_settled_p99_ms"] = Percentile(sw, 0.99);
    state.counters["frame_cpu_settled_p99_ms"] = Percentile(sc, 0.99);
    if (const char* path = std::getenv("VORKAN_BENCH_FRAMES")) {
      if (FILE* f = std::fopen(path, "w")) {
        for (size_t i = 0; i < index.size(); ++i) {
          std::fprintf(f, "%d %.3f %.3f\n", index[i], wall[i], cpu[i]);
        }
        std::fclose(f);
      }
    }
  }
};

constexpr int kSettledFrame = 120;  // two seconds in

void Sim1000v1000Threads(benchmark::State& state) {
  for (auto _ : state) {
    SimOptions o;
    o.blue = Army(1000, 0, 8, -40, -1);
    o.red = Army(1000, 0, 8, 80, 1);
    o.seed = 1;
    o.threads = true;
    o.realtime = true;  // frames paced as the game paces them; the sleep is not measured
    o.workers = 3;
    o.headless = state.range(0) != 0;
    BattleSim sim(o);
    FrameTimes times;
    const int frames = 60 * 20;  // 20 s of battle: approach and melee
    for (int f = 0; f < frames && !sim.Decided(); ++f) {
      const double c0 = ThreadCpuMs();
      sim.Step();     // paced by a sleep before the frame's work: not on the CPU
      if (f >= 10) {  // the first frames start 2000 units
        times.Add(f, sim.lastFrameMs(), ThreadCpuMs() - c0);
      }
    }
    times.Report(state, kSettledFrame);
    state.counters["frames"] = static_cast<double>(times.wall.size());
    state.counters["units_left"] = static_cast<double>(GameControlerRegistry::listTeam1.Count() +
                                                       GameControlerRegistry::listTeam2.Count());
  }
}
// Arg 0: whole unit shapes, life bars and minimap icons; 1: headless templates.
BENCHMARK(Sim1000v1000Threads)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void Sim200v200Inline(benchmark::State& state) {
  for (auto _ : state) {
    SimOptions o;
    o.blue = Army(200, 0, 8, -40, -1);
    o.red = Army(200, 0, 8, 80, 1);
    o.seed = 1;
    o.maxSeconds = 300;
    o.headless = state.range(0) != 0;
    const auto t0 = Clock::now();
    BattleSim sim(o);
    const SimResult r = sim.Run();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["simulated_s"] = r.battleSeconds;
    state.counters["wall_s"] = wall;
    state.counters["speedup"] = r.battleSeconds / wall;
    state.counters["shots"] = static_cast<double>(r.shotsFired);
  }
}
BENCHMARK(Sim200v200Inline)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void SimInlineScaling(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double seconds = static_cast<double>(state.range(1));
  for (auto _ : state) {
    SimOptions o;
    o.blue = Army(n, 0, 8, -40, -1);
    o.red = Army(n, 0, 8, 80, 1);
    o.seed = 1;
    o.headless = true;
    BattleSim sim(o);
    FrameTimes times;
    double total = 0, total_cpu = 0;
    for (int f = 0; sim.time() < seconds && !sim.Decided(); ++f) {
      const double c0 = ThreadCpuMs();
      sim.Step();
      const double cpu = ThreadCpuMs() - c0;
      total_cpu += cpu;
      total += sim.lastFrameMs();
      times.Add(f, sim.lastFrameMs(), cpu);
    }
    state.counters["ms_per_sim_s"] = total / sim.time();
    state.counters["cpu_ms_per_sim_s"] = total_cpu / sim.time();
    times.Report(state, kSettledFrame);
    state.counters["simulated_s"] = sim.time();
  }
}
// Armies of 1000 and 2000 a side over the same span: approach and first melee.
BENCHMARK(SimInlineScaling)
    ->Args({1000, 15})
    ->Args({2000, 15})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// 30 towers, turrets and cannons in turn, in two columns of 15 along both flanks of the blue
// army, within range of its outer units: they fire from the first seconds. (Towers standing
// between the armies make a different battle, whose cost is the paths and contacts round the
// obstacles, whatever the towers do: 30 inert generators in their place cost more.)
std::string TowerBase() {
  std::string s;
  for (int i = 0; i < 30; ++i) {
    s += fmt::format("{};{};{}*", 6 + i % 2, i < 15 ? -205 : 200, (i % 15) * 12 - 100);
  }
  return s;
}

void Sim200v200TowersInline(benchmark::State& state) {
  for (auto _ : state) {
    SimOptions o;
    o.blue = Army(200, 0, 8, -40, -1);
    o.red = Army(200, 0, 8, 80, 1);
    if (state.range(0) != 0) o.redBase = TowerBase();
    o.seed = 1;
    o.maxSeconds = 90;
    o.headless = true;
    BattleSim sim(o);
    // Fixed simulated time, so both runs measure the same span whoever wins.
    const auto t0 = Clock::now();
    while (sim.time() < o.maxSeconds) sim.Step();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const SimResult r = sim.Result();
    state.counters["simulated_s"] = sim.time();
    state.counters["wall_s"] = wall;
    state.counters["speedup"] = sim.time() / wall;
    state.counters["shots"] = static_cast<double>(r.shotsFired);
    state.counters["tower_volleys"] = static_cast<double>(r.towerVolleys);
    state.counters["towers_destroyed"] = r.towersDestroyed;
  }
}
BENCHMARK(Sim200v200TowersInline)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace vorkan

BENCHMARK_MAIN();
