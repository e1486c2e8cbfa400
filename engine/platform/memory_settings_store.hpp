#pragma once
// A settings store that keeps its "persistent" copy in memory: for tests, and the fallback
// when no settings file can be written. Main thread only.
#include "engine/platform/settings_store.hpp"

namespace vorkan::engine {

class MemorySettingsStore final : public SettingsStore {
 public:
  MemorySettingsStore() = default;
  // Starts as if `stored` had been read from disk: reopen after a flush with persisted().
  explicit MemorySettingsStore(Values stored);

  // What a reopen would read: the state as of the last successful flush.
  const Values& persisted() const { return persisted_; }
  // Number of Flush calls, successful or not.
  int flushCount() const { return flush_count_; }
  // Makes the next `count` flushes fail (as a full disk would), keeping their changes pending.
  void FailNextFlushes(int count) { failures_left_ = count; }

 protected:
  bool Commit(const PendingChanges& pending) override;

 private:
  Values persisted_;
  int flush_count_ = 0;
  int failures_left_ = 0;
};

}  // namespace vorkan::engine
