#include "game/navigation/pathfinding.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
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
  PathAnswer answer = AStar<false>(startNode, targetNode);
  // No way out of the start's pocket, or into the goal's, but units stand at its edge: in a
  // packed army every cell around a unit holds a comrade, and those move off. Search again
  // through the cells units hold (at their penalty), so the unit sets off with the others
  // instead of staying for good; a pocket walled by buildings still answers no path.
  if (answer.outcome == PathOutcome::None &&
      (BesideAUnit(*g, *startNode) || BesideAUnit(*g, *targetNode))) {
    const int first = lastExpanded;
    answer = AStar<true>(startNode, targetNode);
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

namespace {
// GetNeighbours' order (dx outer, dy inner) and the step cost of each (GetDistance of 1 step).
constexpr int kNeighbourDx[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int kNeighbourDy[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNeighbourStep[8] = {40, 10, 40, 10, 10, 40, 10, 40};
}  // namespace

// The A* of the service. Why this form is fast, answer for answer equal to the plain one
// (reference_search.cpp, proven by the differential tests):
// - every search starts from fresh search fields without touching all cells: a cell holding
//   neither of this search's marks reads as never reached, and is written when first admitted;
// - open and closed membership is that mark in the cell, not a hash set and not a heap-slot
//   lookup (equivalent here: a touched cell is in the heap exactly when it was added and not yet
//   removed);
// - the open heap (OpenSet) keeps its storage between searches, keeps the heap index in the
//   cell and a copy of each rank in its slots;
// - neighbours are visited in place at fixed offsets, in GetNeighbours' order, without
//   building a list.
// Neighbour order, costs, heap ties and the expansion budget are those of the plain search.
template <bool kThroughUnits>
PathAnswer Pathfinding::AStar(Node* startNode, Node* targetNode) {
  Grid& g = *grid.get();
  const uint32_t openMark = g.NewSearchMarks(), closedMark = openMark - 1;
  OpenSet openSet(openSlots_, g.MaxSize());
  startNode->searchMark = openMark;
  startNode->gCost = 0;
  // Its true distance, so that it competes as the nearest closed cell; the start leaves the heap
  // first whatever its rank.
  startNode->hCost = GetDistance(*startNode, *targetNode);
  startNode->parent = nullptr;
  openSet.Add(startNode);
  Node* nearest = startNode;  // the closed cell of least hCost, the first closed among equals
  int nearestH = startNode->hCost;
  int expanded = 0;
  const int budget = expansionBudget;
  const int tx = targetNode->gridX, ty = targetNode->gridY;
  const int sizeX = g.gridSizeX, sizeY = g.gridSizeY;
  // How many cells along x and along y are off the grid's edge (none when the grid is one or
  // two cells wide).
  const unsigned innerX = static_cast<unsigned>(std::max(sizeX - 2, 0));
  const unsigned innerY = static_cast<unsigned>(std::max(sizeY - 2, 0));
  // Of each neighbour in the cell array, in bytes: the cell is one addition away.
  ptrdiff_t offsets[8];
  for (int k = 0; k < 8; ++k) {
    offsets[k] = (static_cast<ptrdiff_t>(kNeighbourDx[k]) * sizeY + kNeighbourDy[k]) *
                 static_cast<ptrdiff_t>(sizeof(Node));
  }
  auto neighbour = [&offsets](Node* cell, unsigned k) -> Node& {
    return *reinterpret_cast<Node*>(reinterpret_cast<char*>(cell) + offsets[k]);
  };
  const auto column = static_cast<uintptr_t>(sizeY) * sizeof(Node);
  // See decide below: a new cost is offered paired with this search's open mark, in the form
  // of Node::SearchKey.
  const uint64_t openKey = uint64_t{openMark} << 32;
  while (openSet.Count() > 0) {
    Node* current = openSet.RemoveFirst();
    current->searchMark = closedMark;
    if (current == targetNode) {
      lastExpanded = expanded;
      return {RetracePath(startNode, targetNode), PathOutcome::Found};
    }
    if (current->hCost < nearestH) {
      nearest = current;
      nearestH = current->hCost;
    }
    if (expanded >= budget) {
      lastExpanded = expanded;
      return PartialPath(startNode, nearest);
    }
    ++expanded;
    const int cx = current->gridX, cy = current->gridY, cg = current->gCost;
    // First decide for all eight which are admitted, without branches (in a maze the walkable
    // and closed tests are coin flips, and mispredicted branches were most of the time); then
    // update the admitted ones in neighbour order. Deciding first changes nothing: admitting a
    // cell writes only that cell and heap slots, never what decides for another neighbour.
    // A cell holding neither mark reads as never reached (not open, not closed).
    unsigned admitted = 0;
    int newCosts[8];
    // Decided from the last neighbour to the first, each shifting its bit in at the bottom
    // (admitted * 2 + take), so that neighbour k ends at bit k; fewer operations per neighbour
    // than a shift and an OR by k.
    auto decide = [&](int k, const Node& n) {
      // Read once: the grid worker may change it meanwhile, and the cost compared is the one
      // stored.
      const int newCost = cg + kNeighbourStep[k] + n.movementPenalty;
      newCosts[k] = newCost;
      // Bitwise, not short-circuit: no branch on what the cell holds (gCost is read even when
      // the cell is untouched, and then ignored).
      const unsigned passable = n.walkable.Bit() | (kThroughUnits ? n.building.Bit() ^ 1u : 0u);
      // Admitted when untouched by this search, or open at a higher cost; never when closed.
      // One comparison of (mark, gCost) pairs as numbers (Node::SearchKey as it is stored): the
      // mark in the high half (older searches' marks, and kUntouched, are above this search's
      // open mark, its closed mark below it), the cost in the low half (costs are never
      // negative, so unsigned order is their order). A cell that cannot be entered offers all
      // ones, which is below no key.
      const uint64_t offered = openKey | static_cast<uint32_t>(newCost) | (uint64_t{passable} - 1u);
      // The comparison as the borrow of a subtraction: the compiler adds it in without first
      // making it a number.
      unsigned long long borrowOut;
      admitted =
          admitted + admitted +
          static_cast<unsigned>(__builtin_usubll_overflow(offered, n.SearchKey(), &borrowOut));
    };
    // Off the edge: 0 < cx < sizeX - 1 and the same for cy, one unsigned test each (cx - 1
    // wraps to a large number at cx = 0).
    if (static_cast<unsigned>(cx - 1) < innerX && static_cast<unsigned>(cy - 1) < innerY) {
      // Unrolled, k is a constant: the column is one of three pointers and the row an
      // immediate offset, no index arithmetic per neighbour.
      const Node* const columns[3] = {current - sizeY, current, current + sizeY};
#pragma GCC unroll 8
      for (int k = 7; k >= 0; --k) decide(k, columns[kNeighbourDx[k] + 1][kNeighbourDy[k]]);
    } else {  // an edge cell: only the neighbours inside the grid
      for (int k = 7; k >= 0; --k) {
        const int nx = cx + kNeighbourDx[k], ny = cy + kNeighbourDy[k];
        if (nx >= 0 && ny >= 0 && nx < sizeX && ny < sizeY) {
          decide(k, neighbour(current, static_cast<unsigned>(k)));
        } else {
          admitted += admitted;
        }
      }
    }
    const int rx = cx - tx, ry = cy - ty;
    while (admitted != 0) {
      // Unsigned: indexes the tables without a sign extension.
      const auto k = static_cast<unsigned>(std::countr_zero(admitted));
      admitted &= admitted - 1;
      Node& n = neighbour(current, k);
      const bool inOpen = n.searchMark == openMark;
      n.searchMark = openMark;
      n.gCost = newCosts[k];
      const int dx = std::abs(rx + kNeighbourDx[k]), dy = std::abs(ry + kNeighbourDy[k]);
      // GetDistance(n, target): 40 min + 10 (max - min), in fewer operations.
      n.hCost = 10 * (dx + dy) + 20 * std::min(dx, dy);
      n.parent = current;
      openSet.AddOrUpdate(&n, inOpen);
      // The neighbourhood of every admitted cell is fetched as it is admitted: most are
      // expanded some expansions later, which gives the fetch time to land (fresh ground is
      // rarely in cache; fetching only the next cell's, one expansion ahead, was too late on
      // the larger grids). A prefetch changes no result. Addresses as integers: at the grid's
      // edge they may lie outside the array, which a prefetch tolerates and pointer arithmetic
      // does not.
      {
        const auto a = reinterpret_cast<uintptr_t>(&n);
        // A column's three hot parts (16 bytes each, 48 apart) span 112 bytes, two or three
        // cache lines; the admitted cell itself was just written.
        for (const uintptr_t c : {a - column, a, a + column}) {
          __builtin_prefetch(reinterpret_cast<const void*>(c - sizeof(Node)));
          __builtin_prefetch(reinterpret_cast<const void*>(c + sizeof(Node)));
        }
        __builtin_prefetch(reinterpret_cast<const void*>(a - column));
        __builtin_prefetch(reinterpret_cast<const void*>(a + column));
      }
    }
  }
  lastExpanded = expanded;
  return {{}, PathOutcome::None};  // every cell reachable from the start is closed
}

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
