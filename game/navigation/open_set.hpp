#pragma once
// OpenSet: the path search's open heap. The same binary heap as Heap<Node> -- same slots,
// same sift rules, same ties, so the same cell comes out first in every case -- made for speed:
// - items are cell numbers, and each slot keeps a copy of its cell's rank (fCost, hCost, packed
//   into one number), so sifting compares slots in one compact array and never loads a cell;
// - the slot of each cell is kept in a plain array the caller gives (one int per cell), not
//   in the cells, so a sift writes only compact memory;
// - sifts move a hole instead of swapping, which ends in the same arrangement with fewer writes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorkan {

class OpenSet {
 public:
  struct Slot {
    uint64_t rank;   // Rank(fCost, hCost): smaller ranks higher
    uint32_t index;  // the cell
  };

  // fCost in the high half, hCost in the low half, each biased so signed order is kept: one
  // unsigned comparison orders by fCost, then hCost, as Node::CompareTo does.
  static uint64_t Rank(int fCost, int hCost) {
    const uint32_t f = static_cast<uint32_t>(fCost) ^ 0x80000000u;
    const uint32_t h = static_cast<uint32_t>(hCost) ^ 0x80000000u;
    return (uint64_t{f} << 32) | h;
  }
  static int HCostOf(uint64_t rank) {
    return static_cast<int>(static_cast<uint32_t>(rank) ^ 0x80000000u);
  }

  // Empties the heap keeping its storage; grows it to `capacity` slots if needed.
  // `slotOf[cell]` is where the heap writes each item's slot; it must outlive the use.
  void Reset(int capacity, int32_t* slotOf) {
    if (slots_.size() < static_cast<size_t>(capacity)) slots_.resize(static_cast<size_t>(capacity));
    count_ = 0;
    slotOf_ = slotOf;
  }
  int Count() const { return count_; }
  // The item that would come out next (the heap must not be empty).
  uint32_t First() const { return slots_[0].index; }

  void Add(uint32_t cell, uint64_t rank) {
    const int i = count_;
    ++count_;
    SortUp(i, {rank, cell});
  }

  // The heap must not be empty.
  Slot RemoveFirst() {
    const Slot first = slots_[0];
    --count_;
    if (count_ > 0) SortDown(slots_[static_cast<size_t>(count_)]);
    return first;
  }

  // After lowering the cell's rank (the cell is in the heap).
  void UpdateItem(uint32_t cell, uint64_t rank) { SortUp(slotOf_[cell], {rank, cell}); }

  // UpdateItem when `inHeap`, else Add; the slot to lift from is chosen without a branch (which
  // of the two a neighbour needs is a coin flip).
  void AddOrUpdate(uint32_t cell, uint64_t rank, bool inHeap) {
    const int i = inHeap ? slotOf_[cell] : count_;
    count_ += static_cast<int>(!inHeap);
    SortUp(i, {rank, cell});
  }

 private:
  // a ranks strictly higher than b (Node::CompareTo > 0).
  static bool Higher(const Slot& a, const Slot& b) { return a.rank < b.rank; }

  // Lifts s from slot i while it ranks strictly higher than its parent.
  void SortUp(int i, Slot s) {
    Slot* const slots = slots_.data();
    int32_t* const slotOf = slotOf_;
    while (i > 0) {
      const int parent = (i - 1) / 2;
      const Slot p = slots[parent];
      if (!Higher(s, p)) break;
      slots[i] = p;
      slotOf[p.index] = i;
      i = parent;
    }
    slots[i] = s;
    slotOf[s.index] = i;
  }

  // Places s (the former last slot) from the root down; the left child wins a tie between
  // children, and s stops above a child that does not rank strictly higher.
  void SortDown(Slot s) {
    // Locals: the slot writes go through an int pointer, which could alias count_ for all the
    // compiler knows, and would reload it every level.
    const int count = count_;
    Slot* const slots = slots_.data();
    int32_t* const slotOf = slotOf_;
    int i = 0;
    while (true) {
      const int left = 2 * i + 1;
      if (left >= count) break;
      int child = left;
      // Added as 0 or 1 rather than branched on: which child wins is a coin flip.
      if (left + 1 < count) child += static_cast<int>(Higher(slots[left + 1], slots[left]));
      const Slot c = slots[child];
      if (!Higher(c, s)) break;
      slots[i] = c;
      slotOf[c.index] = i;
      i = child;
    }
    slots[i] = s;
    slotOf[s.index] = i;
  }

  std::vector<Slot> slots_;
  int count_ = 0;
  int32_t* slotOf_ = nullptr;
};

}  // namespace vorkan
