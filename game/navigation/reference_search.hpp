#pragma once
// The plain path search: the service's search written straight from its definition, for the
// differential tests and the benchmark. A new heap, a new hash-set closed set and new search
// fields (outside the cells) for every search, neighbours from Grid::GetNeighbours. Slow on
// purpose; never used by the game.
#include "game/navigation/grid.hpp"
#include "game/navigation/path_types.hpp"
#include "game/navigation/pathfinding.hpp"

namespace vorkan {

struct ReferenceAnswer {
  PathAnswer answer;
  int expanded = 0;  // cells expanded (the goal itself not counted)
};

// The answer Pathfinding::FindPath gives for these points on this grid with this expansion
// budget. Like it, it marks a start cell without a building walkable.
ReferenceAnswer ReferenceFindPath(Grid& grid, Vector3 start, Vector3 end,
                                  int budget = Pathfinding::kExpansionBudget);

}  // namespace vorkan
