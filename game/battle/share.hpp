#pragma once
// The share of team-1 units that target-search worker k evaluates.
#include <algorithm>
#include <cstddef>

namespace vorkan {

struct ShareRange {
  size_t begin = 0;
  size_t end = 0;  // one past the last index
};

// With no more units than workers every worker takes all of them; otherwise each takes
// count / nb_thread consecutive units and the last worker also takes the remainder
// (10 units, 3 workers: 0-2, 3-5, 6-9). A worker count below 1 counts as 1; a worker index
// beyond the count gets an empty share.
inline ShareRange TeamOneShare(size_t count, int k, int nb_thread) {
  const size_t nb = nb_thread < 1 ? 1 : static_cast<size_t>(nb_thread);
  if (k < 0) return {0, 0};
  const size_t kk = static_cast<size_t>(k);
  if (count <= nb) return {0, count};
  const size_t q = count / nb;
  const size_t begin = std::min(count, q * kk);
  const size_t end = kk == nb - 1 ? count : std::min(count, q * (kk + 1));
  return {begin, std::max(begin, end)};
}

}  // namespace vorkan
