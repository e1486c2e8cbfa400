#include "game/base/building.hpp"

#include "game/units/unit_controler.hpp"  // completes the target type for AtomicRef
