#include "game/navigation/grid.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/transform.hpp"
#include "engine/physics/physics_world.hpp"

namespace vorkan {

namespace log = engine::log;

ObstacleList Grid::listOjects;
std::atomic<bool> Grid::refreshBuilding{false};

namespace {

// Nearest integer, halves to the even one (the default rounding mode).
int RoundHalfEven(float v) {
  return static_cast<int>(std::nearbyint(v));
}

// The unit pass's cell index of one coordinate; false when it cannot be a cell index at all.
bool UnitPassIndex(float coordinate, int* index) {
  const float shifted = std::trunc(coordinate + static_cast<float>(Grid::kUnitPassHalfExtent));
  if (!(shifted > static_cast<float>(INT_MIN) && shifted < static_cast<float>(INT_MAX))) {
    return false;  // NaN, infinite or far outside any grid
  }
  *index = static_cast<int>(shifted) / Grid::kUnitPassCellSide;  // truncates toward zero
  return true;
}

}  // namespace

Grid::Grid(const Grid& other)
    : engine::ComponentOf<Grid>(other),
      gridWorldSize(other.gridWorldSize),
      nodeRadius(other.nodeRadius),
      buildingMask(other.buildingMask),
      displayGridGizmos(other.displayGridGizmos),
      checkSphere(other.checkSphere),
      penaltyMin(other.penaltyMin),
      penaltyMax(other.penaltyMax),
      worker(other.worker) {}

// The worker reads the cells: join it before any member goes.
Grid::~Grid() {
  StopWorker();
}

void Grid::Awake() {
  listOjects.Clear();
  ComputeSizes();
}

void Grid::Start() {
  if (!worker.clock) worker.clock = &engine().clock();
  if (gridWorldSize.x != 2 * kUnitPassHalfExtent || gridWorldSize.y != 2 * kUnitPassHalfExtent ||
      nodeDiameter != static_cast<float>(kUnitPassCellSide)) {
    log::Warn(
        "Grid: {} x {} world units with cells of {} differ from the unit pass's fixed "
        "2000 x 2000 with cells of 10; units will be stamped at the wrong cells",
        gridWorldSize.x, gridWorldSize.y, nodeDiameter);
  }
  if (!checkSphere) {
    // The scene's physics world; it lives as long as the scene, which owns this grid.
    const engine::PhysicsWorld* world = &scene().System<engine::PhysicsWorld>();
    checkSphere = [world](Vector3 centre, float radius, int mask) {
      return world->CheckSphere(centre, radius, mask);
    };
  }
  RefreshBuilding();
  StartRoutine("RoutineCheckThread", RoutineCheckThread());
}

void Grid::OnDestroy() {
  StopWorker();
}
void Grid::OnApplicationQuit() {
  StopWorker();
}

void Grid::ComputeSizes() {
  if (init) return;  // the cells exist; their geometry is fixed for the scene
  if (gridWorldSize.x <= 0 || gridWorldSize.y <= 0 || !(nodeRadius > 0) ||
      !std::isfinite(nodeRadius)) {
    log::Error("Grid: bad settings gridWorldSize ({}, {}) nodeRadius {}; using (2000, 2000) and 5",
               gridWorldSize.x, gridWorldSize.y, nodeRadius);
    gridWorldSize = {};
    nodeRadius = 5;
  }
  auto cells = [this](int32_t side) {
    const float n = static_cast<float>(side) / (nodeRadius * 2);
    return n < static_cast<float>(kMaxCellsPerSide) + 0.5f ? std::max(1, RoundHalfEven(n))
                                                           : kMaxCellsPerSide + 1;
  };
  if (cells(gridWorldSize.x) > kMaxCellsPerSide || cells(gridWorldSize.y) > kMaxCellsPerSide ||
      int64_t{cells(gridWorldSize.x)} * cells(gridWorldSize.y) > kMaxCells) {
    log::Error(
        "Grid: bad settings gridWorldSize ({}, {}) nodeRadius {}: more than {} cells along a "
        "side or {} in all; using (2000, 2000) and 5",
        gridWorldSize.x, gridWorldSize.y, nodeRadius, kMaxCellsPerSide, kMaxCells);
    gridWorldSize = {};
    nodeRadius = 5;
  }
  nodeDiameter = nodeRadius * 2;
  gridSizeX = cells(gridWorldSize.x);
  gridSizeY = cells(gridWorldSize.y);
}

Node& Grid::NodeFromWorldPoint(Vector3 p) {
  float px = (p.x + static_cast<float>(gridWorldSize.x / 2)) / static_cast<float>(gridWorldSize.x);
  float pz = (p.z + static_cast<float>(gridWorldSize.y / 2)) / static_cast<float>(gridWorldSize.y);
  px = px >= 0 ? std::min(px, 1.0f) : 0.0f;  // also sends NaN to the edge
  pz = pz >= 0 ? std::min(pz, 1.0f) : 0.0f;
  const int x = RoundHalfEven(px * static_cast<float>(gridSizeX - 1));
  const int y = RoundHalfEven(pz * static_cast<float>(gridSizeY - 1));
  return NodeAt(x, y);
}

std::vector<Node*> Grid::GetNeighbours(const Node& node) {
  std::vector<Node*> neighbours;
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      if (dx == 0 && dy == 0) continue;
      const int x = node.gridX + dx, y = node.gridY + dy;
      if (x >= 0 && x < gridSizeX && y >= 0 && y < gridSizeY) neighbours.push_back(&NodeAt(x, y));
    }
  }
  return neighbours;
}

void Grid::RefreshBuilding() {
  if (!init.load(std::memory_order_acquire)) {
    if (gridSizeX <= 0 || gridSizeY <= 0) ComputeSizes();
    const Vector3 origin = hasOwner() ? transform().position() : Vector3{};
    const Vector3 corner = origin - Vector3::right() * (static_cast<float>(gridWorldSize.x) / 2) -
                           Vector3::forward() * (static_cast<float>(gridWorldSize.y) / 2);
    cells_ = std::make_unique<Node[]>(static_cast<size_t>(MaxSize()));
    for (int x = 0; x < gridSizeX; ++x) {
      for (int y = 0; y < gridSizeY; ++y) {
        const Vector3 centre =
            corner + Vector3::right() * (static_cast<float>(x) * nodeDiameter + nodeRadius) +
            Vector3::forward() * (static_cast<float>(y) * nodeDiameter + nodeRadius);
        NodeAt(x, y).Reset(true, centre, x, y, 0);
      }
    }
    searchMarks_ = Node::kUntouched;
    fullSweep_.store(true, std::memory_order_relaxed);
    init.store(true, std::memory_order_release);  // publishes the cells to the workers
    return;
  }
  if (!checkSphere) {
    if (!warnedNoCheck_) log::Error("Grid: no physics sphere check wired; building pass skipped");
    warnedNoCheck_ = true;
    return;
  }
  for (int x = 0; x < gridSizeX; ++x) {
    for (int y = 0; y < gridSizeY; ++y) {
      Node& n = NodeAt(x, y);
      const bool hit = checkSphere(n.worldPosition, nodeRadius, buildingMask);
      n.walkable = !hit;
      n.building = hit;
    }
  }
  fullSweep_.store(true, std::memory_order_release);  // after the last cell write
}

inline void Grid::Stamp(int x, int y) {
  Node& n = NodeAt(x, y);
  n.walkable = false;
  n.movementPenalty = kUnitPenalty;
  stamped_.push_back(static_cast<int32_t>(Index(x, y)));
}

void Grid::RefreshGrid2() {
  if (!init.load(std::memory_order_acquire)) return;
  // Step 1: every cell without a building becomes free (walkable, penalty 0).
  // Why not a sweep of all 40,000 cells every 20 ms: outside a building pass, the only
  // non-building cells that are not free are those the previous unit pass stamped (the path
  // search only ever sets `walkable`, and only on a cell of that kind). So freeing those cells
  // gives the sweep's result. A building pass rewrites cells at large and asks for one full
  // sweep (fullSweep_, set after its last write), as does the creation of the cells.
  Node* cell = cells_.get();
  auto free = [](Node& n) {
    if (n.building) return;
    if (!n.walkable) n.walkable = true;
    if (n.movementPenalty != 0) n.movementPenalty = 0;
  };
  if (fullSweep_.exchange(false, std::memory_order_acq_rel)) {
    const size_t count = static_cast<size_t>(MaxSize());
    for (size_t i = 0; i < count; ++i) free(cell[i]);
  } else {
    // Independent random cells: prefetching a few ahead overlaps their cache misses.
    const size_t n = stamped_.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + 16 < n) __builtin_prefetch(&cell[stamped_[i + 16]], 1);
      free(cell[stamped_[i]]);
    }
  }
  stamped_.clear();

  listOjects.Snapshot(snapshot_);
  int skipped = 0;
  const ObstacleStamp* firstSkipped = nullptr;
  for (const ObstacleStamp& s : snapshot_) {
    int cx = 0, cz = 0;
    if (!UnitPassIndex(s.x, &cx) || !UnitPassIndex(s.z, &cz) || cx < 0 || cx >= gridSizeX ||
        cz < 0 || cz >= gridSizeY) {
      // A unit off the grid: skip its record, keep stamping the others.
      if (skipped++ == 0) firstSkipped = &s;
      continue;
    }
    const int h = s.diameter / 2;
    if (h == 0) {
      Stamp(cx, cz);
      continue;
    }
    // The square [c - h, c + h - 1] on both axes, clipped to the grid (h < 0 stamps nothing).
    const int x0 = std::max(0, cx - h), x1 = std::min(gridSizeX - 1, cx + h - 1);
    const int z0 = std::max(0, cz - h), z1 = std::min(gridSizeY - 1, cz + h - 1);
    for (int x = x0; x <= x1; ++x) {
      for (int z = z0; z <= z1; ++z) Stamp(x, z);
    }
  }
  // Logged when records first leave the grid, not every 20 ms while they stay out.
  if (skipped > 0 && skippedLast_ == 0) {
    log::Warn("Grid: {} obstacle record(s) outside the grid not stamped (first at x {}, z {})",
              skipped, firstSkipped->x, firstSkipped->z);
  }
  skippedLast_ = skipped;
}

engine::Routine Grid::RoutineCheckThread() {
  co_await engine::Seconds(1);
  while (true) {
    if (refreshBuilding.exchange(false)) RefreshBuilding();
    if (!threadEnabled) {
      gameSpeed_.store(time().speed);
      StartWorker();
    }
    timeThread = worker.Clock().UtcTicks();
    co_await engine::Seconds(1);
  }
}

void Grid::ThreadGridUnit(std::stop_token stop) {
  log::Info("ThreadGridUnit#START");
  engine::WorkerLoop loop = worker.Loop(threadEnabled, timeThread);
  // The same passes per game second at any game speed (read when the worker was started).
  loop.pacing = loop.idlePacing =
      engine::PacingAtSpeed(std::chrono::milliseconds(20), gameSpeed_.load());
  loop.now = &now;
  loop.failureLine = [&c = loop.clock](int, std::string_view message) {
    return c.LocalDateTimeText() + " ThreadGridUnit: Thread Exception" + std::string(message);
  };
  loop.Run(stop, [this](int&) {
    RefreshGrid2();
    return true;
  });
  log::Info("ThreadGridUnit#STOP");
}

void Grid::StartWorker() {
  worker.Start(threadEnabled, timeThread, [this](std::stop_token stop) { ThreadGridUnit(stop); });
}

void Grid::StopWorker() {
  worker.Stop(threadEnabled);
}

uint32_t Grid::NewSearchMarks() {
  // Odd open marks from kUntouched - 2 down to 1 (closed: the even one below), then 1 - 2 wraps
  // to kUntouched itself.
  searchMarks_ -= 2;
  if (searchMarks_ == Node::kUntouched) {
    // Wrapped after 2^31 searches: forget every old mark once.
    for (size_t i = 0; i < static_cast<size_t>(MaxSize()); ++i) {
      cells_[i].searchMark = Node::kUntouched;
    }
    searchMarks_ = Node::kUntouched - 2;
  }
  return searchMarks_;
}

}  // namespace vorkan
