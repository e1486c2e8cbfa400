#include "game/base/building.hpp"
