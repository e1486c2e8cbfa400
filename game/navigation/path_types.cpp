#include "game/navigation/path_types.hpp"

namespace vorkan {

Path::Path(PathPoints waypoints, Vector3 /*startPos*/, float /*turnDst*/, float /*stoppingDst*/)
    : lookPoints(std::move(waypoints)), finishLineIndex(static_cast<int>(lookPoints.size()) - 1) {}

}  // namespace vorkan
