#pragma once
// Heap: the open set of the path search. A fixed-capacity binary heap whose items carry their
// own slot (HeapIndex), so membership tests and priority raises take no search. The heap holds
// pointers to items it does not own.
//
// Exact order matters: the search's answer among equal-cost routes depends on which equal
// item comes out first, so SortUp/SortDown keep their tie rules (an item never passes an
// equal-ranking parent; on a tie between children the left one is chosen).
#include <cassert>
#include <concepts>
#include <cstddef>
#include <vector>

namespace vorkan {

// Item of a Heap: a writable slot number and a ranking (positive = higher priority).
template <class T>
concept IHeapItem = requires(T& a, const T& b, int i) {
  { b.HeapIndex() } -> std::convertible_to<int>;
  a.SetHeapIndex(i);
  { b.CompareTo(b) } -> std::convertible_to<int>;
};

template <IHeapItem T>
class Heap {
 public:
  explicit Heap(int maxHeapSize) : items(static_cast<std::size_t>(maxHeapSize), nullptr) {}

  // The caller never adds an item twice, nor beyond the capacity.
  void Add(T* item) {
    assert(currentItemCount < static_cast<int>(items.size()));
    item->SetHeapIndex(currentItemCount);
    items[static_cast<std::size_t>(currentItemCount)] = item;
    SortUp(item);
    ++currentItemCount;
  }

  // The caller never removes from an empty heap.
  T* RemoveFirst() {
    assert(currentItemCount > 0);
    T* first = items[0];
    --currentItemCount;
    T* last = items[static_cast<std::size_t>(currentItemCount)];
    items[0] = last;
    last->SetHeapIndex(0);
    SortDown(last);
    return first;
  }

  // After lowering an item's cost only.
  void UpdateItem(T* item) { SortUp(item); }

  int Count() const { return currentItemCount; }

  // Identity, not value: true when the item's slot holds this very item. Slots at or past the
  // count keep stale pointers, so a removed item still answers true until its slot is reused.
  bool Contains(const T* item) const {
    const int i = item->HeapIndex();
    return i >= 0 && i < static_cast<int>(items.size()) &&
           items[static_cast<std::size_t>(i)] == item;
  }

  int Capacity() const { return static_cast<int>(items.size()); }

  // Empties the heap keeping its storage (a reused heap behaves as a new one for items whose
  // HeapIndex was reset to 0, because slot 0 is rewritten by the first Add).
  void Clear() { currentItemCount = 0; }
  void Reserve(int maxHeapSize) {
    if (maxHeapSize > Capacity()) items.assign(static_cast<std::size_t>(maxHeapSize), nullptr);
  }

 private:
  void SortUp(T* item) {
    while (true) {
      const int parentIndex = (item->HeapIndex() - 1) / 2;  // slot 0 is its own parent
      T* parentItem = items[static_cast<std::size_t>(parentIndex)];
      if (item->CompareTo(*parentItem) > 0) {
        Swap(item, parentItem);
      } else {
        return;
      }
    }
  }

  void SortDown(T* item) {
    const int count = currentItemCount;
    while (true) {
      const int left = item->HeapIndex() * 2 + 1;
      const int right = left + 1;
      if (left >= count) return;
      int swapIndex = left;
      if (right < count && items[static_cast<std::size_t>(left)]->CompareTo(
                               *items[static_cast<std::size_t>(right)]) < 0) {
        swapIndex = right;
      }
      T* child = items[static_cast<std::size_t>(swapIndex)];
      if (item->CompareTo(*child) < 0) {
        Swap(item, child);
      } else {
        return;
      }
    }
  }

  void Swap(T* a, T* b) {
    items[static_cast<std::size_t>(a->HeapIndex())] = b;
    items[static_cast<std::size_t>(b->HeapIndex())] = a;
    const int ai = a->HeapIndex();
    a->SetHeapIndex(b->HeapIndex());
    b->SetHeapIndex(ai);
  }

  std::vector<T*> items;
  int currentItemCount = 0;
};

}  // namespace vorkan
