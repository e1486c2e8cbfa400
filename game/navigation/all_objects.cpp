/*
 * One mutex, held through each whole operation, keeps the grid worker's copy from seeing the list
 * halfway through a change.
 */
#include "game/navigation/all_objects.hpp"

#include <algorithm>

namespace vorkan {

void ObstacleList::Add(std::shared_ptr<AllObjects> record) {
  // Snapshot dereferences entries unchecked, so null must not enter the list.
  if (!record) return;
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

bool ObstacleList::Remove(const AllObjects* record) {
  std::lock_guard lock(mutex_);
  // Only the first match goes; a record added twice stays listed once.
  auto it = std::find_if(records_.begin(), records_.end(),
                         [record](const auto& r) { return r.get() == record; });
  if (it == records_.end()) return false;
  records_.erase(it);  // keeps list order, which decides stamp order
  return true;
}

void ObstacleList::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

int ObstacleList::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(records_.size());
}

void ObstacleList::Snapshot(std::vector<ObstacleStamp>& out) const {
  std::lock_guard lock(mutex_);
  out.resize(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    // The owner writes pos without this lock; its atomic load still pairs x with its z.
    const Vector3 p = records_[i]->pos.load();
    out[i] = {p.x, p.z, records_[i]->diameter.load(std::memory_order_relaxed)};
  }
}

}  // namespace vorkan
