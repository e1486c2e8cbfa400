#pragma once
// Node: one cell of the navigation grid. Cells live in one flat array owned by Grid and keep
// their address for the whole scene, so a cell's identity is its address.
//
// Two groups of fields, with different owners:
// - obstacle fields (`walkable`, `building`, `movementPenalty`): written whole by the main
//   thread (building pass), the grid worker (unit pass) and the path worker (start cell), read
//   by all; each is its own relaxed atomic and readers accept a pass seen half done.
// - search fields (`gCost`, `hCost`, `parent`, `heapIndex`, `searchMark`): the path worker's
//   alone. They are valid only when `searchMark` is one of the running search's two marks (open,
//   closed; see Grid::NewSearchMarks); any other value means "untouched by this search": gCost 0,
//   hCost 0, no parent, slot 0, unreached. So every search starts from fresh fields without a
//   pass over all cells. (The path search keeps the hCost of the cells it admits in its open
//   heap's ranks; it writes `hCost` of the start cell only.)
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// A flag kept as a byte holding 0 or 1, so that a reader may take it as a number without a
// conversion (the path search builds bit masks from flags).
template <>
class Relaxed<bool> {
 public:
  Relaxed() = default;
  Relaxed(bool v) : v_(static_cast<uint8_t>(v)) {}  // NOLINT: reads like the plain field
  Relaxed(const Relaxed&) = delete;
  Relaxed& operator=(const Relaxed&) = delete;
  Relaxed& operator=(bool v) {
    v_.store(static_cast<uint8_t>(v), std::memory_order_relaxed);
    return *this;
  }
  operator bool() const { return v_.load(std::memory_order_relaxed) != 0; }  // NOLINT
  // The flag as 0 or 1.
  unsigned Bit() const { return v_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint8_t> v_{};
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
    gridX = static_cast<int16_t>(_gridX);
    gridY = static_cast<int16_t>(_gridY);
    movementPenalty = _penalty;
    gCost = 0;
    hCost = 0;
    parent = nullptr;
    heapIndex = 0;
    searchMark = kUntouched;
  }

  // The searchMark of a cell no search has reached since the grid was made (or the marks
  // wrapped): above every mark a search uses, see Grid::NewSearchMarks.
  static constexpr uint32_t kUntouched = 0xFFFFFFFFu;

  int fCost() const { return gCost + hCost; }

  // gCost in the low half and searchMark in the high half of one number, read in one load
  // (the path search's admission test compares both at once; see Pathfinding::AStar).
  uint64_t SearchKey() const;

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

  // Laid out hot first: what the search reads of each neighbour sits in the first 16 bytes.
  Relaxed<bool> walkable;
  Relaxed<bool> building;
  // 0 on free ground, 1000 under a ground unit; never negative, so that costs are never
  // negative either (the search compares them as unsigned numbers, see SearchKey).
  Relaxed<int32_t> movementPenalty;
  int gCost = 0;
  // Open or closed in the search whose marks it holds; kUntouched (never a search's mark):
  // untouched. One word for both stamp and state, so one comparison answers "closed in this
  // search". Right after gCost: the search reads both as one number (SearchKey).
  uint32_t searchMark = kUntouched;
  int hCost = 0;
  int heapIndex = 0;  // where the cell sits in the open heap (OpenSet: its slot's byte offset)
  // Indices in Grid::grid, fixed after creation; 16 bits (Grid::kMaxCellsPerSide) so that a
  // cell takes 48 bytes: a cell's hot first 16 bytes then never straddle two cache lines, and
  // the search touches fewer lines per neighbourhood.
  int16_t gridX = 0, gridY = 0;
  Vector3 worldPosition;  // centre of the cell, world units; fixed after creation
  Node* parent = nullptr;
};

static_assert(sizeof(Node) == 48 || sizeof(void*) != 8);

inline uint64_t Node::SearchKey() const {
  static_assert(std::endian::native == std::endian::little);
  static_assert(offsetof(Node, searchMark) == offsetof(Node, gCost) + sizeof(int));
  uint64_t key;
  std::memcpy(&key, reinterpret_cast<const char*>(this) + offsetof(Node, gCost), sizeof key);
  return key;
}

}  // namespace vorkan
