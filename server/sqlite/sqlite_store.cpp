#include "server/sqlite/sqlite_store.hpp"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vorkan::server {

namespace {

// The write-ahead log's bounds, in pages of the log: the checkpoint thread is woken at the
// first, a committing writer checkpoints itself at the second (so the log cannot outgrow it
// however busy the store is), and a reset log is truncated to the byte limit.
constexpr int kCheckpointPages = 1000;
constexpr int kHardCheckpointPages = 4000;
constexpr int64_t kJournalSizeLimit = 16 << 20;

constexpr const char* kAccountColumns =
    "id, identity, is_bot, bot_level, nickname, email, device_model, gems, energy, metal, "
    "res_at, tutorial, played_time, fps, army, pending, protected_until, busy_until, "
    "gem_last_at, gem_day, gem_day_count, created_at, rebuilt_at";

// Transaction control, prepared once per connection (the cache is keyed by these addresses).
constexpr const char* kBeginRead = "BEGIN";
constexpr const char* kBeginWrite = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kRollback = "ROLLBACK";

const char* const kMigrations[] = {
    // version 1
    "CREATE TABLE accounts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, identity TEXT NOT NULL UNIQUE,"
    " is_bot INTEGER NOT NULL, bot_level INTEGER NOT NULL, nickname TEXT NOT NULL,"
    " email TEXT NOT NULL, device_model TEXT NOT NULL, gems INTEGER NOT NULL,"
    " energy REAL NOT NULL, metal REAL NOT NULL, res_at INTEGER NOT NULL,"
    " tutorial INTEGER NOT NULL, played_time INTEGER NOT NULL, fps INTEGER NOT NULL,"
    " army TEXT NOT NULL, pending TEXT NOT NULL, protected_until INTEGER NOT NULL,"
    " busy_until INTEGER NOT NULL, gem_last_at INTEGER NOT NULL, gem_day INTEGER NOT NULL,"
    " gem_day_count INTEGER NOT NULL, created_at INTEGER NOT NULL, rebuilt_at INTEGER NOT NULL,"
    " attackable INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX accounts_opponents ON accounts(is_bot, attackable, id);"
    "CREATE TABLE buildings ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL REFERENCES accounts(id),"
    " model INTEGER NOT NULL, x INTEGER NOT NULL, z INTEGER NOT NULL, ready_at INTEGER NOT NULL);"
    "CREATE INDEX buildings_account ON buildings(account_id, id);"
    "CREATE TABLE battles ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, attacker_id INTEGER NOT NULL,"
    " defender_id INTEGER NOT NULL, created_at INTEGER NOT NULL, energy REAL NOT NULL,"
    " metal REAL NOT NULL, state INTEGER NOT NULL, settled_at INTEGER NOT NULL);"
    "CREATE INDEX battles_attacker ON battles(attacker_id, id);"
    "CREATE TABLE reports ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL,"
    " energy_lost INTEGER NOT NULL, metal_lost INTEGER NOT NULL, date TEXT NOT NULL,"
    " attacker TEXT NOT NULL, created_at INTEGER NOT NULL, is_read INTEGER NOT NULL);"
    "CREATE INDEX reports_unread ON reports(account_id, is_read, id);",
    // version 2: what a plausible battle result needs, recorded at hand-out. The attackable
    // flag is recomputed: it used to be set from the army before an update, not after it.
    "ALTER TABLE battles ADD COLUMN attacker_units INTEGER NOT NULL DEFAULT -1;"
    "ALTER TABLE battles ADD COLUMN earliest_win_at INTEGER NOT NULL DEFAULT 0;"
    "UPDATE accounts SET attackable = (army <> '' OR EXISTS (SELECT 1 FROM buildings"
    " WHERE account_id = accounts.id));",
    // version 3: nothing here. The PostgreSQL store keeps a copy of each account's building
    // list with the account, to spare a poll its join; a read here costs no round trip.
    "",
};
static_assert(sizeof(kMigrations) / sizeof(kMigrations[0]) == kSchemaVersion);

[[noreturn]] void Fail(sqlite3* db, int rc, const std::string& what) {
  const std::string msg = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  const int primary = rc & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw TransientStoreError(msg);
  if (primary == SQLITE_CONSTRAINT && (rc == SQLITE_CONSTRAINT_UNIQUE))
    throw TransientStoreError(msg);
  throw std::runtime_error(msg);
}

class Connection {
 public:
  explicit Connection(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = "cannot open SQLite database " + path + ": " +
                        (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
      sqlite3_close(db_);
      db_ = nullptr;
      throw std::runtime_error(msg);
    }
    sqlite3_busy_timeout(db_, 10000);
    sqlite3_extended_result_codes(db_, 1);
    if (path != ":memory:") {
      Exec("PRAGMA journal_mode=WAL");
      // Checkpoints (and their fsync) run on the store's own checkpoint thread, not inside a
      // request's commit while every other writer waits.
      Exec("PRAGMA wal_autocheckpoint=0");
      // A log reset by a checkpoint is cut back to this size instead of keeping its peak.
      Exec("PRAGMA journal_size_limit=" + std::to_string(kJournalSizeLimit));
    }
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
  }
  ~Connection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return db_; }

  void Exec(const std::string& sql) { Exec(sql.c_str()); }
  void Exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = std::string(sql).substr(0, 60) + ": " + (err ? err : sqlite3_errstr(rc));
      sqlite3_free(err);
      const int primary = rc & 0xFF;
      if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw TransientStoreError(msg);
      throw std::runtime_error(msg);
    }
  }

  // Runs a one-statement command through the statement cache (transaction control on every
  // request: sqlite3_exec would compile it each time).
  void Run(const char* sql) {
    sqlite3_stmt* stmt = Prepare(sql);
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(db_, rc, sql);
  }

  // Prepared once per connection, reset before each use.
  sqlite3_stmt* Prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) Fail(db_, rc, "prepare");
    statements_.emplace(sql, stmt);
    return stmt;
  }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;  // keyed by the literal's address
};

// Binds and steps one statement; columns read by index.
class Stmt {
 public:
  Stmt(Connection& c, const char* sql) : c_(c), s_(c.Prepare(sql)) {}
  ~Stmt() { sqlite3_reset(s_); }
  Stmt& Bind(int64_t v) {
    Check(sqlite3_bind_int64(s_, ++n_, v));
    return *this;
  }
  Stmt& Bind(int v) { return Bind(static_cast<int64_t>(v)); }
  Stmt& Bind(double v) {
    Check(sqlite3_bind_double(s_, ++n_, v));
    return *this;
  }
  Stmt& Bind(std::string_view v) {
    Check(sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is available.
  bool Step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(c_.db(), rc, "step");
  }
  void Run() { Step(); }
  int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
  double Real(int col) const { return sqlite3_column_double(s_, col); }
  std::string Text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Fail(c_.db(), rc, "bind");
  }
  Connection& c_;
  sqlite3_stmt* s_;
  int n_ = 0;
};

Account ReadAccount(const Stmt& s) {
  Account a;
  int i = 0;
  a.id = s.Int(i++);
  a.identity = s.Text(i++);
  a.is_bot = s.Int(i++) != 0;
  a.bot_level = static_cast<int>(s.Int(i++));
  a.nickname = s.Text(i++);
  a.email = s.Text(i++);
  a.device_model = s.Text(i++);
  a.gems = s.Int(i++);
  a.energy = s.Real(i++);
  a.metal = s.Real(i++);
  a.res_at = s.Int(i++);
  a.tutorial = static_cast<int>(s.Int(i++));
  a.played_time = s.Int(i++);
  a.fps = static_cast<int>(s.Int(i++));
  a.army = s.Text(i++);
  a.pending = s.Text(i++);
  a.protected_until = s.Int(i++);
  a.busy_until = s.Int(i++);
  a.gem_last_at = s.Int(i++);
  a.gem_day = s.Int(i++);
  a.gem_day_count = static_cast<int>(s.Int(i++));
  a.created_at = s.Int(i++);
  a.rebuilt_at = s.Int(i++);
  return a;
}

// Binds every column but id, in kAccountColumns order.
void BindAccountFields(Stmt& s, const Account& a) {
  s.Bind(std::string_view(a.identity)).Bind(a.is_bot ? 1 : 0).Bind(a.bot_level);
  s.Bind(std::string_view(a.nickname)).Bind(std::string_view(a.email));
  s.Bind(std::string_view(a.device_model)).Bind(a.gems).Bind(a.energy).Bind(a.metal);
  s.Bind(a.res_at).Bind(a.tutorial).Bind(a.played_time).Bind(a.fps);
  s.Bind(std::string_view(a.army)).Bind(std::string_view(a.pending));
  s.Bind(a.protected_until).Bind(a.busy_until).Bind(a.gem_last_at).Bind(a.gem_day);
  s.Bind(a.gem_day_count).Bind(a.created_at).Bind(a.rebuilt_at);
}

const std::string kSelectAccount = std::string("SELECT ") + kAccountColumns + " FROM accounts ";
const std::string kFindAccountSql = kSelectAccount + "WHERE identity = ?";
const std::string kGetAccountSql = kSelectAccount + "WHERE id = ?";

class SqliteStore;

class SqliteTransaction final : public Transaction {
 public:
  SqliteTransaction(SqliteStore& store, Connection* c, TxMode mode,
                    std::unique_lock<std::mutex> writer);
  ~SqliteTransaction() override;

  std::optional<Account> FindAccount(std::string_view identity) override {
    Stmt s(*c_, kFindAccountSql.c_str());
    s.Bind(identity);
    if (!s.Step()) return std::nullopt;
    return ReadAccount(s);
  }
  std::optional<Account> GetAccount(int64_t id) override {
    Stmt s(*c_, kGetAccountSql.c_str());
    s.Bind(id);
    if (!s.Step()) return std::nullopt;
    return ReadAccount(s);
  }
  int64_t InsertAccount(const Account& a) override {
    Writing();
    static const char* sql =
        "INSERT INTO accounts (identity, is_bot, bot_level, nickname, email, device_model, "
        "gems, energy, metal, res_at, tutorial, played_time, fps, army, pending, "
        "protected_until, busy_until, gem_last_at, gem_day, gem_day_count, created_at, "
        "rebuilt_at, attackable) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?, ? <> '')";
    Stmt s(*c_, sql);
    BindAccountFields(s, a);
    s.Bind(std::string_view(a.army));
    s.Run();
    return sqlite3_last_insert_rowid(c_->db());
  }
  void UpdateAccount(const Account& a) override {
    Writing();
    static const char* sql =
        "UPDATE accounts SET identity=?, is_bot=?, bot_level=?, nickname=?, email=?, "
        "device_model=?, gems=?, energy=?, metal=?, res_at=?, tutorial=?, played_time=?, fps=?, "
        "army=?, pending=?, protected_until=?, busy_until=?, gem_last_at=?, gem_day=?, "
        "gem_day_count=?, created_at=?, rebuilt_at=?, "
        "attackable = (? <> '' OR EXISTS (SELECT 1 FROM buildings WHERE account_id = ?)) "
        "WHERE id=?";
    Stmt s(*c_, sql);
    BindAccountFields(s, a);
    // The new army, bound again: a column named on the right of SET is the row before the
    // update.
    s.Bind(std::string_view(a.army)).Bind(a.id).Bind(a.id);
    s.Run();
  }
  std::vector<Building> ListBuildings(int64_t account_id) override {
    static const char* sql =
        "SELECT id, account_id, model, x, z, ready_at FROM buildings WHERE account_id = ? "
        "ORDER BY id";
    Stmt s(*c_, sql);
    s.Bind(account_id);
    std::vector<Building> out;
    while (s.Step()) {
      out.push_back({s.Int(0), s.Int(1), static_cast<int>(s.Int(2)), s.Int(3), s.Int(4), s.Int(5)});
    }
    return out;
  }
  int64_t InsertBuilding(const Building& b) override {
    Writing();
    static const char* sql =
        "INSERT INTO buildings (account_id, model, x, z, ready_at) VALUES (?,?,?,?,?)";
    Stmt s(*c_, sql);
    s.Bind(b.account_id).Bind(b.model).Bind(b.x).Bind(b.z).Bind(b.ready_at);
    s.Run();
    return sqlite3_last_insert_rowid(c_->db());
  }
  void UpdateBuildingReadyAt(int64_t id, int64_t ready_at) override {
    Writing();
    static const char* sql = "UPDATE buildings SET ready_at = ? WHERE id = ?";
    Stmt s(*c_, sql);
    s.Bind(ready_at).Bind(id);
    s.Run();
  }
  std::optional<Battle> LatestBattle(int64_t attacker_id) override {
    static const char* sql =
        "SELECT id, attacker_id, defender_id, created_at, energy, metal, state, settled_at, "
        "attacker_units, earliest_win_at FROM battles WHERE attacker_id = ? ORDER BY id DESC "
        "LIMIT 1";
    Stmt s(*c_, sql);
    s.Bind(attacker_id);
    if (!s.Step()) return std::nullopt;
    return Battle{s.Int(0),
                  s.Int(1),
                  s.Int(2),
                  s.Int(3),
                  s.Real(4),
                  s.Real(5),
                  static_cast<BattleState>(s.Int(6)),
                  s.Int(7),
                  static_cast<int>(s.Int(8)),
                  s.Int(9)};
  }
  void DeleteSettledBattles(int64_t attacker_id) override {
    Writing();
    static const char* sql = "DELETE FROM battles WHERE attacker_id = ? AND state <> 0";
    Stmt s(*c_, sql);
    s.Bind(attacker_id);
    s.Run();
  }
  int64_t CountBattles() override {
    Stmt s(*c_, "SELECT count(*) FROM battles");
    return s.Step() ? s.Int(0) : 0;
  }
  int64_t InsertBattle(const Battle& b) override {
    Writing();
    static const char* sql =
        "INSERT INTO battles (attacker_id, defender_id, created_at, energy, metal, state, "
        "settled_at, attacker_units, earliest_win_at) VALUES (?,?,?,?,?,?,?,?,?)";
    Stmt s(*c_, sql);
    s.Bind(b.attacker_id).Bind(b.defender_id).Bind(b.created_at).Bind(b.energy).Bind(b.metal);
    s.Bind(static_cast<int>(b.state)).Bind(b.settled_at).Bind(b.attacker_units);
    s.Bind(b.earliest_win_at);
    s.Run();
    return sqlite3_last_insert_rowid(c_->db());
  }
  void UpdateBattle(const Battle& b) override {
    Writing();
    static const char* sql = "UPDATE battles SET state = ?, settled_at = ? WHERE id = ?";
    Stmt s(*c_, sql);
    s.Bind(static_cast<int>(b.state)).Bind(b.settled_at).Bind(b.id);
    s.Run();
  }
  std::optional<int64_t> ClaimOpponent(int64_t exclude_id, int64_t now, int64_t from_id,
                                       int64_t busy_until) override {
    Writing();
    // Write transactions are serialised, so choosing and marking in one statement is enough.
    static const char* sql =
        "UPDATE accounts SET busy_until = ? WHERE id = (SELECT id FROM accounts WHERE is_bot = 0 "
        "AND attackable = 1 AND id >= ? AND id <> ? AND protected_until <= ? AND busy_until <= ? "
        "ORDER BY id LIMIT 1) RETURNING id";
    for (int64_t start : {from_id, int64_t{0}}) {
      Stmt s(*c_, sql);
      s.Bind(busy_until).Bind(start).Bind(exclude_id).Bind(now).Bind(now);
      if (s.Step()) {
        const int64_t id = s.Int(0);
        while (s.Step()) {
        }
        return id;
      }
    }
    return std::nullopt;
  }
  std::vector<int64_t> ListBots() override {
    static const char* sql = "SELECT id FROM accounts WHERE is_bot = 1 ORDER BY id";
    Stmt s(*c_, sql);
    std::vector<int64_t> out;
    while (s.Step()) out.push_back(s.Int(0));
    return out;
  }
  int64_t InsertReport(const Report& r) override {
    Writing();
    static const char* sql =
        "INSERT INTO reports (account_id, energy_lost, metal_lost, date, attacker, created_at, "
        "is_read) VALUES (?,?,?,?,?,?,0)";
    Stmt s(*c_, sql);
    s.Bind(r.account_id).Bind(r.energy_lost).Bind(r.metal_lost).Bind(std::string_view(r.date));
    s.Bind(std::string_view(r.attacker)).Bind(r.created_at);
    s.Run();
    return sqlite3_last_insert_rowid(c_->db());
  }
  std::optional<Report> NewestUnreadReport(int64_t account_id) override {
    static const char* sql =
        "SELECT id, account_id, energy_lost, metal_lost, date, attacker, created_at FROM reports "
        "WHERE account_id = ? AND is_read = 0 ORDER BY id DESC LIMIT 1";
    Stmt s(*c_, sql);
    s.Bind(account_id);
    if (!s.Step()) return std::nullopt;
    return Report{s.Int(0), s.Int(1), s.Int(2), s.Int(3), s.Text(4), s.Text(5), s.Int(6)};
  }
  void MarkReportRead(int64_t id) override {
    Writing();
    static const char* sql = "UPDATE reports SET is_read = 1 WHERE id = ?";
    Stmt s(*c_, sql);
    s.Bind(id);
    s.Run();
  }
  void DeleteReadReports(int64_t account_id) override {
    Writing();
    static const char* sql = "DELETE FROM reports WHERE account_id = ? AND is_read = 1";
    Stmt s(*c_, sql);
    s.Bind(account_id);
    s.Run();
  }
  int64_t CountReports() override {
    Stmt s(*c_, "SELECT count(*) FROM reports");
    return s.Step() ? s.Int(0) : 0;
  }
  void Commit() override;

 private:
  void Writing() const {
    if (mode_ == TxMode::Read) throw NeedsWrite();
  }

  SqliteStore& store_;
  Connection* c_;
  TxMode mode_;
  std::unique_lock<std::mutex> writer_;  // held for the life of a write transaction
  bool open_ = true;
};

// SQLite's allocator statistics take one process-wide mutex on every allocation, which caps
// concurrent readers at about one core; they are turned off before SQLite is first used.
// (Refused harmlessly when another part of the process has initialised SQLite already.)
void ConfigureSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

class SqliteStore final : public Store {
 public:
  SqliteStore(const std::string& path, size_t connections) : path_(path) {
    ConfigureSqliteOnce();
    const bool memory = path == ":memory:";
    if (!memory) {
      const auto parent = std::filesystem::path(path).parent_path();
      if (!parent.empty()) std::filesystem::create_directories(parent);
    }
    const size_t n = memory ? 1 : std::max<size_t>(1, connections);
    for (size_t i = 0; i < n; ++i) {
      all_.push_back(std::make_unique<Connection>(path));
      if (!memory) sqlite3_wal_hook(all_.back()->db(), &SqliteStore::OnWalCommit, this);
    }
    Migrate(*all_.front());
    for (auto& c : all_) free_.push_back(c.get());
    if (!memory) {
      checkpoint_conn_ = std::make_unique<Connection>(path);
      checkpointer_ = std::thread([this] { CheckpointLoop(); });
    }
  }

  ~SqliteStore() override {
    if (checkpointer_.joinable()) {
      {
        std::lock_guard lock(checkpoint_mu_);
        stopping_ = true;
      }
      checkpoint_cv_.notify_all();
      checkpointer_.join();
    }
  }

  std::unique_ptr<Transaction> Begin(TxMode mode) override {
    // Writers of this process queue on a mutex: SQLite's own busy handler would make them
    // sleep in growing steps (milliseconds each), which shows as long latency tails. The
    // busy timeout still covers writers of other processes.
    std::unique_lock<std::mutex> writer(writer_mu_, std::defer_lock);
    if (mode == TxMode::Write) writer.lock();
    Connection* c;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !free_.empty(); });
      c = free_.back();
      free_.pop_back();
    }
    try {
      c->Run(mode == TxMode::Write ? kBeginWrite : kBeginRead);
    } catch (...) {
      Release(c);
      throw;
    }
    return std::make_unique<SqliteTransaction>(*this, c, mode, std::move(writer));
  }

  int SchemaVersion() override {
    Connection* c;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !free_.empty(); });
      c = free_.back();
      free_.pop_back();
    }
    int v = 0;
    {
      Stmt s(*c, "SELECT version FROM schema_version");
      if (s.Step()) v = static_cast<int>(s.Int(0));
    }
    Release(c);
    return v;
  }

  std::string Describe() const override { return "sqlite:" + path_; }

  int64_t WalBytes() const override {
    if (path_ == ":memory:") return -1;
    std::error_code error;
    const auto size = std::filesystem::file_size(path_ + "-wal", error);
    return error ? 0 : static_cast<int64_t>(size);
  }

  // After a write transaction's commit, with the writer lock still held: a log past the hard
  // bound is checkpointed and reset here, waiting (briefly) for readers still in it.
  void AfterWrite(Connection& c) {
    if (wal_pages_.load(std::memory_order_relaxed) < kHardCheckpointPages) return;
    Checkpoint(c.db(), SQLITE_CHECKPOINT_RESTART);
  }

  void Release(Connection* c) {
    {
      std::lock_guard lock(mu_);
      free_.push_back(c);
    }
    cv_.notify_one();
  }

 private:
  static void Migrate(Connection& c) {
    c.Exec("BEGIN IMMEDIATE");
    try {
      c.Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      int version = 0;
      {
        Stmt s(c, "SELECT version FROM schema_version");
        if (s.Step()) {
          version = static_cast<int>(s.Int(0));
        } else {
          Stmt ins(c, "INSERT INTO schema_version (version) VALUES (0)");
          ins.Run();
        }
      }
      if (version > kSchemaVersion)
        throw std::runtime_error("database schema version " + std::to_string(version) +
                                 " is newer than this service (" + std::to_string(kSchemaVersion) +
                                 ")");
      for (int v = version; v < kSchemaVersion; ++v) c.Exec(kMigrations[v]);
      {
        Stmt s(c, "UPDATE schema_version SET version = ?");
        s.Bind(kSchemaVersion);
        s.Run();
      }
      c.Exec("COMMIT");
    } catch (...) {
      c.Exec("ROLLBACK");
      throw;
    }
  }

  static int OnWalCommit(void* self, sqlite3*, const char*, int pages) {
    auto* store = static_cast<SqliteStore*>(self);
    store->wal_pages_.store(pages, std::memory_order_relaxed);
    if (pages >= kCheckpointPages) store->checkpoint_cv_.notify_one();
    return SQLITE_OK;
  }

  // A restarting checkpoint copies the whole log into the database and waits until no reader
  // is still in the log, so that the next writer starts it again from the beginning. Readers
  // that begin meanwhile read the database itself and do not hold it up. Our own writers wait
  // on the writer lock meanwhile (the caller may hold it already).
  void Checkpoint(sqlite3* db, int mode) {
    int log = 0, done = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, mode, &log, &done);
    if (rc == SQLITE_OK && log >= 0 && done >= log && mode != SQLITE_CHECKPOINT_PASSIVE)
      wal_pages_.store(0, std::memory_order_relaxed);
  }

  // Twice a second a passive checkpoint, which never blocks anyone; once the log passes
  // kCheckpointPages a restarting one, so that it stays small under sustained writes with
  // readers overlapping (a passive checkpoint alone never lets the log start over then).
  void CheckpointLoop() {
    std::unique_lock lock(checkpoint_mu_);
    while (!stopping_) {
      checkpoint_cv_.wait_for(lock, std::chrono::milliseconds(500), [&] {
        return stopping_ || wal_pages_.load(std::memory_order_relaxed) >= kCheckpointPages;
      });
      if (stopping_) break;
      const bool big = wal_pages_.load(std::memory_order_relaxed) >= kCheckpointPages;
      lock.unlock();
      if (big) {
        std::lock_guard writer(writer_mu_);
        Checkpoint(checkpoint_conn_->db(), SQLITE_CHECKPOINT_RESTART);
      } else {
        Checkpoint(checkpoint_conn_->db(), SQLITE_CHECKPOINT_PASSIVE);
      }
      lock.lock();
    }
  }

  std::string path_;
  std::unique_ptr<Connection> checkpoint_conn_;
  std::thread checkpointer_;
  std::mutex checkpoint_mu_;
  std::condition_variable checkpoint_cv_;
  bool stopping_ = false;
  std::atomic<int> wal_pages_{0};  // pages in the log after the last commit
  std::mutex writer_mu_;
  std::vector<std::unique_ptr<Connection>> all_;
  std::vector<Connection*> free_;
  std::mutex mu_;
  std::condition_variable cv_;
};

SqliteTransaction::SqliteTransaction(SqliteStore& store, Connection* c, TxMode mode,
                                     std::unique_lock<std::mutex> writer)
    : store_(store), c_(c), mode_(mode), writer_(std::move(writer)) {}

void SqliteTransaction::Commit() {
  c_->Run(kCommit);
  open_ = false;
  if (mode_ == TxMode::Write) store_.AfterWrite(*c_);
}

SqliteTransaction::~SqliteTransaction() {
  if (open_) {
    // A failed statement may already have ended the transaction; ROLLBACK then just errs.
    if (!sqlite3_get_autocommit(c_->db())) {
      try {
        c_->Run(kRollback);
      } catch (...) {
      }
    }
  }
  store_.Release(c_);
}

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, size_t connections) {
  return std::make_unique<SqliteStore>(path, connections);
}

}  // namespace vorkan::server
