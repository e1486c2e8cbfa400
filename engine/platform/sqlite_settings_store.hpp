#pragma once
// The game's stored settings, kept in SQLite (`<data dir>/settings.db`).
//
// Crash safety: write-ahead log with synchronous=FULL, and every Flush is one IMMEDIATE
// transaction, so a crash or power cut at any moment leaves the file at the previous flush
// or at the new one. A damaged or unreadable file is never deleted: it is moved aside as
// "settings.db.corrupt-<UTC stamp>" (with its -wal and -shm files) and the game starts on a
// fresh, empty store, as on a first run. A sound file that cannot be written (read-only
// folder, I/O errors) is left where it is and its values serve this run from memory; when no
// file can be written at all, the store lives in memory for this run. Either way persistent()
// is false, Flush succeeds without reaching the disk, and the game still plays.
//
// Main thread only: one connection, no locking of its own.
#include <filesystem>
#include <memory>

#include "engine/platform/settings_store.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vorkan::engine {

class Clock;

class SqliteSettingsStore final : public SettingsStore {
 public:
  struct Options {
    const Clock* clock = nullptr;  // dates the name of a damaged file; system clock when null
    int busyTimeoutMs = 1000;      // how long a flush waits for another process's write lock
    const char* vfs = nullptr;     // SQLite VFS name (fault-injection tests); default when null
  };

  // Never fails: see the header comment for what happens to a bad file.
  static std::unique_ptr<SqliteSettingsStore> Open(const std::filesystem::path& file);
  static std::unique_ptr<SqliteSettingsStore> Open(const std::filesystem::path& file,
                                                   const Options& options);
  ~SqliteSettingsStore() override;

  // False when the store fell back to memory: changes are then lost at exit.
  bool persistent() const { return persistent_; }
  const std::filesystem::path& file() const { return file_; }

 protected:
  bool Commit(const PendingChanges& pending) override;

 private:
  struct Connection;
  SqliteSettingsStore(std::filesystem::path file, std::unique_ptr<Connection> connection,
                      Values loaded, bool persistent);

  std::filesystem::path file_;
  std::unique_ptr<Connection> connection_;
  bool persistent_;
};

}  // namespace vorkan::engine
