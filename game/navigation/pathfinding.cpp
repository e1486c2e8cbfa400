#include "game/navigation/pathfinding.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "game/navigation/neighbours.hpp"
#include "game/state/z.hpp"

namespace vorkan {

namespace log = engine::log;

RequestQueue Pathfinding::listRequest;
ResultSlots Pathfinding::listAI;
std::atomic<int> Pathfinding::nbRequest{0};

// ---- queue and slots ----

void RequestQueue::Push(const Request& r) {
  std::lock_guard lock(mutex_);
  entries_.push_back({r, nextTicket_++});
}

bool RequestQueue::PeekHead(Request* head, uint64_t* ticket, int* length) const {
  std::lock_guard lock(mutex_);
  *length = static_cast<int>(entries_.size());
  if (entries_.empty()) return false;
  *head = entries_.front().request;
  *ticket = entries_.front().ticket;
  return true;
}

void RequestQueue::PopHead(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  if (!entries_.empty() && entries_.front().ticket == ticket) entries_.pop_front();
}

int RequestQueue::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

void RequestQueue::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

MyPath& ResultSlots::Add(int myId) {
  std::lock_guard lock(mutex_);
  if (myId != static_cast<int>(slots_.size())) {
    log::Error("Pathfinding: unit id {} takes result slot {}; answers go by slot index", myId,
               slots_.size());
  }
  return slots_.emplace_back(myId);
}

MyPath* ResultSlots::Get(int index) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(slots_.size())) return nullptr;
  return &slots_[static_cast<size_t>(index)];
}

int ResultSlots::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(slots_.size());
}

void ResultSlots::Clear() {
  std::lock_guard lock(mutex_);
  slots_.clear();
}

// ---- component ----

Pathfinding::Pathfinding(const Pathfinding& other)
    : engine::ComponentOf<Pathfinding>(other), worker(other.worker) {}

Pathfinding::~Pathfinding() {
  StopWorker();
}

void Pathfinding::FindPath2(int id, Vector3 start, Vector3 end) {
  listRequest.Push({id, start, end});
}

void Pathfinding::Awake() {
  listAI.Clear();
  listRequest.Clear();
}

void Pathfinding::Start() {
  if (!worker.clock) worker.clock = &engine().clock();
  grid = gameObject().GetComponent<Grid>();
  StartRoutine("RoutineCheckThread", RoutineCheckThread());
}

void Pathfinding::OnDestroy() {
  StopWorker();
}
void Pathfinding::OnApplicationQuit() {
  StopWorker();
}

// ---- search ----

int Pathfinding::GetDistance(const Node& nodeA, const Node& nodeB) {
  const int dx = std::abs(nodeA.gridX - nodeB.gridX);
  const int dy = std::abs(nodeA.gridY - nodeB.gridY);
  return 40 * std::min(dx, dy) + 10 * std::abs(dx - dy);
}

PathPoints Pathfinding::SimplifyPath(const std::vector<Node*>& path) {
  PathPoints points;
  int oldX = 0, oldY = 0;
  for (size_t i = 1; i < path.size(); ++i) {
    const int newX = path[i - 1]->gridX - path[i]->gridX;
    const int newY = path[i - 1]->gridY - path[i]->gridY;
    if (newX != oldX || newY != oldY) points.push_back(path[i]->worldPosition);
    oldX = newX;
    oldY = newY;
  }
  return points;
}

PathPoints Pathfinding::RetracePath(Node* startNode, Node* endNode) {
  // Reused per thread: the cell list is scratch, only the points leave.
  thread_local std::vector<Node*> path;
  path.clear();
  for (Node* current = endNode; current != startNode; current = current->parent) {
    if (current == nullptr || path.size() > (1u << 26)) {
      log::Error("Pathfinding: broken parent chain while retracing a path");
      return {};
    }
    path.push_back(current);
  }
  PathPoints points = SimplifyPath(path);
  std::reverse(points.begin(), points.end());
  return points;
}

Node* Pathfinding::Relocate(Vector3 p, Node* cell) {
  const std::array<Vector3, 24>* table;
  if (p.x >= 0 && p.y >= 0) {
    table = &Z::spiralXposYpos;
  } else if (p.x >= 0 && p.y <= 0) {
    table = &Z::spiralXposYneg;
  } else if (p.x <= 0 && p.y >= 0) {
    table = &Z::spiralXnegYpos;
  } else {
    table = &Z::spiralXnegYneg;
  }
  for (const Vector3& offset : *table) {
    if (cell->walkable) break;
    cell = &grid->NodeFromWorldPoint(p + offset);  // always from p, not from the last try
  }
  return cell;
}

PathAnswer Pathfinding::FindPath(Vector3 start, Vector3 end) {
  Grid* g = grid.get();
  if (g == nullptr || !grid.alive() || !g->init.load(std::memory_order_acquire)) {
    log::Error("grid NULL");
    throw std::runtime_error("grid NULL");
  }
  std::lock_guard lock(searchMutex_);
  lastExpanded = 0;
  Node* startNode = &g->NodeFromWorldPoint(start);
  Node* targetNode = &g->NodeFromWorldPoint(end);
  startNode->parent = startNode;
  if (!startNode->building) {
    startNode->walkable = true;  // usually blocked by the requester itself; the unit pass restores
  } else if (!startNode->walkable) {
    startNode = Relocate(start, startNode);
  }
  Node* const goalCell = targetNode;
  if (!targetNode->walkable) targetNode = Relocate(end, targetNode);
  if (!startNode->walkable) return {};
  // Nearest to the cell of the point asked for, not to the spiral's last try.
  if (!targetNode->walkable) targetNode = NearestWalkable(goalCell);
  if (!targetNode->walkable) return {};
#if VORKAN_NAV_AVX2
  const bool avx2 = useAvx2 && nav::HasAvx2();
#endif
  auto search = [&](auto throughUnits) {
    constexpr bool kThroughUnits = decltype(throughUnits)::value;
#if VORKAN_NAV_AVX2
    if (avx2) return AStarAvx2<kThroughUnits>(startNode, targetNode);
#endif
    return AStar<kThroughUnits>(startNode, targetNode);
  };
  PathAnswer answer = search(std::false_type{});
  // No way out of the start's pocket, or into the goal's, but units stand at its edge: in a
  // packed army every cell around a unit holds a comrade, and those move off. Search again
  // through the cells units hold (at their penalty), so the unit sets off with the others
  // instead of staying for good; a pocket walled by buildings still answers no path.
  if (answer.outcome == PathOutcome::None &&
      (BesideAUnit(*g, *startNode) || BesideAUnit(*g, *targetNode))) {
    const int first = lastExpanded;
    answer = search(std::true_type{});
    lastExpanded += first;
  }
  return answer;
}

bool Pathfinding::BesideAUnit(Grid& g, const Node& cell) {
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      const int x = cell.gridX + dx, y = cell.gridY + dy;
      if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= g.gridSizeX || y >= g.gridSizeY) continue;
      const Node& n = g.NodeAt(x, y);
      if (!n.walkable && !n.building) return true;
    }
  }
  return false;
}

Node* Pathfinding::NearestWalkable(Node* goal) {
  Grid& g = *grid.get();
  const int gx = goal->gridX, gy = goal->gridY;
  Node* best = goal;
  long long bestKey = -1;  // squared distance; x and y break ties through the scan below
  auto consider = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= g.gridSizeX || y >= g.gridSizeY) return;
    Node& n = g.NodeAt(x, y);
    if (!n.walkable) return;
    const long long d =
        static_cast<long long>(x - gx) * (x - gx) + static_cast<long long>(y - gy) * (y - gy);
    if (bestKey < 0 || d < bestKey ||
        (d == bestKey && (x < best->gridX || (x == best->gridX && y < best->gridY)))) {
      best = &n;
      bestKey = d;
    }
  };
  // Square rings of growing radius r; a cell of ring r is at least r away, so once r * r
  // exceeds the best squared distance no farther ring can hold a nearer cell.
  const int maxR = std::max(g.gridSizeX, g.gridSizeY);
  for (int r = 1; r <= maxR; ++r) {
    if (bestKey >= 0 && static_cast<long long>(r) * r > bestKey) break;
    for (int d = -r; d <= r; ++d) {
      consider(gx + d, gy - r);
      consider(gx + d, gy + r);
      if (d != -r && d != r) {
        consider(gx - r, gy + d);
        consider(gx + r, gy + d);
      }
    }
  }
  return best;
}

static_assert(Grid::kMaxCells <= OpenSet::kMaxCapacity);

// The A* of the service (astar_body.inc), built twice: for any x86-64 processor (and any
// other), with the one-by-one neighbour test, and for those with AVX2, with the eight-at-once
// test; FindPath chooses when the program runs (nav::HasAvx2, Pathfinding::useAvx2). Whatever
// the AVX2 build does not inline it calls in the plain build, so nothing of it runs elsewhere.
#define VORKAN_ASTAR AStar
#define VORKAN_ASTAR_AVX2 0
#include "game/navigation/astar_body.inc"
#undef VORKAN_ASTAR
#undef VORKAN_ASTAR_AVX2

#if VORKAN_NAV_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")
#define VORKAN_ASTAR AStarAvx2
#define VORKAN_ASTAR_AVX2 1
#include "game/navigation/astar_body.inc"
#undef VORKAN_ASTAR
#undef VORKAN_ASTAR_AVX2
#pragma GCC pop_options
#endif

PathAnswer Pathfinding::PartialPath(Node* startNode, Node* nearest) {
  PathAnswer answer{{}, PathOutcome::Partial};
  if (nearest == startNode) return answer;  // nothing closed lies nearer the goal
  answer.points = RetracePath(startNode, nearest);
  // Its own centre too (a goal never is a point): the unit asks again from there.
  answer.points.push_back(nearest->worldPosition);
  return answer;
}

void Pathfinding::SearchPath(const Request& req) {
  MyPath* slot = listAI.Get(req.myId);
  if (slot == nullptr) {
    // No slot can ever take this answer; serving it again would stall the whole queue.
    log::Error("Pathfinding: request of unit {} has no result slot; dropped", req.myId);
    return;
  }
  auto finite = [](Vector3 p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  };
  if (!finite(req.start) || !finite(req.end)) {
    log::Error("Pathfinding: request of unit {} has a point that is not a number; no path",
               req.myId);
    slot->Store(std::make_shared<const PathAnswer>());
    return;
  }
  slot->Store(std::make_shared<const PathAnswer>(FindPath(req.start, req.end)));
}

bool Pathfinding::ServeOneRequest() {
  Request head;
  uint64_t ticket = 0;
  int length = 0;
  const bool any = listRequest.PeekHead(&head, &ticket, &length);
  nbRequest = length;
  if (!any) return false;
  SearchPath(head);  // throws: the request stays at the head
  listRequest.PopHead(ticket);
  return true;
}

// ---- worker ----

engine::Routine Pathfinding::RoutineCheckThread() {
  co_await engine::Seconds(1);
  while (true) {
    if (!threadEnabled) StartWorker();
    timeThread = worker.Clock().UtcTicks();
    co_await engine::Seconds(1);
  }
}

void Pathfinding::ThreadFindPath(std::stop_token stop) {
  log::Info("ThreadFindPath#START");
  // Back to back while requests wait; a 1 ms poll when the queue is empty.
  engine::WorkerLoop loop = worker.Loop(threadEnabled, timeThread);
  loop.idlePacing = std::chrono::milliseconds(1);
  loop.now = &now;
  loop.onStale = [] { log::Info("ThreadFindPath timeout"); };
  loop.failureLine = [&c = loop.clock](int, std::string_view message) {
    return c.LocalDateTimeText() + " ThreadFindPath: Thread Exception" + std::string(message);
  };
  loop.Run(stop, [this](int&) { return ServeOneRequest(); });
  log::Info("ThreadFindPath#STOP");
}

void Pathfinding::StartWorker() {
  worker.Start(threadEnabled, timeThread, [this](std::stop_token stop) { ThreadFindPath(stop); });
}

void Pathfinding::StopWorker() {
  worker.Stop(threadEnabled);
}

}  // namespace vorkan
