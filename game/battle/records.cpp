/*
 * Maps an order state to its enumerator's name for printed output, giving "unknown" for a value
 * outside the five.
 */
#include "game/battle/records.hpp"

namespace vorkan {

const char* MvtName(Mvt m) {
  switch (m) {
    case Mvt::attacking:
      return "attacking";
    case Mvt::attackingtarget:
      return "attackingtarget";
    case Mvt::movingtotarget:
      return "movingtotarget";
    case Mvt::defending:
      return "defending";
    case Mvt::moving:
      return "moving";
  }
  return "unknown";
}

}  // namespace vorkan
