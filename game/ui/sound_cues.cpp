/*
 * Tallies cues without playing them, from a recorded list or by raising counters as names arrive.
 */
#include "game/ui/sound_cues.hpp"

#include <algorithm>

namespace vorkan {

int RecordingSoundCues::CountSound(std::string_view name) const {
  return static_cast<int>(std::count(sounds.begin(), sounds.end(), name));
}

// Other names, "clic" and "canon" among them, change no counter.
void CountingSoundCues::PlaySound(std::string_view name) {
  if (name == "slug" || name == "fire" || name == "tank") {
    ++shotCount;
  } else if (name == "explosion") {
    ++explosionCount;
  }
}

}  // namespace vorkan
