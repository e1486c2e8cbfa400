#pragma once
// Stored settings: a persistent key-value store of 32-bit integers and texts.
//
// Writes land in memory at once (every read sees them) and reach persistent storage only at
// Flush, which writes every pending change in one transaction, so a crash leaves either the
// state of the previous flush or that of the new one, never a mix.
//
// Keys are case-sensitive. A key holds either an integer or a text; reading a missing key, or
// a key of the other type, gives the fallback. Thread: main thread only (no locking inside).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorkan::engine {

class SettingsStore {
 public:
  using Value = std::variant<int32_t, std::string>;
  using Values = std::map<std::string, Value, std::less<>>;

  // What a flush must write: when `eraseAll` is set the stored table is emptied first, then
  // each entry of `changes` is stored (a value) or deleted (nullopt).
  struct PendingChanges {
    bool eraseAll = false;
    std::map<std::string, std::optional<Value>, std::less<>> changes;
    bool empty() const { return !eraseAll && changes.empty(); }
  };

  virtual ~SettingsStore() = default;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  int32_t GetInt(std::string_view key, int32_t fallback = 0) const;
  void SetInt(std::string_view key, int32_t value);
  std::string GetString(std::string_view key, std::string_view fallback = "") const;
  void SetString(std::string_view key, std::string_view value);

  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes every pending change in one transaction. On failure logs, keeps the pending
  // changes (the next flush retries them) and returns false.
  bool Flush();

  // True while some change has not reached persistent storage.
  bool HasPendingChanges() const { return !pending_.empty(); }
  // Every key and value as the game sees them now (diagnostics, tests).
  const Values& values() const { return values_; }

 protected:
  SettingsStore() = default;
  explicit SettingsStore(Values loaded) : values_(std::move(loaded)) {}

  // Writes `pending` to persistent storage as one all-or-nothing unit. Called by every Flush,
  // also with nothing pending. Returns false (after logging) when nothing was written.
  virtual bool Commit(const PendingChanges& pending) = 0;

 private:
  void Set(std::string_view key, Value value);

  Values values_;           // what reads see: stored state plus pending changes
  PendingChanges pending_;  // what the next flush writes
};

}  // namespace vorkan::engine
