/*
 * Applies flushed changes to a map in memory, or refuses them while injected failures remain.
 */
#include "engine/platform/memory_settings_store.hpp"

#include "engine/core/log.hpp"

namespace vorkan::engine {

// The base is initialised first, so it receives the values before they are moved from.
MemorySettingsStore::MemorySettingsStore(Values stored)
    : SettingsStore(stored), persisted_(std::move(stored)) {}

bool MemorySettingsStore::Commit(const PendingChanges& pending) {
  ++flush_count_;
  if (failures_left_ > 0) {
    --failures_left_;
    log::Error("settings: flush failed: injected failure; {} change(s) stay pending",
               pending.changes.size() + (pending.eraseAll ? 1 : 0));
    return false;
  }
  // Erasing comes first, so values in the same batch survive it.
  if (pending.eraseAll) persisted_.clear();
  for (const auto& [key, value] : pending.changes) {
    if (value) {
      persisted_.insert_or_assign(key, *value);
    } else {
      persisted_.erase(key);
    }
  }
  return true;
}

}  // namespace vorkan::engine
