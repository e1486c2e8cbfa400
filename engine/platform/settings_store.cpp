#include "engine/platform/settings_store.hpp"

namespace vorkan::engine {

int32_t SettingsStore::GetInt(std::string_view key, int32_t fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  const auto* value = std::get_if<int32_t>(&it->second);
  return value ? *value : fallback;
}

std::string SettingsStore::GetString(std::string_view key, std::string_view fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::string(fallback);
  const auto* value = std::get_if<std::string>(&it->second);
  return value ? *value : std::string(fallback);
}

void SettingsStore::SetInt(std::string_view key, int32_t value) {
  Set(key, Value(value));
}

void SettingsStore::SetString(std::string_view key, std::string_view value) {
  Set(key, Value(std::string(value)));
}

void SettingsStore::Set(std::string_view key, Value value) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    // The game saves the same values after every service answer; an unchanged value is not
    // a change, so such a save costs no disk write. (With no pending entry for the key the
    // in-memory value is the stored one, and with one the pending entry already holds it.)
    if (it->second == value) return;
    it->second = value;
  } else {
    values_.emplace(std::string(key), value);
  }
  auto pending = pending_.changes.find(key);
  if (pending != pending_.changes.end()) {
    pending->second = std::move(value);
  } else {
    pending_.changes.emplace(std::string(key), std::move(value));
  }
}

bool SettingsStore::HasKey(std::string_view key) const {
  return values_.find(key) != values_.end();
}

void SettingsStore::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) return;  // nothing stored under it: neither in memory nor on disk
  values_.erase(it);
  auto pending = pending_.changes.find(key);
  if (pending != pending_.changes.end()) {
    pending->second = std::nullopt;
  } else {
    pending_.changes.emplace(std::string(key), std::nullopt);
  }
}

void SettingsStore::DeleteAll() {
  values_.clear();
  pending_.changes.clear();
  pending_.eraseAll = true;
}

bool SettingsStore::Flush() {
  if (!Commit(pending_)) return false;
  pending_ = PendingChanges{};
  return true;
}

}  // namespace vorkan::engine
