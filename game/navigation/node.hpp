#pragma once
// Node: one cell of the navigation grid. Cells live in one flat array owned by Grid and keep
// their address for the whole scene, so a cell's identity is its address.
//
// Two groups of fields, with different owners:
// - obstacle fields (`walkable`, `building`, `movementPenalty`): written whole by the main
//   thread (building pass), the grid worker (unit pass) and the path worker (start cell), read
//   by all; each is its own relaxed atomic and readers accept a pass seen half done.
// - search fields (`gCost`, `hCost`, `parent`, `heapIndex`): the ranking of Heap<Node> and the
//   parent chain of RetracePath. The service's search keeps its own compact copy of what it
//   needs per cell (Pathfinding::SearchCell) and leaves these alone.
#include <atomic>
#include <cstdint>

#include "engine/core/math.hpp"

namespace vorkan {

using engine::Vector3;

// A field written whole from several threads, with no order against other fields.
template <class T>
class Relaxed {
 public:
  Relaxed() = default;
  Relaxed(T v) : v_(v) {}  // NOLINT: reads like the plain field it stands for
  Relaxed(const Relaxed&) = delete;
  Relaxed& operator=(const Relaxed&) = delete;
  Relaxed& operator=(T v) {
    v_.store(v, std::memory_order_relaxed);
    return *this;
  }
  operator T() const { return v_.load(std::memory_order_relaxed); }  // NOLINT

 private:
  std::atomic<T> v_{};
};

class Node {
 public:
  Node() = default;
  Node(bool _walkable, Vector3 _worldPos, int _gridX, int _gridY, int _penalty) {
    Reset(_walkable, _worldPos, _gridX, _gridY, _penalty);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Sets the fields as a newly made cell has them (the grid builds its array in place).
  void Reset(bool _walkable, Vector3 _worldPos, int _gridX, int _gridY, int _penalty) {
    walkable = _walkable;
    building = false;
    worldPosition = _worldPos;
    gridX = _gridX;
    gridY = _gridY;
    movementPenalty = _penalty;
    gCost = 0;
    hCost = 0;
    parent = nullptr;
    heapIndex = 0;
  }

  int fCost() const { return gCost + hCost; }

  // Heap item interface (see heap.hpp).
  int HeapIndex() const { return heapIndex; }
  void SetHeapIndex(int index) { heapIndex = index; }
  // Positive when this cell ranks higher: lower fCost first, then lower hCost.
  int CompareTo(const Node& other) const {
    const int f = fCost(), of = other.fCost();
    int c = (f > of) - (f < of);
    if (c == 0) c = (hCost > other.hCost) - (hCost < other.hCost);
    return -c;
  }

  // Where a cell stands in a running search (open heap, closed set).
  enum SearchState : uint8_t { kUnreached, kOpen, kClosed };

  Relaxed<bool> walkable;
  Relaxed<bool> building;
  Relaxed<int32_t> movementPenalty;  // 0 on free ground, 1000 under a ground unit
  int gCost = 0;
  int hCost = 0;
  int heapIndex = 0;
  int gridX = 0, gridY = 0;  // indices in Grid::grid; fixed after creation
  Vector3 worldPosition;     // centre of the cell, world units; fixed after creation
  Node* parent = nullptr;    // last: no padding, so a cell takes 48 bytes, not 56
};
static_assert(sizeof(Node) == 48, "the search streams cells; keep them small");

}  // namespace vorkan
