#pragma once
// OpenSet: the path search's open heap. The same binary heap as Heap<Node> -- same slots,
// same sift rules, same ties, so the same cell comes out first in every case -- with one
// change for speed: each slot keeps a copy of its cell's rank (fCost, hCost, packed into one
// number) beside the pointer. Sifting then compares slots in one compact array instead of loading
// two cells per comparison (cells are 56 bytes apart in a 2 MB array and mostly not in cache).
// Sifts move a hole instead of swapping, which ends in the same arrangement with fewer writes.
// Slots count from 1 (parent i / 2, children 2i and 2i + 1): slot 0 holds a marker that ranks
// above every cell, so a rising cell stops below it without a separate test for the root.
//
// The heap is a small value over storage its user keeps (OpenSet::Storage, reused from search
// to search): made as a local of the search, its count and slot pointer stay in registers,
// where as members of a longer-lived object every write of a cell's heapIndex would force
// them back to memory (the compiler cannot tell the int fields apart).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/navigation/node.hpp"

namespace vorkan {

class OpenSet {
 public:
  struct Slot {
    uint64_t rank;  // (fCost, hCost) as one number: smaller ranks higher
    Node* node;
  };
  using Storage = std::vector<Slot>;

  // An empty heap of up to `capacity` cells over `storage`, grown if needed (never shrunk).
  OpenSet(Storage& storage, int capacity) {
    // Two slots more than the capacity, for the top and end markers.
    if (storage.size() < static_cast<size_t>(capacity) + 2) {
      storage.resize(static_cast<size_t>(capacity) + 2);
    }
    slots_ = storage.data();
    slots_[0] = kTop;
    slots_[1] = kEnd;
  }

  // The most cells the heap may hold: the last slot's byte offset must fit a cell's heapIndex.
  static constexpr int kMaxCapacity = INT_MAX / 16;

  int Count() const { return count_; }
  // fCost in the high half, hCost in the low half, each biased so signed order is kept: one
  // unsigned comparison orders by fCost, then hCost, as Node::CompareTo does.
  static uint64_t Rank(int fCost, int hCost) {
    const uint32_t f = static_cast<uint32_t>(fCost) ^ 0x80000000u;
    const uint32_t h = static_cast<uint32_t>(hCost) ^ 0x80000000u;
    return (uint64_t{f} << 32) | h;
  }
  // The hCost a rank was made from.
  static int HCost(uint64_t rank) {
    return static_cast<int>(static_cast<uint32_t>(rank) ^ 0x80000000u);
  }

  // The cell that would come out next (the heap must not be empty).
  Node* First() const { return slots_[1].node; }

  void Add(Node* n) { AddOrUpdate(n, false, Rank(n->fCost(), n->hCost)); }
  // After lowering n's cost (n is in the heap).
  void UpdateItem(Node* n) { AddOrUpdate(n, true, Rank(n->fCost(), n->hCost)); }
  // Add (inHeap false) or UpdateItem (true) at `rank` (Rank of the cell's costs), chosen
  // without a branch: in a search whether an admitted cell was already open is a coin flip.
  void AddOrUpdate(Node* n, bool inHeap, uint64_t rank) {
    const int keep = -static_cast<int>(inHeap);  // all ones or zero
    count_ += 1 + keep;
    const int end = count_ * static_cast<int>(kSlot);
    const int at = end + ((n->heapIndex - end) & keep);
    SortUp(static_cast<size_t>(at), {rank, n});
    // No end marker past the new last slot: only SortDown reads past the last item, and
    // RemoveFirst puts the marker there before every SortDown.
  }

  // The heap must not be empty.
  Node* RemoveFirst() { return RemoveFirstSlot().node; }
  // The same, as its slot: the cell and the rank it held.
  Slot RemoveFirstSlot() {
    const Slot first = slots_[1];
    const Slot last = slots_[count_];
    slots_[count_] = kEnd;
    --count_;
    if (count_ > 0) SortDown(last);
    return first;
  }

 private:
  // Kept in the slot just past the last item: it ranks below every cell, so a right child that
  // does not exist never wins and SortDown needs no test for it.
  static constexpr Slot kEnd{~uint64_t{0}, nullptr};
  // Kept in slot 0, the root's parent: it ranks above every cell (no cell has both costs at
  // INT_MIN), so SortUp stops at the root by the rank test alone.
  static constexpr Slot kTop{0, nullptr};

  // a ranks strictly higher than b (Node::CompareTo > 0).
  static bool Higher(const Slot& a, const Slot& b) { return a.rank < b.rank; }

  // Slots are addressed by byte offset from slots_ (slot number times sizeof(Slot)) in the
  // sifts: a level down is a doubling, a level up a halving rounded down to a slot, and no
  // multiplication by the slot size is left at each level. A cell's heapIndex holds that
  // offset too (Heap<Node> keeps slot numbers there; the two never share a cell in a search),
  // so a move writes it without a division.
  static constexpr size_t kSlot = sizeof(Slot);
  static_assert(kSlot == 16);  // the rounding in Up, and kMaxCapacity
  const Slot& At(size_t offset) const {
    return *reinterpret_cast<const Slot*>(reinterpret_cast<const char*>(slots_) + offset);
  }
  static size_t Up(size_t offset) { return (offset >> 1) & ~(kSlot - 1); }
  void Put(size_t offset, const Slot& s) {
    *reinterpret_cast<Slot*>(reinterpret_cast<char*>(slots_) + offset) = s;
    s.node->heapIndex = static_cast<int>(offset);
  }

  // The winning child of the pair at byte offset `left`: the right one only when it ranks
  // strictly higher. Chosen without a branch (which child wins is a coin flip), and on x86-64
  // by a conditional move, which the compiler would otherwise turn into a branch or a longer
  // mask sum: this choice is the chain every level of SortDown waits on.
  size_t Winner(size_t left) const {
#if defined(__x86_64__)
    size_t child = left;
    __asm__("cmpq %[l], %[r]\n\tcmovb %[right], %[child]"
            : [child] "+r"(child)
            : [r] "r"(At(left + kSlot).rank), [l] "r"(At(left).rank), [right] "r"(left + kSlot)
            : "cc");
    return child;
#else
    return left + (kSlot & (size_t{0} - static_cast<size_t>(Higher(At(left + kSlot), At(left)))));
#endif
  }

  // Lifts s from the slot at byte offset `at` while it ranks strictly higher than its parent.
  void SortUp(size_t at, Slot s) {
    while (true) {
      const size_t parent = Up(at);
      const Slot& p = At(parent);
      if (!Higher(s, p)) break;
      Put(at, p);
      at = parent;
    }
    Put(at, s);
  }

  // Places s (the former last slot) from the root down, where the plain sift would: it takes
  // the winning child at each level (the left one on a tie) and stops above the first one that
  // does not rank strictly higher than s. Done in two legs: every winner up a level all the way
  // to the bottom, with no comparison against s (the last cell mostly belongs near the bottom
  // again), then s up from there past the winners that should not have moved; those are the
  // lower part of the path, because ranks only fall along it.
  void SortDown(Slot s) {
    const size_t end = static_cast<size_t>(count_) * kSlot;  // the last item's slot
    size_t at = kSlot;                                       // the root
    for (size_t left = 2 * at; left <= end; left = 2 * at) {
      // At the end the right child is the end marker, which never wins.
      const size_t child = Winner(left);
      Put(at, At(child));
      at = child;
    }
    // The top marker ranks above s, so this stops at the root at the latest.
    while (!Higher(At(Up(at)), s)) {
      Put(at, At(Up(at)));
      at = Up(at);
    }
    Put(at, s);
  }

  Slot* slots_ = nullptr;
  int count_ = 0;
};

}  // namespace vorkan
