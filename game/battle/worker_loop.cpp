/*
 * Joins the pieces by plain appends, so spacing must come from the tag: step 3 gives "KO:3 Thread
 * Exception".
 */
#include "game/battle/worker_loop.hpp"

namespace vorkan {

std::string WorkerFailureLine(const engine::Clock& clock, std::string_view tag, int step,
                              std::string_view message) {
  std::string line = clock.LocalDateTimeText();
  line += tag;
  line += std::to_string(step);
  line += " Thread Exception";
  line += message;
  return line;
}

}  // namespace vorkan
