#include "game/base/training_queue.hpp"

#include <cmath>
#include <limits>

#include "game/net/wire_number.hpp"
#include "game/net/wire_records.hpp"

namespace vorkan {

namespace {
// A stored number that is not a 32-bit whole number reads as 0.
int Int32OrZero(std::string_view text) {
  const int64_t v = wire::ParseLenientInt(text);
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}
}  // namespace

int TrainingQueue::NextWhen(double now, int buildTime) const {
  if (!items_.empty()) return items_.back().when + buildTime;
  const double w = std::floor(now + buildTime);
  // A clock beyond the 32-bit range cannot come from the service; clamp rather than overflow.
  if (!(w < static_cast<double>(std::numeric_limits<int>::max())))
    return std::numeric_limits<int>::max();
  if (!(w > static_cast<double>(std::numeric_limits<int>::min())))
    return std::numeric_limits<int>::min();
  return static_cast<int>(w);
}

std::string TrainingQueue::Encode() const {
  std::string out;
  for (const auto& e : items_) {
    out += std::to_string(e.type);
    out += ';';
    out += std::to_string(e.when);
    out += '*';
  }
  return out;
}

std::vector<UnitToBuild> TrainingQueue::Decode(std::string_view text) {
  std::vector<UnitToBuild> out;
  auto pieces = wire::Split(text, '*');
  pieces.pop_back();  // the piece after the last "*"
  for (std::string_view piece : pieces) {
    const auto parts = wire::Split(piece, ';');
    UnitToBuild e;
    e.type = Int32OrZero(parts[0]);
    e.when = parts.size() > 1 ? Int32OrZero(parts[1]) : 0;
    out.push_back(e);
  }
  return out;
}

}  // namespace vorkan
