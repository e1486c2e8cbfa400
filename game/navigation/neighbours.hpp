#pragma once
// The path search's neighbour test: which of the eight neighbours of an inner cell (one not on
// the grid's edge) the search admits, and at what cost. Two forms with the same answers: one
// neighbour after the other, and all eight at once in AVX2 registers, on the x86-64 processors
// that have them (chosen when the program runs). The vector form reads each neighbour's first
// 16 bytes in one load, so it is not built under ThreadSanitizer, which would take those loads
// for races with the obstacle writers (they are relaxed atomics, each read whole either way).
//
// Neighbours are numbered in Grid::GetNeighbours' order (dx -1..1 outer, dy -1..1 inner); bit k
// of the answer is neighbour k. Admitted: enterable (walkable; with kThroughUnits also blocked
// by units only), and untouched by this search (a mark above `openMark`) or open at a higher
// cost; never when closed (the mark below `openMark`). The cost offered is the current cell's
// gCost, the step (10 straight, 40 diagonal) and the neighbour's movementPenalty.
#include <cstddef>
#include <cstdint>

#include "game/navigation/node.hpp"

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VORKAN_NAV_AVX2 1
#include <immintrin.h>
#else
#define VORKAN_NAV_AVX2 0
#endif

namespace vorkan::nav {

// Grid::GetNeighbours' order and the step cost of each.
inline constexpr int kNeighbourDx[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
inline constexpr int kNeighbourDy[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
inline constexpr int kNeighbourStep[8] = {40, 10, 40, 10, 10, 40, 10, 40};

// Whether this processor runs the AVX2 form (never in a build without it: other processors,
// ThreadSanitizer).
inline bool HasAvx2() {
#if VORKAN_NAV_AVX2
  // Initialised here too, so that an answer asked for before the runtime's own start-up code
  // ran (a static initialiser elsewhere) is right as well.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

// One neighbour: shifts its bit in at the bottom of `admitted` (the caller goes from the last
// neighbour to the first, so neighbour k ends at bit k) and stores its offered cost.
template <bool kThroughUnits>
inline void TestOne(int k, const Node& n, int cg, uint64_t openKey, int* newCosts,
                    unsigned* admitted) {
  // Read once: the grid worker may change it meanwhile, and the cost compared is the one stored.
  const int newCost = cg + kNeighbourStep[k] + n.movementPenalty;
  newCosts[k] = newCost;
  // Bitwise, not short-circuit: no branch on what the cell holds (gCost is read even when the
  // cell is untouched, and then ignored).
  const unsigned passable = n.walkable.Bit() | (kThroughUnits ? n.building.Bit() ^ 1u : 0u);
  // One comparison of (mark, gCost) pairs as numbers (Node::SearchKey as it is stored): the mark
  // in the high half (older searches' marks, and kUntouched, are above this search's open mark,
  // its closed mark below it), the cost in the low half (costs are never negative, so unsigned
  // order is their order). A cell that cannot be entered offers all ones, which is below no key.
  const uint64_t offered = openKey | static_cast<uint32_t>(newCost) | (uint64_t{passable} - 1u);
  // The comparison as the borrow of a subtraction: the compiler adds it in without first making
  // it a number.
  unsigned long long borrowOut;
  *admitted = *admitted + *admitted +
              static_cast<unsigned>(__builtin_usubll_overflow(offered, n.SearchKey(), &borrowOut));
}

// The eight neighbours of inner cell `current` in a grid of `sizeY` cells a column, one by one.
template <bool kThroughUnits>
inline unsigned TestScalar(const Node* current, ptrdiff_t sizeY, int cg, uint32_t openMark,
                           int* newCosts) {
  // Unrolled, k is a constant: the column is one of three pointers and the row an immediate
  // offset, no index arithmetic per neighbour.
  const Node* const columns[3] = {current - sizeY, current, current + sizeY};
  const uint64_t openKey = uint64_t{openMark} << 32;
  unsigned admitted = 0;
#pragma GCC unroll 8
  for (int k = 7; k >= 0; --k) {
    TestOne<kThroughUnits>(k, columns[kNeighbourDx[k] + 1][kNeighbourDy[k]], cg, openKey, newCosts,
                           &admitted);
  }
  return admitted;
}

#if VORKAN_NAV_AVX2
// Built for AVX2 (with what it defines inside); only called from code built for it too.
#pragma GCC push_options
#pragma GCC target("avx2")

// The first 16 bytes of a cell: the flags word (walkable, building), movementPenalty, gCost,
// searchMark, one 32-bit lane each.
static_assert(offsetof(Node, walkable) == 0 && offsetof(Node, building) == 1);
static_assert(offsetof(Node, movementPenalty) == 4 && offsetof(Node, gCost) == 8);
static_assert(offsetof(Node, searchMark) == 12);

// The first 16 bytes of two cells, one per half.
[[gnu::always_inline]] inline __m256i LoadPair(const Node* low, const Node* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// What TestAvx2 gives besides the admitted bits, per neighbour k.
struct Tested {
  alignas(32) int newCosts[8];
  alignas(32) uint64_t ranks[8];  // OpenSet::Rank of (newCost + hCost, hCost)
  unsigned open = 0;              // bit k: open in this search
};

// The eight neighbours of inner cell `current` at once, one 32-bit lane each, in a processor's
// AVX2 registers (only called where it has them); also each one's rank in the open heap, for
// the target (rx, ry) cells away from `current`. Inlined only into functions built for AVX2.
template <bool kThroughUnits>
[[gnu::always_inline]] inline unsigned TestAvx2(const Node* current, ptrdiff_t sizeY, int cg,
                                                uint32_t openMark, int rx, int ry, Tested* out) {
  const Node* const l = current - sizeY;
  const Node* const r = current + sizeY;
  // Lane k of a field register is neighbour k: neighbours k and k + 4 share a register.
  const __m256i v0 = LoadPair(l - 1, current + 1), v1 = LoadPair(l, r - 1);
  const __m256i v2 = LoadPair(l + 1, r), v3 = LoadPair(current - 1, r + 1);
  const __m256i a0 = _mm256_unpacklo_epi32(v0, v1), b0 = _mm256_unpacklo_epi32(v2, v3);
  const __m256i a1 = _mm256_unpackhi_epi32(v0, v1), b1 = _mm256_unpackhi_epi32(v2, v3);
  const __m256i flags = _mm256_unpacklo_epi64(a0, b0);
  const __m256i penalty = _mm256_unpackhi_epi64(a0, b0);
  const __m256i gCost = _mm256_unpacklo_epi64(a1, b1);
  const __m256i mark = _mm256_unpackhi_epi64(a1, b1);
  const __m256i step = _mm256_setr_epi32(40, 10, 40, 10, 10, 40, 10, 40);
  const __m256i newCost = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(cg), step), penalty);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->newCosts), newCost);
  // Each flag is a byte holding 0 or 1.
  const __m256i one = _mm256_set1_epi32(1);
  __m256i passable = _mm256_and_si256(flags, one);
  if constexpr (kThroughUnits) {
    passable = _mm256_or_si256(passable, _mm256_andnot_si256(_mm256_srli_epi32(flags, 8), one));
  }
  // Unsigned order through a flipped sign bit.
  const __m256i sign = _mm256_set1_epi32(INT32_MIN);
  const __m256i openMarkV = _mm256_set1_epi32(static_cast<int>(openMark));
  const __m256i untouched =
      _mm256_cmpgt_epi32(_mm256_xor_si256(mark, sign), _mm256_xor_si256(openMarkV, sign));
  const __m256i open = _mm256_cmpeq_epi32(mark, openMarkV);
  const __m256i cheaper =
      _mm256_cmpgt_epi32(_mm256_xor_si256(gCost, sign), _mm256_xor_si256(newCost, sign));
  const __m256i wanted = _mm256_or_si256(untouched, _mm256_and_si256(open, cheaper));
  const __m256i blocked = _mm256_cmpeq_epi32(passable, _mm256_setzero_si256());
  out->open = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(open)));
  // hCost of each: GetDistance to the target, 10 (dx + dy) + 20 min(dx, dy).
  const __m256i dx = _mm256_abs_epi32(
      _mm256_add_epi32(_mm256_set1_epi32(rx), _mm256_setr_epi32(-1, -1, -1, 0, 0, 1, 1, 1)));
  const __m256i dy = _mm256_abs_epi32(
      _mm256_add_epi32(_mm256_set1_epi32(ry), _mm256_setr_epi32(-1, 0, 1, -1, 1, -1, 0, 1)));
  const __m256i m = _mm256_min_epi32(dx, dy);
  const __m256i t = _mm256_add_epi32(_mm256_add_epi32(dx, dy), _mm256_add_epi32(m, m));
  const __m256i h = _mm256_add_epi32(_mm256_slli_epi32(t, 3), _mm256_slli_epi32(t, 1));
  // Ranks as OpenSet::Rank makes them: biased hCost in the low half, biased fCost in the high.
  const __m256i lo = _mm256_xor_si256(h, sign);
  const __m256i hi = _mm256_xor_si256(_mm256_add_epi32(newCost, h), sign);
  const __m256i r01_45 = _mm256_unpacklo_epi32(lo, hi), r23_67 = _mm256_unpackhi_epi32(lo, hi);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->ranks),
                     _mm256_permute2x128_si256(r01_45, r23_67, 0x20));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->ranks + 4),
                     _mm256_permute2x128_si256(r01_45, r23_67, 0x31));
  return static_cast<unsigned>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(blocked, wanted))));
}

#pragma GCC pop_options
#endif

}  // namespace vorkan::nav
