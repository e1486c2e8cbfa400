#pragma once
// OpenSet: the path search's open heap. The same binary heap as Heap<Node> -- same slots,
// same sift rules, same ties, so the same cell comes out first in every case -- with one
// change for speed: each slot keeps a copy of its cell's rank (fCost, hCost, packed into one
// number) beside the pointer. Sifting then compares slots in one compact array instead of loading
// two cells per comparison (cells are 56 bytes apart in a 2 MB array and mostly not in cache).
// Sifts move a hole instead of swapping, which ends in the same arrangement with fewer writes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/navigation/node.hpp"

namespace vorkan {

class OpenSet {
 public:
  // Empties the heap keeping its storage; grows it to `capacity` slots if needed.
  void Reset(int capacity) {
    if (slots_.size() < static_cast<size_t>(capacity)) slots_.resize(static_cast<size_t>(capacity));
    count_ = 0;
  }
  int Count() const { return count_; }
  // The cell that would come out next (the heap must not be empty).
  Node* First() const { return slots_[0].node; }

  void Add(Node* n) {
    const int i = count_;
    ++count_;
    SortUp(i, {Rank(*n), n});
  }

  Node* RemoveFirst() {
    Node* first = slots_[0].node;
    --count_;
    if (count_ > 0) SortDown(slots_[static_cast<size_t>(count_)]);
    return first;
  }

  // After lowering n's cost (n is in the heap).
  void UpdateItem(Node* n) { SortUp(n->heapIndex, {Rank(*n), n}); }

 private:
  struct Slot {
    uint64_t rank;  // (fCost, hCost) as one number: smaller ranks higher
    Node* node;
  };
  // fCost in the high half, hCost in the low half, each biased so signed order is kept: one
  // unsigned comparison orders by fCost, then hCost, as Node::CompareTo does.
  static uint64_t Rank(const Node& n) {
    const uint32_t f = static_cast<uint32_t>(n.fCost()) ^ 0x80000000u;
    const uint32_t h = static_cast<uint32_t>(n.hCost) ^ 0x80000000u;
    return (uint64_t{f} << 32) | h;
  }
  // a ranks strictly higher than b (Node::CompareTo > 0).
  static bool Higher(const Slot& a, const Slot& b) { return a.rank < b.rank; }

  void Put(int i, const Slot& s) {
    slots_[static_cast<size_t>(i)] = s;
    s.node->heapIndex = i;
  }

  // Lifts s from slot i while it ranks strictly higher than its parent.
  void SortUp(int i, Slot s) {
    while (i > 0) {
      const int parent = (i - 1) / 2;
      const Slot& p = slots_[static_cast<size_t>(parent)];
      if (!Higher(s, p)) break;
      Put(i, p);
      i = parent;
    }
    Put(i, s);
  }

  // Places s (the former last slot) from the root down; the left child wins a tie between
  // children, and s stops above a child that does not rank strictly higher.
  void SortDown(Slot s) {
    int i = 0;
    while (true) {
      const int left = 2 * i + 1;
      if (left >= count_) break;
      int child = left;
      const int right = left + 1;
      // Added as 0 or 1 rather than branched on: which child wins is a coin flip.
      if (right < count_) {
        child += static_cast<int>(
            Higher(slots_[static_cast<size_t>(right)], slots_[static_cast<size_t>(left)]));
      }
      if (!Higher(slots_[static_cast<size_t>(child)], s)) break;
      Put(i, slots_[static_cast<size_t>(child)]);
      i = child;
    }
    Put(i, s);
  }

  std::vector<Slot> slots_;
  int count_ = 0;
};

}  // namespace vorkan
