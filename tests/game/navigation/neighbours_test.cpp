#include "game/navigation/neighbours.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/navigation/open_set.hpp"
#include "game/navigation/pathfinding.hpp"
#include "tests/game/navigation/nav_fixtures.hpp"

namespace vorkan {
namespace {

using testing_nav::MakeGrid;

// What a neighbour holds before the test: obstacle fields and search fields.
enum class Mark { kUntouched, kOlderSearch, kOpen, kClosed };
struct CellState {
  const char* name;
  bool walkable, building;
  int penalty;
  Mark mark;
  int gCost;
};

// Every state that decides: enterable or not (a unit's cell is enterable through units only),
// reached by no search, by an earlier one, open here at a higher, equal or lower cost, closed.
const CellState kStates[] = {
    {"free, untouched", true, false, 0, Mark::kUntouched, 0},
    {"free, earlier search's mark", true, false, 0, Mark::kOlderSearch, 5},
    {"free, open dearer", true, false, 0, Mark::kOpen, 500},
    {"free, open at the same cost", true, false, 0, Mark::kOpen, 140},
    {"free, open cheaper", true, false, 0, Mark::kOpen, 20},
    {"free, closed", true, false, 0, Mark::kClosed, 900},
    {"building", false, true, 0, Mark::kUntouched, 0},
    {"unit, untouched", false, false, 1000, Mark::kUntouched, 0},
    {"unit, open dearer", false, false, 1000, Mark::kOpen, 5000},
    {"walkable with a penalty, open dearer", true, false, 7, Mark::kOpen, 125},
    {"walkable building flag (a start cell)", true, true, 0, Mark::kOpen, 1000},
};

struct Expected {
  unsigned admitted = 0, open = 0;
  int newCosts[8];
};

// The neighbours of cell (1, 1) of a 3 x 3 grid in the states rows[0..7]; what the rule says.
Expected Arrange(Grid& g, const CellState* rows[8], uint32_t openMark, uint32_t olderMark, int cg,
                 bool throughUnits) {
  Expected e;
  for (int k = 0; k < 8; ++k) {
    const CellState& s = *rows[k];
    Node& n = g.NodeAt(1 + nav::kNeighbourDx[k], 1 + nav::kNeighbourDy[k]);
    n.walkable = s.walkable;
    n.building = s.building;
    n.movementPenalty = s.penalty;
    n.gCost = s.gCost;
    n.searchMark = s.mark == Mark::kUntouched     ? Node::kUntouched
                   : s.mark == Mark::kOlderSearch ? olderMark
                   : s.mark == Mark::kOpen        ? openMark
                                                  : openMark - 1;
    e.newCosts[k] = cg + nav::kNeighbourStep[k] + s.penalty;
    const bool enterable = s.walkable || (throughUnits && !s.building);
    const bool wanted = s.mark == Mark::kUntouched || s.mark == Mark::kOlderSearch ||
                        (s.mark == Mark::kOpen && s.gCost > e.newCosts[k]);
    if (enterable && wanted) e.admitted |= 1u << k;
    if (s.mark == Mark::kOpen) e.open |= 1u << k;
  }
  return e;
}

#if VORKAN_NAV_AVX2
template <bool kThroughUnits>
[[gnu::target("avx2")]] unsigned RunAvx2(const Node* current, ptrdiff_t sizeY, int cg,
                                         uint32_t openMark, int rx, int ry, nav::Tested* out) {
  return nav::TestAvx2<kThroughUnits>(current, sizeY, cg, openMark, rx, ry, out);
}
#endif

template <bool kThroughUnits>
void CheckArrangements() {
  auto g = MakeGrid(3, 3);
  const uint32_t olderMark = g->NewSearchMarks();
  const uint32_t openMark = g->NewSearchMarks();
  const Node* current = &g->NodeAt(1, 1);
  const int n = static_cast<int>(std::size(kStates));
  const int cg = 100;
  // Each state at every neighbour, the other neighbours in other states, and targets in each
  // direction (also the current cell itself and far off) for the heap ranks.
#if VORKAN_NAV_AVX2
  const int targets[][2] = {{0, 0}, {5, -3}, {-40, 2}, {1, 1}, {-1, 7}, {300, 299}};
#endif
  for (int shift = 0; shift < n; ++shift) {
    const CellState* rows[8];
    for (int k = 0; k < 8; ++k) rows[k] = &kStates[(shift + k * 3) % n];
    const Expected e = Arrange(*g, rows, openMark, olderMark, cg, kThroughUnits);
    SCOPED_TRACE(::testing::Message()
                 << "arrangement " << shift << ", neighbour 0 " << rows[0]->name);
    int costs[8];
    EXPECT_EQ(nav::TestScalar<kThroughUnits>(current, 3, cg, openMark, costs), e.admitted);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(costs[k], e.newCosts[k]) << "neighbour " << k;
#if VORKAN_NAV_AVX2
    if (!nav::HasAvx2()) continue;
    for (const auto& t : targets) {
      nav::Tested tested;
      EXPECT_EQ(RunAvx2<kThroughUnits>(current, 3, cg, openMark, t[0], t[1], &tested), e.admitted);
      EXPECT_EQ(tested.open, e.open);
      for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(tested.newCosts[k], e.newCosts[k]) << "neighbour " << k;
        // The target lies (rx, ry) cells from the current cell: GetDistance from neighbour k.
        Node at(true, {}, t[0] + nav::kNeighbourDx[k], t[1] + nav::kNeighbourDy[k], 0);
        const Node origin(true, {}, 0, 0, 0);
        const int h = Pathfinding::GetDistance(at, origin);
        EXPECT_EQ(tested.ranks[k], OpenSet::Rank(e.newCosts[k] + h, h))
            << "neighbour " << k << ", target " << t[0] << ", " << t[1];
      }
    }
#endif
  }
}

TEST(NeighbourTest, BothFormsAdmitByTheRule) {
  CheckArrangements<false>();
}

TEST(NeighbourTest, BothFormsAdmitByTheRuleThroughUnits) {
  CheckArrangements<true>();
}

}  // namespace
}  // namespace vorkan
