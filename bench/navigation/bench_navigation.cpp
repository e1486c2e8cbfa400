// Path search and unit pass speed. First a side-by-side table (fast search against the plain
// reference, same 1000 seeded queries per map, answers compared), then the Google Benchmark
// cases for the same work. Bounded: well under two minutes on one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/log.hpp"
#include "game/navigation/pathfinding.hpp"
#include "game/navigation/reference_search.hpp"

namespace vorkan {
namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<Grid> MakeGrid(int cells) {
  auto g = std::make_shared<Grid>();
  g->gridWorldSize = {cells * 10, cells * 10};
  g->nodeRadius = 5;
  g->ComputeSizes();
  g->RefreshBuilding();
  return g;
}

void Block(Grid& g, int x, int y) {
  if (x < 0 || y < 0 || x >= g.gridSizeX || y >= g.gridSizeY) return;
  g.NodeAt(x, y).building = true;
  g.NodeAt(x, y).walkable = false;
}

void RandomBlocks(Grid& g, uint32_t seed, double density) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  for (int x = 0; x < g.gridSizeX; ++x)
    for (int y = 0; y < g.gridSizeY; ++y)
      if (u(rng) < density) Block(g, x, y);
}

// Buildings of 2-6 cells a side grouped around a few centres, as a base is laid out.
void BaseClusters(Grid& g, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> centre(30, g.gridSizeX - 30), spread(-25, 25), side(2, 6);
  for (int c = 0; c < 6; ++c) {
    const int cx = centre(rng), cy = centre(rng);
    for (int b = 0; b < 25; ++b) {
      const int x0 = cx + spread(rng), y0 = cy + spread(rng), w = side(rng), h = side(rng);
      for (int x = x0; x < x0 + w; ++x)
        for (int y = y0; y < y0 + h; ++y) Block(g, x, y);
    }
  }
}

// A perfect maze of corridors two cells wide with walls one cell thick (depth-first carving).
void CorridorMaze(Grid& g, uint32_t seed) {
  const int rooms = g.gridSizeX / 3;
  for (int x = 0; x < g.gridSizeX; ++x)
    for (int y = 0; y < g.gridSizeY; ++y)
      if (x % 3 == 2 || y % 3 == 2) Block(g, x, y);
  auto open = [&](int x, int y) {
    g.NodeAt(x, y).building = false;
    g.NodeAt(x, y).walkable = true;
  };
  std::mt19937 rng(seed);
  std::vector<char> seen(static_cast<size_t>(rooms * rooms), 0);
  std::vector<std::pair<int, int>> stack{{0, 0}};
  seen[0] = 1;
  while (!stack.empty()) {
    auto [rx, ry] = stack.back();
    std::pair<int, int> next[4];
    int n = 0;
    const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (auto& dd : d) {
      const int nx = rx + dd[0], ny = ry + dd[1];
      if (nx >= 0 && ny >= 0 && nx < rooms && ny < rooms &&
          !seen[static_cast<size_t>(nx * rooms + ny)])
        next[n++] = {nx, ny};
    }
    if (n == 0) {
      stack.pop_back();
      continue;
    }
    auto [nx, ny] = next[rng() % static_cast<unsigned>(n)];
    seen[static_cast<size_t>(nx * rooms + ny)] = 1;
    // Knock down the wall between the two rooms (two cells of it).
    if (nx != rx) {
      const int wx = std::max(rx, nx) * 3 - 1;
      open(wx, ry * 3);
      open(wx, ry * 3 + 1);
    } else {
      const int wy = std::max(ry, ny) * 3 - 1;
      open(rx * 3, wy);
      open(rx * 3 + 1, wy);
    }
    stack.push_back({nx, ny});
  }
}

struct Query {
  Vector3 start, end;
};

// Seeded queries: a start anywhere, a goal up to 60 cells away, points off the cell centres.
std::vector<Query> Queries(const Grid& g, uint32_t seed) {
  std::mt19937 rng(seed);
  const float half = static_cast<float>(g.gridWorldSize.x) / 2;
  std::uniform_real_distribution<float> any(-half, half), offset(-600, 600);
  std::vector<Query> q(1000);
  for (Query& x : q) {
    x.start = {any(rng), 0, any(rng)};
    x.end = {std::clamp(x.start.x + offset(rng), -half, half), 0,
             std::clamp(x.start.z + offset(rng), -half, half)};
  }
  return q;
}

struct MapCase {
  std::string name;
  std::shared_ptr<Grid> grid;
  std::vector<Query> queries;
};

std::vector<MapCase>& Maps() {
  static std::vector<MapCase> maps = [] {
    std::vector<MapCase> m;
    auto add = [&](std::string name, int cells, const std::function<void(Grid&)>& fill) {
      auto g = MakeGrid(cells);
      fill(*g);
      m.push_back({std::move(name), g, Queries(*g, 1234)});
    };
    add("200x200 empty", 200, [](Grid&) {});
    add("200x200 15% blocks", 200, [](Grid& g) { RandomBlocks(g, 1, 0.15); });
    add("200x200 base clusters", 200, [](Grid& g) { BaseClusters(g, 2); });
    add("201x201 corridor maze", 201, [](Grid& g) { CorridorMaze(g, 3); });
    add("500x500 15% blocks", 500, [](Grid& g) { RandomBlocks(g, 4, 0.15); });
    return m;
  }();
  return maps;
}

struct Stats {
  double meanUs = 0, p99Us = 0, expansionsPerSecond = 0;
};

Stats Summarise(std::vector<double> us, long long expansions) {
  Stats s;
  const double total = std::accumulate(us.begin(), us.end(), 0.0);
  s.meanUs = total / static_cast<double>(us.size());
  std::sort(us.begin(), us.end());
  s.p99Us = us[static_cast<size_t>(static_cast<double>(us.size() - 1) * 0.99)];
  s.expansionsPerSecond = static_cast<double>(expansions) / (total * 1e-6);
  return s;
}

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

void PrintTable() {
  std::printf(
      "\nPath search, 1000 seeded queries per map (goal up to 60 cells away), fast vs plain "
      "reference;\nmean and p99 us per search, million expansions per second, best of 3 passes\n");
  std::printf("%-22s %6s %7s | %9s %9s %8s | %9s %9s %8s | %7s %9s\n", "map", "found", "exp/q",
              "fast us", "p99 us", "Mexp/s", "ref us", "p99 us", "Mexp/s", "speedup", "identical");
  for (MapCase& m : Maps()) {
    auto pf = std::make_shared<Pathfinding>();
    pf->grid = m.grid;
    // Answers: every query, both searches, compared.
    int found = 0, identical = 0;
    for (const Query& q : m.queries) {
      const PathPoints fast = pf->FindPath(q.start, q.end);
      const int fastExpanded = pf->lastExpanded;
      const ReferenceAnswer ref = ReferenceFindPath(*m.grid, q.start, q.end);
      found += fast.empty() ? 0 : 1;
      identical += (fast == ref.points && fastExpanded == ref.expanded) ? 1 : 0;
    }
    // Times: each search over all queries in its own pass, best of three passes (the machine
    // is shared; the best pass is the least disturbed one).
    auto timed = [&](const std::function<int(const Query&)>& search) {
      Stats best;
      best.meanUs = 1e300;
      for (int rep = 0; rep < 3; ++rep) {
        std::vector<double> us;
        us.reserve(m.queries.size());
        long long expansions = 0;
        for (const Query& q : m.queries) {
          auto t0 = Clock::now();
          expansions += search(q);
          us.push_back(Micros(t0, Clock::now()));
        }
        const Stats s = Summarise(us, expansions);
        if (s.meanUs < best.meanUs) best = s;
      }
      return best;
    };
    long long expPerQuery = 0;
    const Stats f = timed([&](const Query& q) {
      benchmark::DoNotOptimize(pf->FindPath(q.start, q.end));
      expPerQuery += pf->lastExpanded;
      return pf->lastExpanded;
    });
    const Stats r = timed([&](const Query& q) {
      const ReferenceAnswer a = ReferenceFindPath(*m.grid, q.start, q.end);
      benchmark::DoNotOptimize(a.points.data());
      return a.expanded;
    });
    std::printf("%-22s %6d %7lld | %9.1f %9.1f %8.2f | %9.1f %9.1f %8.2f | %6.1fx %5d/%zu\n",
                m.name.c_str(), found, expPerQuery / 3 / static_cast<long long>(m.queries.size()),
                f.meanUs, f.p99Us, f.expansionsPerSecond / 1e6, r.meanUs, r.p99Us,
                r.expansionsPerSecond / 1e6, r.meanUs / f.meanUs, identical, m.queries.size());
  }
}

std::shared_ptr<Grid> UnitPassGrid(std::vector<std::shared_ptr<AllObjects>>* records) {
  auto g = MakeGrid(200);
  RandomBlocks(*g, 9, 0.05);
  Grid::listOjects.Clear();
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> p(-1000, 999);
  for (int i = 0; i < 2000; ++i) {
    records->push_back(std::make_shared<AllObjects>(Vector3{p(rng), 0, p(rng)}, 1));
    Grid::listOjects.Add(records->back());
  }
  return g;
}

void PrintUnitPass() {
  std::vector<std::shared_ptr<AllObjects>> records;
  auto g = UnitPassGrid(&records);
  std::mt19937 rng(10);
  std::uniform_real_distribution<float> step(-3, 3);
  std::vector<double> us;
  for (int pass = 0; pass < 3000; ++pass) {
    for (size_t i = 0; i < records.size(); i += 7) {  // some units move between passes
      const Vector3 p = records[i]->pos;
      records[i]->pos = Vector3{std::clamp(p.x + step(rng), -1000.f, 999.f), 0,
                                std::clamp(p.z + step(rng), -1000.f, 999.f)};
    }
    auto t0 = Clock::now();
    g->RefreshGrid2();
    us.push_back(Micros(t0, Clock::now()));
  }
  const Stats s = Summarise(us, 0);
  std::printf(
      "\nRefreshGrid2, 200x200 cells, 2000 records, 3000 passes: mean %.1f us, p99 %.1f us\n\n",
      s.meanUs, s.p99Us);
  Grid::listOjects.Clear();
}

void BM_FastSearch(benchmark::State& state) {
  MapCase& m = Maps()[static_cast<size_t>(state.range(0))];
  auto pf = std::make_shared<Pathfinding>();
  pf->grid = m.grid;
  size_t i = 0;
  long long expansions = 0;
  for (auto _ : state) {
    const Query& q = m.queries[i++ % m.queries.size()];
    benchmark::DoNotOptimize(pf->FindPath(q.start, q.end));
    expansions += pf->lastExpanded;
  }
  state.SetLabel(m.name);
  state.counters["exp/s"] =
      benchmark::Counter(static_cast<double>(expansions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FastSearch)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_ReferenceSearch(benchmark::State& state) {
  MapCase& m = Maps()[static_cast<size_t>(state.range(0))];
  size_t i = 0;
  long long expansions = 0;
  for (auto _ : state) {
    const Query& q = m.queries[i++ % m.queries.size()];
    const ReferenceAnswer a = ReferenceFindPath(*m.grid, q.start, q.end);
    benchmark::DoNotOptimize(a.points.data());
    expansions += a.expanded;
  }
  state.SetLabel(m.name);
  state.counters["exp/s"] =
      benchmark::Counter(static_cast<double>(expansions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceSearch)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_RefreshGrid2(benchmark::State& state) {
  std::vector<std::shared_ptr<AllObjects>> records;
  auto g = UnitPassGrid(&records);
  for (auto _ : state) g->RefreshGrid2();
  Grid::listOjects.Clear();
}
BENCHMARK(BM_RefreshGrid2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorkan

int main(int argc, char** argv) {
  vorkan::engine::log::SetStderrEnabled(false);
  vorkan::PrintTable();
  vorkan::PrintUnitPass();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
