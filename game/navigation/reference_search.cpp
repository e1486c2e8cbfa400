/*
 * Answers one path query by the steps of Pathfinding::FindPath, but keeps its search state in a
 * table built fresh for each search, not in the grid's cells. ReferenceFindPath settles a walkable
 * start and goal, runs Search, and runs it again through unit-held cells when the first finds no
 * path and a unit stands beside either end. Costs, ranking and turning points follow the service's
 * rules, so a change on one side needs its twin on the other for the answers to stay equal.
 */
#include "game/navigation/reference_search.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "game/navigation/heap.hpp"
#include "game/state/z.hpp"

namespace vorkan {

namespace {

// Search fields of one cell for one search, as a new grid would have them.
struct RefCell {
  Node* node = nullptr;
  int gCost = 0;
  int hCost = 0;
  RefCell* parent = nullptr;
  int heapIndex = 0;

  int fCost() const { return gCost + hCost; }
  int HeapIndex() const { return heapIndex; }
  void SetHeapIndex(int i) { heapIndex = i; }
  // Positive when this cell ranks higher: fCost 50 against 60 gives c = -1 and returns 1. Equal
  // fCost falls to the lower hCost.
  int CompareTo(const RefCell& o) const {
    int c = fCost() < o.fCost() ? -1 : (fCost() > o.fCost() ? 1 : 0);
    if (c == 0) c = hCost < o.hCost ? -1 : (hCost > o.hCost ? 1 : 0);
    return -c;
  }
};

// dx 3, dy 1 gives 40 + 20 = 60.
int Distance(const Node& a, const Node& b) {
  const int dx = std::abs(a.gridX - b.gridX);
  const int dy = std::abs(a.gridY - b.gridY);
  if (dx > dy) return 40 * dy + 10 * (dx - dy);
  return 40 * dx + 10 * (dy - dx);
}

Node* MoveBlocked(Grid& grid, Vector3 p, Node* cell) {
  const std::array<Vector3, 24>& table = p.x >= 0 && p.y >= 0   ? Z::spiralXposYpos
                                         : p.x >= 0 && p.y <= 0 ? Z::spiralXposYneg
                                         : p.x <= 0 && p.y >= 0 ? Z::spiralXnegYpos
                                                                : Z::spiralXnegYneg;
  // The 24th try is not tested here, so the result may still be blocked and the caller must check
  // it.
  for (int i = 0; i < 24; ++i) {
    if (cell->walkable) break;
    cell = &grid.NodeFromWorldPoint(p + table[static_cast<size_t>(i)]);
  }
  return cell;
}

// One A* from startNode to targetNode. `throughUnits`: cells blocked by units only (not
// walkable, no building) are entered too.
ReferenceAnswer Search(Grid& grid, Node* startNode, Node* targetNode, int budget,
                       bool throughUnits) {
  ReferenceAnswer result;
  auto passable = [&](const Node& n) { return n.walkable || (throughUnits && !n.building); };
  // Never resized after this, because parent links, the heap and closedSet hold pointers into it.
  std::vector<RefCell> cells(static_cast<size_t>(grid.MaxSize()));
  auto cellOf = [&](Node* n) -> RefCell& {
    RefCell& c = cells[static_cast<size_t>(n->gridX) * static_cast<size_t>(grid.gridSizeY) +
                       static_cast<size_t>(n->gridY)];
    c.node = n;
    return c;
  };
  RefCell* startCell = &cellOf(startNode);
  RefCell* targetCell = &cellOf(targetNode);
  startCell->parent = startCell;
  // Left at 0, no cell could beat the start as nearest, and every partial answer would come back
  // without points.
  startCell->hCost = Distance(*startNode, *targetNode);

  // Goal first, start excluded; one point on the start side of each turn, then start first.
  auto pointsTo = [&](RefCell* end) {
    std::vector<Node*> path;
    for (RefCell* c = end; c != startCell; c = c->parent) path.push_back(c->node);
    PathPoints points;
    // No real step is (0, 0), so the first pair always yields a point. From (0,0) via (1,0),
    // (2,0), (2,1) to goal (2,2), the points are (1,0), (2,1).
    int oldX = 0, oldY = 0;
    for (size_t i = 1; i < path.size(); ++i) {
      const int x = path[i - 1]->gridX - path[i]->gridX;
      const int y = path[i - 1]->gridY - path[i]->gridY;
      if (x != oldX || y != oldY) points.push_back(path[i]->worldPosition);
      oldX = x;
      oldY = y;
    }
    std::reverse(points.begin(), points.end());
    return points;
  };

  Heap<RefCell> openSet(grid.MaxSize());
  std::unordered_set<const RefCell*> closedSet;
  RefCell* nearest = startCell;
  openSet.Add(startCell);
  while (openSet.Count() > 0) {
    RefCell* current = openSet.RemoveFirst();
    closedSet.insert(current);
    if (current == targetCell) {
      result.answer = {pointsTo(targetCell), PathOutcome::Found};
      return result;
    }
    if (current->hCost < nearest->hCost) nearest = current;
    // Tested after the goal, so a goal taken out with the budget spent still counts as found. The
    // cell that meets the limit is not expanded, yet may be the nearest.
    if (result.expanded == budget) {
      result.answer.outcome = PathOutcome::Partial;
      if (nearest != startCell) {
        result.answer.points = pointsTo(nearest);
        result.answer.points.push_back(nearest->node->worldPosition);
      }
      return result;
    }
    ++result.expanded;
    for (Node* n : grid.GetNeighbours(*current->node)) {
      RefCell* nc = &cellOf(n);
      if (!passable(*n) || closedSet.count(nc) > 0) continue;
      const int newCost = current->gCost + Distance(*current->node, *n) + n->movementPenalty;
      // An unseen cell has gCost 0, which no positive newCost undercuts; the Contains test is what
      // admits it.
      if (newCost < nc->gCost || !openSet.Contains(nc)) {
        nc->gCost = newCost;
        nc->hCost = Distance(*n, *targetNode);
        nc->parent = current;
        if (openSet.Contains(nc)) {
          openSet.UpdateItem(nc);
        } else {
          openSet.Add(nc);
        }
      }
    }
  }
  result.answer.outcome = PathOutcome::None;
  return result;
}

}  // namespace

ReferenceAnswer ReferenceFindPath(Grid& grid, Vector3 start, Vector3 end, int budget) {
  const ReferenceAnswer none;
  Node* startNode = &grid.NodeFromWorldPoint(start);
  Node* targetNode = &grid.NodeFromWorldPoint(end);
  if (!startNode->building) {
    // Written to the grid itself and not restored here. Done before the goal is tested, so a goal
    // in the same cell needs no move.
    startNode->walkable = true;
  } else if (!startNode->walkable) {
    startNode = MoveBlocked(grid, start, startNode);
  }
  const Node* const goalCell = targetNode;
  if (!targetNode->walkable) targetNode = MoveBlocked(grid, end, targetNode);
  if (!startNode->walkable) return none;
  if (!targetNode->walkable) {
    // Still blocked: the walkable cell nearest the goal's own cell, by squared distance, then
    // x, then y.
    Node* nearest = nullptr;
    long long nearestDistance = 0;
    for (int x = 0; x < grid.gridSizeX; ++x) {
      for (int y = 0; y < grid.gridSizeY; ++y) {
        Node& n = grid.NodeAt(x, y);
        const long long dx = x - goalCell->gridX, dy = y - goalCell->gridY;
        // The strict test keeps the first of equals, and the scan order makes that the least x,
        // then y: around (5,5), (4,5) beats (5,4).
        if (n.walkable && (nearest == nullptr || dx * dx + dy * dy < nearestDistance)) {
          nearest = &n;
          nearestDistance = dx * dx + dy * dy;
        }
      }
    }
    if (nearest == nullptr) return none;
    targetNode = nearest;
  }

  ReferenceAnswer result = Search(grid, startNode, targetNode, budget, false);
  // The unit-held edge: searched again through the cells units hold, as the service does.
  auto besideAUnit = [&](const Node& c) {
    for (Node* n : grid.GetNeighbours(c)) {
      if (!n->walkable && !n->building) return true;
    }
    return false;
  };
  if (result.answer.outcome == PathOutcome::None &&
      (besideAUnit(*startNode) || besideAUnit(*targetNode))) {
    const int first = result.expanded;
    result = Search(grid, startNode, targetNode, budget, true);
    // Each search has the full budget, so the sum can reach twice that.
    result.expanded += first;
  }
  return result;
}

}  // namespace vorkan
