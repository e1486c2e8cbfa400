#include "game/navigation/pathfinding.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  PathAnswer answer = AStar(startNode, targetNode, false);
  // No way out of the start's pocket, or into the goal's, but units stand at its edge: in a
  // packed army every cell around a unit holds a comrade, and those move off. Search again
  // through the cells units hold (at their penalty), so the unit sets off with the others
  // instead of staying for good; a pocket walled by buildings still answers no path.
  if (answer.outcome == PathOutcome::None &&
      (BesideAUnit(*g, *startNode) || BesideAUnit(*g, *targetNode))) {
    const int first = lastExpanded;
    answer = AStar(startNode, targetNode, true);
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

namespace {
// GetNeighbours' order (dx outer, dy inner) and the step cost of each (GetDistance of 1 step).
constexpr int kNeighbourDx[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int kNeighbourDy[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNeighbourStep[8] = {40, 10, 40, 10, 10, 40, 10, 40};
}  // namespace

void Pathfinding::PrepareSearchCells(Grid& g) {
  const int sx = g.gridSizeX + 2, sy = g.gridSizeY + 2;
  if (sx != searchSizeX_ || sy != searchSizeY_) {
    searchSizeX_ = sx;
    searchSizeY_ = sy;
    const size_t cells = static_cast<size_t>(sx) * static_cast<size_t>(sy);
    reach_.assign(cells + 1, kShut);
    penalty_.assign(cells, 0);
    parent_.assign(cells, 0);
    heapSlot_.assign(cells, 0);
    blocksY_ = ((sy - 1) >> kBlockShiftY) + 1;
    blockStamp_.assign(static_cast<size_t>((((sx - 1) >> kBlockShiftX) + 1) * blocksY_), 0);
    searchNumber_ = 0;
  }
  if (++searchNumber_ == 0) {
    // Wrapped after 2^32 searches: forget every old fill once.
    std::fill(blockStamp_.begin(), blockStamp_.end(), 0u);
    searchNumber_ = 1;
  }
}

void Pathfinding::FillBlock(Grid& g, int bx, int by) {
  blockStamp_[static_cast<size_t>(bx * blocksY_ + by)] = searchNumber_;
  const int x0 = bx << kBlockShiftX, y0 = by << kBlockShiftY;
  const int x1 = std::min(x0 + (1 << kBlockShiftX), searchSizeX_);
  const int y1 = std::min(y0 + (1 << kBlockShiftY), searchSizeY_);
  const int sizeX = g.gridSizeX, sizeY = g.gridSizeY;
  for (int px = x0; px < x1; ++px) {
    const size_t column = static_cast<size_t>(px) * static_cast<size_t>(searchSizeY_);
    int32_t* reach = &reach_[column];
    int32_t* penalty = &penalty_[column];
    const int x = px - 1;
    // Search cells [inner0, inner1) of this column are grid cells, the others border.
    int inner0 = y1, inner1 = y1;
    if (x >= 0 && x < sizeX) {
      inner0 = std::max(y0, 1);
      inner1 = std::min(y1, sizeY + 1);
    }
    for (int py = y0; py < std::min(inner0, y1); ++py) {
      reach[py] = kShut;
      penalty[py] = 0;
    }
    if (inner0 < inner1) {
      const Node* nodes = &g.NodeAt(x, 0) - 1;  // nodes[py] is the cell of search cell py
      for (int py = inner0; py < inner1; ++py) {
        // kShut ^ -1 is kUnreached; chosen without a branch (walls are a coin flip in a maze).
        const Node& n = nodes[py];
        const auto walkable = static_cast<int32_t>(
            static_cast<bool>(n.walkable) || (throughUnits_ && !static_cast<bool>(n.building)));
        reach[py] = kShut ^ -walkable;
        penalty[py] = nodes[py].movementPenalty;
      }
    }
    for (int py = std::max(inner1, inner0); py < y1; ++py) {
      reach[py] = kShut;
      penalty[py] = 0;
    }
  }
}

PathPoints Pathfinding::RetraceSearch(Grid& g, uint32_t start, uint32_t end) {
  // The same cells, in the same order, as RetracePath over the cells' parents.
  const uint32_t sy = static_cast<uint32_t>(searchSizeY_);
  retraced_.clear();
  for (uint32_t c = end; c != start; c = parent_[c]) {
    if (retraced_.size() > parent_.size()) {
      log::Error("Pathfinding: broken parent chain while retracing a path");
      return {};
    }
    retraced_.push_back(&g.NodeAt(static_cast<int>(c / sy) - 1, static_cast<int>(c % sy) - 1));
  }
  PathPoints points = SimplifyPath(retraced_);
  std::reverse(points.begin(), points.end());
  return points;
}

namespace {
// The admission decision for the eight neighbours, bit k for neighbour k: gCost(current) +
// step < reach. `reach` points at the current cell; `sy` is the column length.
unsigned Admitted(const int32_t* reach, int sy, int cg) {
#if defined(__SSE2__)
  // Three columns of four (the fourth lane and the current cell are dropped).
  const __m128i diagonal = _mm_setr_epi32(cg + 40, cg + 10, cg + 40, 0);
  const __m128i middle = _mm_setr_epi32(cg + 10, 0, cg + 10, 0);
  auto column = [&](int offset, __m128i limit) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reach + offset - 1));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(limit, r))));
  };
  const unsigned left = column(-sy, diagonal) & 7u, mid = column(0, middle);
  const unsigned right = column(sy, diagonal) & 7u;
  return left | ((mid & 1u) << 3) | ((mid & 4u) << 2) | (right << 5);
#else
  unsigned admitted = 0;
  for (int k = 0; k < 8; ++k) {
    const int32_t r = reach[kNeighbourDx[k] * sy + kNeighbourDy[k]];
    admitted |= static_cast<unsigned>(cg + kNeighbourStep[k] < r) << k;
  }
  return admitted;
#endif
}
}  // namespace

// The A* of the service. Why this form is fast, answer for answer equal to the plain one
// (reference_search.cpp, proven by the differential tests):
// - the search works on its own compact arrays (reach_, penalty_, parent_), filled block by
//   block as it reaches them: every search starts fresh without touching all cells, reads
//   each cell once, and the border spares the neighbour loop every bounds test;
// - "walkable, not closed, and unreached or reached at a higher cost" is one comparison per
//   neighbour against reach_, made for all eight at once; the admitted ones are then updated
//   in neighbour order (deciding first changes nothing: admitting a cell writes only that cell
//   and heap slots, never what decides for another neighbour);
// - the open heap (OpenSet) keeps its storage between searches, holds cell numbers with a
//   copy of each rank, and keeps its slots in a compact array.
// Neighbour order, costs, heap ties and the expansion budget are those of the plain search.
PathAnswer Pathfinding::AStar(Node* startNode, Node* targetNode, bool throughUnits) {
  Grid& g = *grid.get();
  throughUnits_ = throughUnits;
  PrepareSearchCells(g);
  const int sy = searchSizeY_;
  openSet_.Reset(g.MaxSize(), heapSlot_.data());
  int32_t* const reach = reach_.data();
  const int32_t* const penalty = penalty_.data();
  uint32_t* const parent = parent_.data();
  auto numberOf = [sy](const Node* n) {
    return static_cast<uint32_t>((n->gridX + 1) * sy + n->gridY + 1);
  };
  const uint32_t start = numberOf(startNode), target = numberOf(targetNode);
  const int tx = targetNode->gridX + 1, ty = targetNode->gridY + 1;
  ReachAround(g, startNode->gridX + 1, startNode->gridY + 1);
  // Its true distance, so that it competes as the nearest closed cell; the start leaves the heap
  // first whatever its rank.
  const int startH = GetDistance(*startNode, *targetNode);
  reach[start] = -penalty[start];  // gCost 0
  openSet_.Add(start, OpenSet::Rank(startH, startH));
  uint32_t nearest = start;  // the closed cell of least hCost, the first closed among equals
  int nearestH = startH;
  int offsets[8];
  for (int k = 0; k < 8; ++k) offsets[k] = kNeighbourDx[k] * sy + kNeighbourDy[k];
  int expanded = 0;
  const int budget = expansionBudget;
  while (openSet_.Count() > 0) {
    const OpenSet::Slot popped = openSet_.RemoveFirst();
    const uint32_t current = popped.index;
    const int cg = reach[current] + penalty[current];
    reach[current] = kShut;  // closed
    if (current == target) {
      lastExpanded = expanded;
      return {RetraceSearch(g, start, target), PathOutcome::Found};
    }
    const int currentH = OpenSet::HCostOf(popped.rank);
    if (currentH < nearestH) {
      nearest = current;
      nearestH = currentH;
    }
    if (expanded >= budget) {
      lastExpanded = expanded;
      PathAnswer answer{{}, PathOutcome::Partial};
      if (nearest == start) return answer;  // nothing closed lies nearer the goal
      answer.points = RetraceSearch(g, start, nearest);
      // Its own centre too (a goal never is a point): the unit asks again from there.
      answer.points.push_back(
          g.NodeAt(static_cast<int>(nearest) / sy - 1, static_cast<int>(nearest) % sy - 1)
              .worldPosition);
      return answer;
    }
    ++expanded;
    const int cx = static_cast<int>(current) / sy, cy = static_cast<int>(current) % sy;
    ReachAround(g, cx, cy);
    unsigned admitted = Admitted(reach + current, sy, cg);
    while (admitted != 0) {
      const int k = std::countr_zero(admitted);
      admitted &= admitted - 1;
      const auto n = static_cast<uint32_t>(static_cast<int>(current) + offsets[k]);
      const int step = cg + kNeighbourStep[k];
      const int newCost = step + penalty[n];
      const bool inOpen = reach[n] != kUnreached;
      reach[n] = step;  // newCost less the cell's penalty
      parent[n] = current;
      const int dx = std::abs(cx + kNeighbourDx[k] - tx), dy = std::abs(cy + kNeighbourDy[k] - ty);
      const int h = 40 * std::min(dx, dy) + 10 * std::abs(dx - dy);  // GetDistance(n, target)
      const uint64_t rank = OpenSet::Rank(newCost + h, h);
      openSet_.AddOrUpdate(n, rank, inOpen);
    }
  }
  lastExpanded = expanded;
  return {{}, PathOutcome::None};  // every cell reachable from the start is closed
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
