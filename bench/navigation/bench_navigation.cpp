// Path search and unit pass speed. First a side-by-side table (fast search against the plain
// reference, the same 1000 seeded queries per map and goal set, answers compared, goals found
// against goals reachable), then the Google Benchmark cases for the same work.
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
std::vector<Query> NearQueries(const Grid& g, uint32_t seed) {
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

// The walkable regions of a grid: the search steps to all eight neighbours without a corner
// test, so a goal is reachable exactly when its cell is in the start's 8-connected region.
struct Regions {
  std::vector<int> label;               // per cell (x * sizeY + y); -1 when not walkable
  std::vector<std::vector<int>> cells;  // the cells of each region
};

Regions Label(Grid& g) {
  Regions r;
  const int sx = g.gridSizeX, sy = g.gridSizeY;
  r.label.assign(static_cast<size_t>(sx * sy), -1);
  std::vector<int> stack;
  for (int i = 0; i < sx * sy; ++i) {
    if (r.label[static_cast<size_t>(i)] >= 0 || !g.NodeAt(i / sy, i % sy).walkable) continue;
    const int id = static_cast<int>(r.cells.size());
    r.cells.emplace_back();
    r.label[static_cast<size_t>(i)] = id;
    stack.push_back(i);
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      r.cells.back().push_back(c);
      for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
          const int x = c / sy + dx, y = c % sy + dy;
          if (x < 0 || y < 0 || x >= sx || y >= sy) continue;
          const int n = x * sy + y;
          if (r.label[static_cast<size_t>(n)] >= 0 || !g.NodeAt(x, y).walkable) continue;
          r.label[static_cast<size_t>(n)] = id;
          stack.push_back(n);
        }
      }
    }
  }
  return r;
}

// The start and goal cells a search uses (a blocked start moved along the spiral, a blocked goal
// along the spiral or else to the nearest walkable cell, as the search does).
std::pair<Node*, Node*> SearchCells(Grid& g, Pathfinding& pf, const Query& q) {
  Node* s = &g.NodeFromWorldPoint(q.start);
  Node* t = &g.NodeFromWorldPoint(q.end);
  if (s->building) s = pf.Relocate(q.start, s);
  Node* const goal = t;
  if (!t->walkable) t = pf.Relocate(q.end, t);
  if (!t->walkable) t = pf.NearestWalkable(goal);
  return {s, t};
}

bool Reachable(Grid& g, Pathfinding& pf, const Regions& r, const Query& q) {
  auto [s, t] = SearchCells(g, pf, q);
  auto label = [&](const Node* n) {
    return r.label[static_cast<size_t>(n->gridX * g.gridSizeY + n->gridY)];
  };
  return !s->building && t->walkable && label(s) >= 0 && label(s) == label(t);
}

// Seeded queries with the goal anywhere in the start's region: a start anywhere (off the cell
// centres), drawn again until its cell is free; the goal a cell centre of its region.
std::vector<Query> AnywhereQueries(Grid& g, Pathfinding& pf, const Regions& r, uint32_t seed) {
  std::mt19937 rng(seed);
  const float half = static_cast<float>(g.gridWorldSize.x) / 2;
  std::uniform_real_distribution<float> any(-half, half);
  std::vector<Query> q;
  while (q.size() < 1000) {
    const Vector3 start{any(rng), 0, any(rng)};
    const Node* s = SearchCells(g, pf, {start, start}).first;
    if (!s->walkable) continue;
    const auto& region = r.cells[static_cast<size_t>(
        r.label[static_cast<size_t>(s->gridX * g.gridSizeY + s->gridY)])];
    const int goal = region[rng() % region.size()];
    q.push_back({start, g.NodeAt(goal / g.gridSizeY, goal % g.gridSizeY).worldPosition});
  }
  return q;
}

struct MapCase {
  std::string name;
  std::shared_ptr<Grid> grid;
  std::vector<Query> sets[2];  // goals within 60 cells, goals anywhere in the start's region
};
const char* const kSetNames[2] = {"near", "anywhere"};

std::vector<MapCase>& Maps() {
  static std::vector<MapCase> maps = [] {
    std::vector<MapCase> m;
    auto add = [&](std::string name, int cells, const std::function<void(Grid&)>& fill) {
      auto g = MakeGrid(cells);
      fill(*g);
      Pathfinding pf;
      pf.grid = g;
      const Regions r = Label(*g);
      m.push_back({std::move(name), g, {NearQueries(*g, 1234), AnywhereQueries(*g, pf, r, 4321)}});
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
  double meanUs = 0, p50Us = 0, p99Us = 0, expansionsPerSecond = 0;
};

Stats Summarise(std::vector<double> us, long long expansions) {
  Stats s;
  const double total = std::accumulate(us.begin(), us.end(), 0.0);
  s.meanUs = total / static_cast<double>(us.size());
  std::sort(us.begin(), us.end());
  s.p50Us = us[static_cast<size_t>(static_cast<double>(us.size() - 1) * 0.5)];
  s.p99Us = us[static_cast<size_t>(static_cast<double>(us.size() - 1) * 0.99)];
  s.expansionsPerSecond = static_cast<double>(expansions) / (total * 1e-6);
  return s;
}

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// Each search over all queries in its own pass, best of `passes` (the machine is shared; the
// best pass is the least disturbed one).
Stats Timed(const std::vector<Query>& queries, int passes,
            const std::function<int(const Query&)>& search) {
  Stats best;
  best.meanUs = 1e300;
  for (int rep = 0; rep < passes; ++rep) {
    std::vector<double> us;
    us.reserve(queries.size());
    long long expansions = 0;
    for (const Query& q : queries) {
      auto t0 = Clock::now();
      expansions += search(q);
      us.push_back(Micros(t0, Clock::now()));
    }
    const Stats s = Summarise(us, expansions);
    if (s.meanUs < best.meanUs) best = s;
  }
  return best;
}

void PrintTable() {
  std::printf(
      "\nPath search, 1000 seeded queries per map and goal set (near: goal up to 60 cells away;\n"
      "anywhere: goal anywhere in the start's region), fast vs plain reference. found/reach:\n"
      "goals found by one search / reachable goals; partial: budget-spent answers, and how many\n"
      "of them reach the goal asking again from their end; mean, p50 and p99 us per search,\n"
      "million expansions per second; best of 3 passes each\n");
  std::printf("%-22s %-8s %9s %11s %7s | %8s %8s %8s %6s | %8s %8s %8s %6s | %7s %9s\n", "map",
              "goals", "found/rch", "partial>rch", "exp/q", "fast us", "p50 us", "p99 us", "Mexp/s",
              "ref us", "p50 us", "p99 us", "Mexp/s", "speedup", "identical");
  for (MapCase& m : Maps()) {
    auto pf = std::make_shared<Pathfinding>();
    pf->grid = m.grid;
    const Regions regions = Label(*m.grid);
    for (int set = 0; set < 2; ++set) {
      const std::vector<Query>& queries = m.sets[set];
      // Answers: every query, both searches, compared; partial answers followed up.
      int found = 0, reachable = 0, partial = 0, partialReached = 0, identical = 0;
      long long expanded = 0;
      for (const Query& q : queries) {
        const PathAnswer fast = pf->FindPath(q.start, q.end);
        const int fastExpanded = pf->lastExpanded;
        expanded += fastExpanded;
        const ReferenceAnswer ref = ReferenceFindPath(*m.grid, q.start, q.end);
        identical += (fast == ref.answer && fastExpanded == ref.expanded) ? 1 : 0;
        reachable += Reachable(*m.grid, *pf, regions, q) ? 1 : 0;
        found += fast.outcome == PathOutcome::Found ? 1 : 0;
        if (fast.outcome != PathOutcome::Partial) continue;
        ++partial;
        PathAnswer leg = fast;
        for (int legs = 1; legs < 100 && leg.outcome == PathOutcome::Partial && !leg.points.empty();
             ++legs) {
          leg = pf->FindPath(leg.points.back(), q.end);
        }
        partialReached += leg.outcome == PathOutcome::Found ? 1 : 0;
      }
      const Stats f = Timed(queries, 3, [&](const Query& q) {
        benchmark::DoNotOptimize(pf->FindPath(q.start, q.end));
        return pf->lastExpanded;
      });
      const Stats r = Timed(queries, 3, [&](const Query& q) {
        const ReferenceAnswer a = ReferenceFindPath(*m.grid, q.start, q.end);
        benchmark::DoNotOptimize(a.answer.points.data());
        return a.expanded;
      });
      char foundText[24], partialText[24];
      std::snprintf(foundText, sizeof foundText, "%d/%d", found, reachable);
      std::snprintf(partialText, sizeof partialText, "%d>%d", partial, partialReached);
      std::printf(
          "%-22s %-8s %9s %11s %7lld | %8.1f %8.1f %8.1f %6.2f | %8.1f %8.1f %8.1f %6.2f | %6.1fx "
          "%5d/%zu\n",
          m.name.c_str(), kSetNames[set], foundText, partialText,
          expanded / static_cast<long long>(queries.size()), f.meanUs, f.p50Us, f.p99Us,
          f.expansionsPerSecond / 1e6, r.meanUs, r.p50Us, r.p99Us, r.expansionsPerSecond / 1e6,
          r.meanUs / f.meanUs, identical, queries.size());
      std::fflush(stdout);
    }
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
  const std::vector<Query>& queries = m.sets[state.range(1)];
  auto pf = std::make_shared<Pathfinding>();
  pf->grid = m.grid;
  size_t i = 0;
  long long expansions = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    benchmark::DoNotOptimize(pf->FindPath(q.start, q.end));
    expansions += pf->lastExpanded;
  }
  state.SetLabel(m.name + ", " + kSetNames[state.range(1)]);
  state.counters["exp/s"] =
      benchmark::Counter(static_cast<double>(expansions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FastSearch)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_ReferenceSearch(benchmark::State& state) {
  MapCase& m = Maps()[static_cast<size_t>(state.range(0))];
  const std::vector<Query>& queries = m.sets[state.range(1)];
  size_t i = 0;
  long long expansions = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    const ReferenceAnswer a = ReferenceFindPath(*m.grid, q.start, q.end);
    benchmark::DoNotOptimize(a.answer.points.data());
    expansions += a.expanded;
  }
  state.SetLabel(m.name + ", " + kSetNames[state.range(1)]);
  state.counters["exp/s"] =
      benchmark::Counter(static_cast<double>(expansions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceSearch)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_RefreshGrid2(benchmark::State& state) {
  std::vector<std::shared_ptr<AllObjects>> records;
  auto g = UnitPassGrid(&records);
  for (auto _ : state) g->RefreshGrid2();
  Grid::listOjects.Clear();
}
BENCHMARK(BM_RefreshGrid2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorkan

namespace vorkan {
namespace {
// One pass of the fast search over one map's goal set, nothing else: the same searches in the
// same order every run, for an instruction-counting profiler (figures per search comparable
// from build to build, whatever the machine's load).
void ProfileOnePass(int map, int set) {
  MapCase& m = Maps().at(static_cast<size_t>(map));
  auto pf = std::make_shared<Pathfinding>();
  pf->grid = m.grid;
  long long expansions = 0;
  for (const Query& q : m.sets[set]) {
    benchmark::DoNotOptimize(pf->FindPath(q.start, q.end));
    expansions += pf->lastExpanded;
  }
  std::printf("%s, %s: %zu searches, %lld expansions\n", m.name.c_str(), kSetNames[set],
              m.sets[set].size(), expansions);
}
}  // namespace
}  // namespace vorkan

int main(int argc, char** argv) {
  vorkan::engine::log::SetStderrEnabled(false);
  // --no_table: only the Google Benchmark cases (to profile one of them alone).
  // --profile_pass=MAP,SET: only ProfileOnePass (MAP 0-4 as in the table, SET 0 near, 1 anywhere).
  bool table = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int map = 0, set = 0;
    if (std::sscanf(arg.c_str(), "--profile_pass=%d,%d", &map, &set) == 2) {
      vorkan::ProfileOnePass(map, set & 1);
      return 0;
    }
    if (arg != "--no_table") continue;
    table = false;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  if (table) {
    vorkan::PrintTable();
    vorkan::PrintUnitPass();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
