#pragma once
// A factory's training queue: entries with absolute completion times on the service clock,
// in increasing `when`, the head training first. Stored in the settings as the text
// "type;when*" per entry, head to tail (an empty queue is the empty text), so a queue keeps
// running while the game is closed. Plain data: the factory (Building) does the rest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorkan {

struct UnitToBuild {
  int type = 0;       // unit model number
  int when = 0;       // service time in whole seconds at which the unit is ready
  int buildTime = 0;  // training time in seconds, the progress bar's scale
  bool operator==(const UnitToBuild&) const = default;
};

class TrainingQueue {
 public:
  // The completion time of a new order of `buildTime` seconds placed at service time `now`:
  // after the last entry when the queue is not empty, else the whole part of now + buildTime.
  int NextWhen(double now, int buildTime) const;
  void Append(UnitToBuild entry) { items_.push_back(entry); }
  void PopFront() {
    if (!items_.empty()) items_.erase(items_.begin());
  }
  const UnitToBuild* head() const { return items_.empty() ? nullptr : &items_.front(); }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  const std::vector<UnitToBuild>& items() const { return items_; }
  void Clear() { items_.clear(); }

  // The stored text of the whole queue.
  std::string Encode() const;
  // The stored entries (type, when) of a text; a part that is not a number reads as 0, the
  // piece after the last "*" is ignored.
  static std::vector<UnitToBuild> Decode(std::string_view text);

 private:
  std::vector<UnitToBuild> items_;
};

}  // namespace vorkan
