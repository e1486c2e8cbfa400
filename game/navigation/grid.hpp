#pragma once
// Grid: the navigation grid over the battlefield's ground plane (x-z), one per battle scene,
// on the same object as Pathfinding.
//
// Cells are made once, by the first building pass, in one flat array (x outer, y inner) and
// never move, so the workers may hold cell pointers for the scene's life. Threads:
// - main thread: the check routine and the building pass (`walkable`, `building`);
// - grid worker (ThreadGridUnit): the unit pass every 20 ms (`walkable`, `movementPenalty`);
// - path worker (Pathfinding): reads the obstacle fields, owns the search fields.
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/component.hpp"
#include "engine/core/worker.hpp"
#include "game/navigation/all_objects.hpp"
#include "game/navigation/node.hpp"

namespace vorkan {

// The physics overlap test of the building pass: does a collider on `mask` touch the sphere?
// Start wires the scene's PhysicsWorld::CheckSphere unless one was given (tests pass a fake).
using BuildingCheck = std::function<bool(Vector3 centre, float radius, int mask)>;

struct GridWorldSize {
  int32_t x = 2000;  // world units along world x
  int32_t y = 2000;  // world units along world z
};

class Grid : public engine::ComponentOf<Grid> {
 public:
  // The unit pass maps positions with these fixed numbers (world units): the scene's grid is
  // 2000 x 2000 centred on the origin with cells of 10, i.e. 200 x 200 cells.
  static constexpr int kUnitPassHalfExtent = 1000;
  static constexpr int kUnitPassCellSide = 10;
  static constexpr int kUnitPenalty = 1000;
  // The most cells along either side (a cell keeps its indices in 16 bits, see Node).
  static constexpr int kMaxCellsPerSide = 32767;
  // The most cells in all: the path search's open heap keeps a cell's place as a byte offset in
  // an int (OpenSet::kMaxCapacity; checked where both are known, in pathfinding.cpp).
  static constexpr int kMaxCells = INT_MAX / 16;

  Grid() = default;
  Grid(const Grid& other);  // scene-author settings only
  ~Grid() override;

  // Scene-author settings.
  GridWorldSize gridWorldSize;
  float nodeRadius = 5;  // half a cell side, world units
  int buildingMask = 0;  // physics layers that count as buildings
  bool displayGridGizmos = false;
  BuildingCheck checkSphere;  // sphere overlap against buildingMask; see BuildingCheck

  // State.
  float nodeDiameter = 10;
  int gridSizeX = 0;              // cells along world x
  int gridSizeY = 0;              // cells along world z
  std::atomic<bool> init{false};  // cells exist (set after the first building pass)
  std::atomic<bool> threadEnabled{false};
  std::atomic<int64_t> timeThread{0};  // heartbeat, UTC ticks of 100 ns
  std::atomic<int64_t> now{0};         // the worker's latest clock reading
  int penaltyMin = 0;
  int penaltyMax = 100;

  // Class-wide: obstacle records of every ground unit, and the "a building was created" flag.
  static ObstacleList listOjects;
  static std::atomic<bool> refreshBuilding;

  // The worker thread and the hooks tests replace (clock, sleep, launcher).
  engine::WorkerHost worker;

 private:
  std::atomic<float> gameSpeed_{1};  // the run's game speed when the worker was started

 public:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void OnApplicationQuit() override;

  // Sizes from the settings (done in Awake); bad settings (also more than kMaxCellsPerSide
  // cells along a side, or more than kMaxCells in all) are logged and replaced by the scene's 2000
  // x 2000 with radius 5.
  void ComputeSizes();
  int MaxSize() const { return gridSizeX * gridSizeY; }

  // The cells as grid[x, y]; valid once `init` is set.
  Node& NodeAt(int x, int y) { return cells_[Index(x, y)]; }
  const Node& NodeAt(int x, int y) const { return cells_[Index(x, y)]; }
  Node* cells() { return cells_.get(); }

  // The cell containing a world point, clamped to the grid's edge. Ignores the object's position.
  Node& NodeFromWorldPoint(Vector3 worldPosition);
  // The up to eight cells around `node`, ordered dx -1..1 (outer), dy -1..1 (inner).
  std::vector<Node*> GetNeighbours(const Node& node);
  // Building pass (main thread): creates the cells on the first call, later marks the cells a
  // building collider covers.
  void RefreshBuilding();
  // Unit pass (grid worker): clears unit stamps and stamps every record of listOjects.
  void RefreshGrid2();
  // Records skipped by the last unit pass because they lay outside the grid.
  int SkippedLastPass() const { return skippedLast_; }

  engine::Routine RoutineCheckThread();
  // The worker body: unit passes every 20 ms until the heartbeat is stale or it is stopped.
  void ThreadGridUnit(std::stop_token stop = {});
  // The starter (the check routine): sets `threadEnabled`, writes the heartbeat, launches.
  void StartWorker();

  // The marks of a new search over these cells (path worker only): `open`, and `open - 1` for
  // closed; no cell holds either before the call, and every mark a cell holds is larger
  // (earlier searches' marks, and Node::kUntouched; the search's admission test relies on that
  // order). Marks go down by two per search. See Node::searchMark.
  uint32_t NewSearchMarks();
  // Tests: the marks wrap (every cell's mark is reset) at the search after the next `searches`.
  void WrapMarksAfter(uint32_t searches) { searchMarks_ = 2 * searches + 1; }

 private:
  size_t Index(int x, int y) const {
    return static_cast<size_t>(x) * static_cast<size_t>(gridSizeY) + static_cast<size_t>(y);
  }
  void StopWorker();

  std::unique_ptr<Node[]> cells_;
  void Stamp(int x, int y);

  std::vector<ObstacleStamp> snapshot_;  // grid worker's reused copy of listOjects
  std::vector<int32_t> stamped_;         // cells the last unit pass stamped (grid worker)
  std::atomic<bool> fullSweep_{true};    // the next unit pass must free every cell
  int skippedLast_ = 0;
  uint32_t searchMarks_ = Node::kUntouched;  // the latest search's open mark (kUntouched: none)
  bool warnedNoCheck_ = false;
};

}  // namespace vorkan
