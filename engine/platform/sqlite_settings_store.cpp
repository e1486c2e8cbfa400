#include "engine/platform/sqlite_settings_store.hpp"

#include <sqlite3.h>

#include <limits>
#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/stored_file.hpp"

namespace vorkan::engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings("
    "key TEXT PRIMARY KEY NOT NULL, value ANY NOT NULL) STRICT, WITHOUT ROWID";

struct Failure {
  int code = SQLITE_OK;  // extended result code
  std::string message;
};

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
};

// Failures that say nothing about the file's health: it is in use by another process, memory
// ran out, or the disk is full. The file is then left alone and tried again at the next start.
bool IsTransient(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_INTERRUPT:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct SqliteSettingsStore::Connection {
  sqlite3* db = nullptr;
  Statement begin, commit, rollback, upsert, remove, removeAll;

  ~Connection() {
    // Statements first: closing with live statements would leave the handle open.
    for (Statement* s : {&begin, &commit, &rollback, &upsert, &remove, &removeAll}) {
      sqlite3_finalize(s->stmt);
      s->stmt = nullptr;
    }
    sqlite3_close_v2(db);
  }

  Failure Fail() const { return {sqlite3_extended_errcode(db), sqlite3_errmsg(db)}; }

  // Runs a statement that returns no rows we need.
  bool Exec(const char* sql, Failure& failure) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    failure = Fail();
    return false;
  }

  bool Prepare(Statement& s, const char* sql, Failure& failure) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s.stmt, nullptr) == SQLITE_OK) {
      return true;
    }
    failure = Fail();
    return false;
  }

  // Steps a prepared statement to its end and resets it for the next use.
  bool Run(Statement& s, Failure& failure) {
    int rc = sqlite3_step(s.stmt);
    bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    if (!ok) failure = Fail();
    sqlite3_reset(s.stmt);
    sqlite3_clear_bindings(s.stmt);
    return ok;
  }

  // quick_check reads every page, so a damaged file is found at start and not in the middle
  // of a later flush. It writes nothing, so a bad file keeps its bytes for inspection.
  bool CheckIntegrity(Failure& failure) {
    Statement check;
    if (!Prepare(check, "PRAGMA quick_check", failure)) return false;
    int rc = sqlite3_step(check.stmt);
    if (rc != SQLITE_ROW) {
      failure = Fail();
      return false;
    }
    const unsigned char* verdict = sqlite3_column_text(check.stmt, 0);
    std::string text = verdict ? reinterpret_cast<const char*>(verdict) : "";
    if (text != "ok") {
      failure = {SQLITE_CORRUPT, "integrity check: " + text};
      return false;
    }
    return true;
  }

  bool Load(Values& values, const fs::path& file, Failure& failure) {
    Statement all;
    if (!Prepare(all, "SELECT key, value FROM settings", failure)) return false;
    int rc;
    while ((rc = sqlite3_step(all.stmt)) == SQLITE_ROW) {
      const char* key_text = reinterpret_cast<const char*>(sqlite3_column_text(all.stmt, 0));
      std::string key(key_text ? key_text : "",
                      static_cast<size_t>(sqlite3_column_bytes(all.stmt, 0)));
      switch (sqlite3_column_type(all.stmt, 1)) {
        case SQLITE_INTEGER: {
          sqlite3_int64 v = sqlite3_column_int64(all.stmt, 1);
          if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
            log::Warn("settings: {}: key '{}' holds {} beyond 32 bits; ignored", file.string(), key,
                      v);
            break;
          }
          values.insert_or_assign(key, Value(static_cast<int32_t>(v)));
          break;
        }
        case SQLITE_TEXT: {
          const char* t = reinterpret_cast<const char*>(sqlite3_column_text(all.stmt, 1));
          values.insert_or_assign(
              key, Value(std::string(t ? t : "",
                                     static_cast<size_t>(sqlite3_column_bytes(all.stmt, 1)))));
          break;
        }
        default:
          log::Warn("settings: {}: key '{}' holds neither an integer nor a text; ignored",
                    file.string(), key);
          break;
      }
    }
    if (rc != SQLITE_DONE) {
      failure = Fail();
      return false;
    }
    return true;
  }

  // Reads an existing file on a read-only connection first: the integrity check and reading
  // every row touch neither the file nor its -wal, so a damaged set keeps its bytes for the
  // move aside. (A read-write connection would reset a stale log when it closes.)
  static bool CheckAndLoad(const fs::path& file, const Options& options, Values& values,
                           Failure& failure) {
    Connection c;
    int rc = sqlite3_open_v2(file.c_str(), &c.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             options.vfs);
    if (rc != SQLITE_OK) {
      failure = c.db ? c.Fail() : Failure{rc, sqlite3_errstr(rc)};
      return false;
    }
    sqlite3_extended_result_codes(c.db, 1);
    sqlite3_busy_timeout(c.db, options.busyTimeoutMs);
    if (!c.CheckIntegrity(failure)) return false;
    Statement has_table;
    if (!c.Prepare(has_table,
                   "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'settings'",
                   failure)) {
      return false;
    }
    rc = sqlite3_step(has_table.stmt);
    if (rc == SQLITE_DONE) return true;  // an empty database: the table is made below
    if (rc != SQLITE_ROW) {
      failure = c.Fail();
      return false;
    }
    return c.Load(values, file, failure);
  }

  // Opens `file` for writing (creating it when missing), makes the table and the statements.
  static std::unique_ptr<Connection> OpenForWriting(const fs::path& file, const Options& options,
                                                    Failure& failure) {
    auto c = std::make_unique<Connection>();
    int rc = sqlite3_open_v2(file.c_str(), &c->db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             options.vfs);
    if (rc != SQLITE_OK) {
      failure = c->db ? c->Fail() : Failure{rc, sqlite3_errstr(rc)};
      return nullptr;
    }
    sqlite3_extended_result_codes(c->db, 1);
    sqlite3_busy_timeout(c->db, options.busyTimeoutMs);
    bool ok =
        // WAL: a commit appends to the log and never rewrites pages in place, and a torn
        // write at the log's end is discarded at the next open. FULL syncs the log at every
        // commit, so a finished Flush survives a power cut too; flushes are rare (unchanged
        // values are not written), so the sync costs nothing noticeable.
        c->Exec("PRAGMA journal_mode=WAL", failure) &&
        c->Exec("PRAGMA synchronous=FULL", failure) && c->Exec(kSchema, failure) &&
        c->Prepare(c->begin, "BEGIN IMMEDIATE", failure) &&
        c->Prepare(c->commit, "COMMIT", failure) && c->Prepare(c->rollback, "ROLLBACK", failure) &&
        c->Prepare(c->upsert,
                   "INSERT INTO settings(key, value) VALUES(?1, ?2) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   failure) &&
        c->Prepare(c->remove, "DELETE FROM settings WHERE key = ?1", failure) &&
        c->Prepare(c->removeAll, "DELETE FROM settings", failure);
    if (!ok) return nullptr;
    return c;
  }
};

SqliteSettingsStore::SqliteSettingsStore(fs::path file, std::unique_ptr<Connection> connection,
                                         Values loaded, bool persistent)
    : SettingsStore(std::move(loaded)),
      file_(std::move(file)),
      connection_(std::move(connection)),
      persistent_(persistent) {}

SqliteSettingsStore::~SqliteSettingsStore() = default;

std::unique_ptr<SqliteSettingsStore> SqliteSettingsStore::Open(const fs::path& file) {
  return Open(file, Options{});
}

std::unique_ptr<SqliteSettingsStore> SqliteSettingsStore::Open(const fs::path& file,
                                                               const Options& options) {
  auto memory_only = [&file](Values values) {
    log::Error("settings: keeping settings in memory for this run; changes will not be saved");
    return std::unique_ptr<SqliteSettingsStore>(
        new SqliteSettingsStore(file, nullptr, std::move(values), false));
  };
  auto exists = [](const fs::path& p) {
    std::error_code error;
    return fs::exists(fs::symlink_status(p, error));
  };

  Values values;
  Failure failure;
  if (!exists(file) || Connection::CheckAndLoad(file, options, values, failure)) {
    if (auto c = Connection::OpenForWriting(file, options, failure)) {
      return std::unique_ptr<SqliteSettingsStore>(
          new SqliteSettingsStore(file, std::move(c), std::move(values), true));
    }
    log::Error("settings: cannot write {}: {} (code {})", file.string(), failure.message,
               failure.code);
    // A sound file that cannot be written (read-only folder or file, I/O trouble) stays where
    // it is and its values serve this run. Only a table that is not ours (SQLITE_ERROR from
    // the statements) makes the file unusable.
    if (!exists(file) || (failure.code & 0xff) != SQLITE_ERROR)
      return memory_only(std::move(values));
  } else {
    log::Error("settings: cannot use {}: {} (code {})", file.string(), failure.message,
               failure.code);
    if (IsTransient(failure.code)) return memory_only({});  // in use, or no memory: not damaged
  }

  const int64_t now = options.clock ? options.clock->UtcTicks() : SystemClock().UtcTicks();
  auto aside = SetAside(file, UtcStamp(now));
  if (!aside) return memory_only({});
  // The log and index files belong to the damaged file: left in place, SQLite would replay
  // the old log into the fresh file.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path companion = file.string() + suffix;
    if (!exists(companion)) continue;
    std::error_code error;
    if (!RenameNoReplace(companion, aside->string() + suffix, error)) {
      log::Error("settings: cannot move {} aside: {}", companion.string(), error.message());
      return memory_only({});
    }
  }

  if (auto c = Connection::OpenForWriting(file, options, failure)) {
    log::Warn("settings: started a fresh settings store at {}", file.string());
    return std::unique_ptr<SqliteSettingsStore>(
        new SqliteSettingsStore(file, std::move(c), Values{}, true));
  }
  log::Error("settings: cannot create {}: {} (code {})", file.string(), failure.message,
             failure.code);
  return memory_only({});
}

bool SqliteSettingsStore::Commit(const PendingChanges& pending) {
  if (!connection_ || pending.empty()) return true;
  Connection& c = *connection_;
  Failure failure;
  if (!sqlite3_get_autocommit(c.db)) {
    // A rollback that failed with the disk last time left the transaction open.
    Failure ignored;
    c.Run(c.rollback, ignored);
  }
  bool ok = c.Run(c.begin, failure);
  if (ok && pending.eraseAll) ok = c.Run(c.removeAll, failure);
  for (auto it = pending.changes.begin(); ok && it != pending.changes.end(); ++it) {
    const auto& [key, value] = *it;
    Statement& s = value ? c.upsert : c.remove;
    sqlite3_bind_text(s.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (value) {
      if (const auto* number = std::get_if<int32_t>(&*value)) {
        sqlite3_bind_int(s.stmt, 2, *number);
      } else {
        const auto& text = std::get<std::string>(*value);
        sqlite3_bind_text(s.stmt, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      }
    }
    ok = c.Run(s, failure);
  }
  if (ok) ok = c.Run(c.commit, failure);
  if (ok) return true;
  if (!sqlite3_get_autocommit(c.db)) {
    Failure ignored;
    c.Run(c.rollback, ignored);
  }
  log::Error("settings: flush to {} failed: {} (code {}); {} change(s) stay pending",
             file_.string(), failure.message, failure.code,
             pending.changes.size() + (pending.eraseAll ? 1 : 0));
  return false;
}

}  // namespace vorkan::engine
