#pragma once
// Pathfinding: the path search service of a battle scene, on the same object as Grid.
//
// Units queue requests (FindPath2, main thread) and poll their result slot (listAI); the path
// worker (ThreadFindPath) serves the queue head first, one search at a time, with an A* over
// the grid. Threads: the queue and the slot list each have one lock; answers are published
// through the slot's atomic pointer; the search fields of the cells belong to the path worker.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/component.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/worker.hpp"
#include "game/navigation/grid.hpp"
#include "game/navigation/heap.hpp"
#include "game/navigation/node.hpp"
#include "game/navigation/open_set.hpp"
#include "game/navigation/path_types.hpp"

namespace vorkan {

// The request queue (first in, first out) under one lock. Each entry carries a ticket so the
// worker removes exactly the request it served, even if the queue was emptied meanwhile.
class RequestQueue {
 public:
  void Push(const Request& r);
  // The head and its ticket; false when empty. `length` gets the queue length.
  bool PeekHead(Request* head, uint64_t* ticket, int* length) const;
  // Removes the head if it is still the request of that ticket.
  void PopHead(uint64_t ticket);
  int Count() const;
  void Clear();

 private:
  struct Entry {
    Request request;
    uint64_t ticket;
  };
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  uint64_t nextTicket_ = 1;
};

// The result slots, slot i for the unit of id i. Slots have stable addresses (a deque never
// moves its elements); growth and lookup share one lock.
class ResultSlots {
 public:
  MyPath& Add(int myId);
  MyPath* Get(int index);  // none for an index without a slot
  int Count() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<MyPath> slots_;
};

class Pathfinding : public engine::ComponentOf<Pathfinding> {
 public:
  // The cells one search may expand before it answers a partial path instead (PathOutcome).
  // The whole battlefield grid (200 x 200) fits, so there every reachable goal is found in one
  // search; on a larger grid a search still ends after about 4 ms of the worker's time (it
  // expands about 10 million cells a second), so one request never holds the queue for long.
  static constexpr int kExpansionBudget = 200 * 200;

  Pathfinding() = default;
  Pathfinding(const Pathfinding& other);  // scene-author values only
  ~Pathfinding() override;

  // Class-wide: the queue, the result slots, and the queue length the worker last saw.
  static RequestQueue listRequest;
  static ResultSlots listAI;
  static std::atomic<int> nbRequest;

  // Queues a request (main thread). The caller clears its slot first and polls it.
  static void FindPath2(int id, Vector3 start, Vector3 end);

  // The Grid on the same object, looked up at the first frame. Holding it keeps the cells'
  // memory valid for the worker until the worker has ended.
  engine::Ref<Grid> grid;
  std::atomic<bool> threadEnabled{false};
  std::atomic<int64_t> timeThread{0};  // heartbeat, UTC ticks of 100 ns
  std::atomic<int64_t> now{0};

  // The worker thread and the hooks tests replace (clock, sleep, launcher).
  engine::WorkerHost worker;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void OnApplicationQuit() override;

  // Step and heuristic cost: 10 per straight step, 40 per diagonal one.
  static int GetDistance(const Node& nodeA, const Node& nodeB);
  // The turning points from the start side to the goal, following parents from endNode.
  static PathPoints RetracePath(Node* startNode, Node* endNode);
  // `path` in goal-to-start order; one point per change of direction, the goal excluded.
  static PathPoints SimplifyPath(const std::vector<Node*>& path);
  // The answer when the budget ran out: the path to `nearest`, its own centre as last point.
  static PathAnswer PartialPath(Node* startNode, Node* nearest);

  // One whole search between two world points (relocation, A*, simplification), without the
  // queue or a slot. The answer is found, partial (the budget ran out) or none. Path worker only
  // (or a test / the simulator, inline).
  PathAnswer FindPath(Vector3 start, Vector3 end);
  // Serves one request: FindPath and the answer stored in the requester's slot.
  void SearchPath(const Request& req);
  // The worker's pass: serves the queue head if there is one; false when the queue was empty.
  // A search that throws leaves its request at the head.
  bool ServeOneRequest();

  engine::Routine RoutineCheckThread();
  void ThreadFindPath(std::stop_token stop = {});
  // The starter (the check routine): sets `threadEnabled`, writes the heartbeat, launches.
  void StartWorker();

  // A blocked cell of point p moved along the spiral table chosen by the signs of p's x and
  // height; the last cell tried when none of the 24 is walkable.
  Node* Relocate(Vector3 p, Node* cell);
  // The walkable cell nearest `goal` (least squared distance in cells, then least gridX, then
  // least gridY); `goal` itself when no cell is walkable. For a goal the spiral could not free:
  // inside a crowd of units or a large building, the unit goes as near as it can instead of
  // staying where it is.
  Node* NearestWalkable(Node* goal);
  // A cell one of whose eight neighbours is blocked by a unit only (not walkable, no building).
  static bool BesideAUnit(Grid& g, const Node& cell);

  int lastExpanded = 0;  // cells expanded by the last FindPath (benchmarks)
  // kExpansionBudget; tests lower it to spend the budget on a small grid. Set it before the
  // worker starts.
  int expansionBudget = kExpansionBudget;
  // The search built for AVX2 where the processor has it (nav::HasAvx2); tests clear it to run
  // the plain build on any machine. Same answers either way.
  bool useAvx2 = true;

 private:
  void StopWorker();
  // kThroughUnits: cells blocked only by units (not walkable, no building) are entered too, at
  // their movementPenalty. (A template: the usual search pays nothing for the other.)
  // AStarAvx2: the same search built for processors with AVX2 (astar_body.inc).
  template <bool kThroughUnits>
  PathAnswer AStar(Node* startNode, Node* targetNode);
#if defined(__x86_64__)
  template <bool kThroughUnits>
  [[gnu::target("avx2")]] PathAnswer AStarAvx2(Node* startNode, Node* targetNode);
#endif

  // The open heap's slots, reused across searches: sized to the grid once, never reallocated
  // per search.
  OpenSet::Storage openSlots_;
  std::mutex searchMutex_;  // one search at a time, even across a worker restart
};

}  // namespace vorkan
