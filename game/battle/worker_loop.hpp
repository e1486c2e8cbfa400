#pragma once
// What the battle workers add to the common worker loop (engine/core/worker.hpp): the tags
// and the text of their failure line.
//
// A battle worker runs while `threadEnabled` is set and its generation is the current one (a
// later start or a stop retires it); heartbeat loss, pacing and failures follow the loop's
// rules for every worker.
#include <string>
#include <string_view>

#include "engine/core/clock.hpp"
#include "engine/core/worker.hpp"

namespace vorkan {

// Tags of the failure log line (the first with a leading space, the second without).
inline constexpr std::string_view kTargetSearchTag = " threadDistanceBetweenUnitsKO:";
inline constexpr std::string_view kProjectileTag = "threadProjectileKO:";

// The failure line: local date and time, tag, step marker, " Thread Exception", message,
// joined without separators.
std::string WorkerFailureLine(const engine::Clock& clock, std::string_view tag, int step,
                              std::string_view message);

}  // namespace vorkan
