/*
 * Checks the order in which Heap<Node> hands out nodes, first on small hand-built cases and then
 * on seeded random sequences compared with a linear scan and with OpenSet. The tests own the nodes
 * and pass pointers, so a node's costs are set before Add and UpdateItem follows a later cost
 * change. Ties matter as much as costs here, because they decide which of several equally good
 * nodes leaves first.
 */
#include "game/navigation/heap.hpp"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "game/navigation/node.hpp"
#include "game/navigation/open_set.hpp"

namespace vorkan {
namespace {

TEST(HeapNodeCompare, LowerFCostThenLowerHCostRanksHigher) {
  struct Case {
    int g1, h1, g2, h2, sign;
  };
  const Case cases[] = {
      {10, 10, 20, 10, 1},  // f 20 < 30
      {30, 0, 10, 10, -1},  // f 30 > 20
      {10, 10, 15, 5, -1},  // f equal, h 10 > 5
      {15, 5, 10, 10, 1},  {12, 8, 12, 8, 0},
  };
  for (const Case& c : cases) {
    Node a(true, {}, 0, 0, 0), b(true, {}, 1, 0, 0);
    a.gCost = c.g1, a.hCost = c.h1, b.gCost = c.g2, b.hCost = c.h2;
    const int r = a.CompareTo(b);
    // Only the sign of CompareTo counts, so a result of 7 reduces to 1 - 0 = 1. The 12+8 pair must
    // give 0 although the nodes were built with different arguments.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.g1 << "+" << c.h1 << " vs " << c.g2 << "+" << c.h2;
  }
}

TEST(HeapOrder, EqualFCostComesOutLowestHCostFirst) {
  const std::pair<int, int> costs[] = {{30, 10}, {10, 30}, {20, 20}, {35, 5}};  // all f 40
  std::vector<Node> nodes(4);
  Heap<Node> heap(4);
  for (size_t i = 0; i < 4; ++i) {
    nodes[i].gCost = costs[i].first;
    nodes[i].hCost = costs[i].second;
    heap.Add(&nodes[i]);
  }
  std::vector<int> hs;
  while (heap.Count() > 0) hs.push_back(heap.RemoveFirst()->hCost);
  EXPECT_EQ(hs, (std::vector<int>{5, 10, 20, 30}));
}

// An equal child must stay below its parent, so the node added first keeps slot 0 and leaves
// first.
TEST(HeapOrder, SortUpNeverLiftsAboveAnEqualParent) {
  Node a(true, {}, 0, 0, 0), b(true, {}, 1, 0, 0);
  a.gCost = b.gCost = 10;
  a.hCost = b.hCost = 5;
  Heap<Node> heap(2);
  heap.Add(&a);
  heap.Add(&b);
  EXPECT_EQ(a.HeapIndex(), 0);
  EXPECT_EQ(b.HeapIndex(), 1);
  EXPECT_EQ(heap.RemoveFirst(), &a);
}

TEST(HeapOrder, TieBetweenChildrenTakesTheLeftOne) {
  // Root 0 over two equal children: after the root leaves, the left child (added first) wins.
  Node r(true, {}, 0, 0, 0), l(true, {}, 1, 0, 0), rr(true, {}, 2, 0, 0), last(true, {}, 3, 0, 0);
  r.gCost = 1;
  l.gCost = rr.gCost = 5;
  // The fourth node is needed: an array heap refills the root from its last slot, and with three
  // nodes rr would land there and, being equal to l, stay above it. Here last (9) moves up instead
  // and has to choose between the two equal children.
  last.gCost = 9;
  Heap<Node> heap(4);
  for (Node* n : {&r, &l, &rr, &last}) heap.Add(n);
  EXPECT_EQ(heap.RemoveFirst(), &r);
  EXPECT_EQ(heap.RemoveFirst(), &l);
  EXPECT_EQ(heap.RemoveFirst(), &rr);
}

TEST(HeapContains, ByIdentityWithStaleSlots) {
  Node a(true, {}, 0, 0, 0), b(true, {}, 1, 0, 0), c(true, {}, 2, 0, 0);
  Heap<Node> heap(3);
  heap.Add(&a);
  EXPECT_TRUE(heap.Contains(&a));
  EXPECT_EQ(heap.RemoveFirst(), &a);
  EXPECT_EQ(heap.Count(), 0);
  EXPECT_TRUE(heap.Contains(&a));  // its slot still references it...
  heap.Add(&b);
  EXPECT_FALSE(heap.Contains(&a));  // ...until another item takes the slot
  c.SetHeapIndex(1);                // a stale index from an earlier heap
  // Slot 1 of this heap was never filled, so an in-range index is not enough; the slot must hold
  // this very node.
  EXPECT_FALSE(heap.Contains(&c));
  c.SetHeapIndex(7);  // beyond the capacity
  EXPECT_FALSE(heap.Contains(&c));
}

// Random adds, cost lowerings and removals against a plain scan for the best (f, h).
TEST(HeapOrder, SeededSequencesMatchAPlainScan) {
  std::mt19937 rng(11);
  // Sized once and never grown, because the heap and the open list keep pointers into it.
  std::vector<Node> nodes(300);
  for (int i = 0; i < 300; ++i) nodes[static_cast<size_t>(i)].Reset(true, {}, i, 0, 0);
  Heap<Node> heap(300);
  std::vector<Node*> open;
  size_t next = 0;
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(rng() % 3);
    if (op == 0 && next < nodes.size()) {
      Node& n = nodes[next++];
      n.gCost = static_cast<int>(rng() % 50);
      n.hCost = static_cast<int>(rng() % 50);
      heap.Add(&n);
      open.push_back(&n);
    } else if (op == 1 && !open.empty()) {
      Node* n = open[rng() % open.size()];
      // Costs only go down, with a floor of 0: 4 lowered by 9 gives 0.
      n->gCost = std::max(0, n->gCost - static_cast<int>(rng() % 10));
      heap.UpdateItem(n);
    } else if (!open.empty()) {
      // Reached by op 2, and by op 0 once all 300 nodes have been added, so later steps remove
      // more often than they add.
      Node* got = heap.RemoveFirst();
      auto best = std::min_element(open.begin(), open.end(), [](Node* x, Node* y) {
        return std::make_pair(x->fCost(), x->hCost) < std::make_pair(y->fCost(), y->hCost);
      });
      // Costs are compared, not pointers, since several nodes can share the best pair.
      EXPECT_EQ(std::make_pair(got->fCost(), got->hCost),
                std::make_pair((*best)->fCost(), (*best)->hCost));
      // Erases the node the heap returned, not the scan's pick, which may be a different node of
      // equal cost.
      open.erase(std::find(open.begin(), open.end(), got));
    }
    ASSERT_EQ(heap.Count(), static_cast<int>(open.size()));
    for (Node* n : open) ASSERT_TRUE(heap.Contains(n));
  }
}

// The search's OpenSet against Heap<Node>: the same seeded operations on twin cells take the
// cells out in the same order, ties included (costs drawn from a narrow range to force ties).
TEST(OpenSetOrder, SameRemovalOrderAsTheHeapOnSeededSequences) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    const int n = 400;
    // Cell i has the same costs in both arrays, but each structure works on its own nodes, so
    // neither can disturb the other's bookkeeping.
    std::vector<Node> a(n), b(n);
    Heap<Node> heap(n);
    OpenSet::Storage storage;
    OpenSet open(storage, n);
    std::vector<int> in;  // indices currently in both
    int next = 0;
    for (int step = 0; step < 4000; ++step) {
      const unsigned op = rng() % 4;
      if (op <= 1 && next < n) {
        // Six g values and four h values give 24 pairs for up to 400 cells, so equal costs are
        // frequent.
        const int g = static_cast<int>(rng() % 6) * 10, h = static_cast<int>(rng() % 4) * 10;
        a[next].gCost = b[next].gCost = g;
        a[next].hCost = b[next].hCost = h;
        heap.Add(&a[next]);
        open.Add(&b[next]);
        in.push_back(next++);
      } else if (op == 2 && !in.empty()) {
        const int i = in[rng() % in.size()];
        // The decrease may be 0, which also exercises UpdateItem on an unchanged cost.
        const int g = std::max(0, a[i].gCost - static_cast<int>(rng() % 3) * 10);
        a[i].gCost = b[i].gCost = g;
        heap.UpdateItem(&a[i]);
        open.UpdateItem(&b[i]);
      } else if (!in.empty()) {
        // Twins live at different addresses, so removals are compared by index within each array.
        const int i = static_cast<int>(heap.RemoveFirst() - a.data());
        ASSERT_EQ(static_cast<int>(open.RemoveFirst() - b.data()), i) << "seed " << seed;
        in.erase(std::find(in.begin(), in.end(), i));
      }
      ASSERT_EQ(heap.Count(), open.Count());
    }
  }
}

}  // namespace
}  // namespace vorkan
