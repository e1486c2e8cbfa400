/*
 * Implements the store on PostgreSQL with a fixed pool of connections. PgStore migrates the schema
 * over the first connection, prepares the statements on each one, and lends a connection to a
 * PgTransaction from Begin until its destructor. Write transactions lock the account rows they
 * read, while read ones run plain statements and refuse changes with NeedsWrite. Statements go
 * through Guard, which turns conflicts and lost connections into TransientStoreError so that the
 * whole transaction can be rerun. Buildings live in their own table, with a text copy on the
 * account row that lets a read fetch both in one query.
 */
#include "server/postgres/postgres_store.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include <pqxx/pqxx>

#include "engine/core/log.hpp"
#include "server/postgres/building_copy.hpp"

namespace vorkan::server {

namespace log = engine::log;

namespace {

// The order is a contract with ReadAccount, which reads by position. These are columns 0 to 22;
// FindAccount expects the building copy right behind them, at 23.
constexpr const char* kAccountColumns =
    "id, identity, is_bot, bot_level, nickname, email, device_model, gems, energy, metal, "
    "res_at, tutorial, played_time, fps, army, pending, protected_until, busy_until, "
    "gem_last_at, gem_day, gem_day_count, created_at, rebuilt_at";

// Entry v takes the schema from version v to v + 1, so a database at version 1 runs entries 1 and
// 2. Migrate skips entries below the stored version: a change to one of those does not reach a
// database that has already passed it, so a schema change belongs in a new entry at the end.
const char* const kMigrations[] = {
    // version 1
    "CREATE TABLE accounts ("
    " id BIGSERIAL PRIMARY KEY, identity TEXT NOT NULL UNIQUE,"
    " is_bot INTEGER NOT NULL, bot_level INTEGER NOT NULL, nickname TEXT NOT NULL,"
    " email TEXT NOT NULL, device_model TEXT NOT NULL, gems BIGINT NOT NULL,"
    " energy DOUBLE PRECISION NOT NULL, metal DOUBLE PRECISION NOT NULL, res_at BIGINT NOT NULL,"
    " tutorial INTEGER NOT NULL, played_time BIGINT NOT NULL, fps INTEGER NOT NULL,"
    " army TEXT NOT NULL, pending TEXT NOT NULL, protected_until BIGINT NOT NULL,"
    " busy_until BIGINT NOT NULL, gem_last_at BIGINT NOT NULL, gem_day BIGINT NOT NULL,"
    " gem_day_count INTEGER NOT NULL, created_at BIGINT NOT NULL, rebuilt_at BIGINT NOT NULL,"
    " attackable INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX accounts_opponents ON accounts(is_bot, attackable, id);"
    "CREATE TABLE buildings ("
    " id BIGSERIAL PRIMARY KEY, account_id BIGINT NOT NULL REFERENCES accounts(id),"
    " model INTEGER NOT NULL, x BIGINT NOT NULL, z BIGINT NOT NULL, ready_at BIGINT NOT NULL);"
    "CREATE INDEX buildings_account ON buildings(account_id, id);"
    "CREATE TABLE battles ("
    " id BIGSERIAL PRIMARY KEY, attacker_id BIGINT NOT NULL, defender_id BIGINT NOT NULL,"
    " created_at BIGINT NOT NULL, energy DOUBLE PRECISION NOT NULL,"
    " metal DOUBLE PRECISION NOT NULL, state INTEGER NOT NULL, settled_at BIGINT NOT NULL);"
    "CREATE INDEX battles_attacker ON battles(attacker_id, id);"
    "CREATE TABLE reports ("
    " id BIGSERIAL PRIMARY KEY, account_id BIGINT NOT NULL, energy_lost BIGINT NOT NULL,"
    " metal_lost BIGINT NOT NULL, date TEXT NOT NULL, attacker TEXT NOT NULL,"
    " created_at BIGINT NOT NULL, is_read INTEGER NOT NULL);"
    "CREATE INDEX reports_unread ON reports(account_id, is_read, id);",
    // version 2: what a plausible battle result needs, recorded at hand-out.
    "ALTER TABLE battles ADD COLUMN attacker_units INTEGER NOT NULL DEFAULT -1;"
    "ALTER TABLE battles ADD COLUMN earliest_win_at BIGINT NOT NULL DEFAULT 0;",
    // version 3: each account keeps a copy of its building list, so that a poll reads one
    // row (the buildings table stays what writes read and change).
    "ALTER TABLE accounts ADD COLUMN buildings TEXT NOT NULL DEFAULT '';"
    "UPDATE accounts SET buildings = COALESCE((SELECT string_agg(concat_ws(',', b.id, b.model,"
    " b.x, b.z, b.ready_at), ';' ORDER BY b.id) FROM buildings b WHERE b.account_id = accounts.id),"
    " '') WHERE EXISTS (SELECT 1 FROM buildings b WHERE b.account_id = accounts.id);",
};
// Migrate indexes the array up to kSchemaVersion, so a new entry and a higher version have to come
// together.
static_assert(sizeof(kMigrations) / sizeof(kMigrations[0]) == kSchemaVersion);

// Migration lock id shared by every instance on one database.
constexpr int64_t kMigrationLock = 0x766f726b616e;

// Prepared statements belong to one database session, so this runs again for each new connection,
// including one that replaces a lost connection. The tables must already exist.
void Prepare(pqxx::connection& c) {
  const std::string sel = std::string("SELECT ") + kAccountColumns + " FROM accounts ";
  // A poll reads the account and the copy of its building list kept with it: one row.
  c.prepare("find_account_buildings",
            sel.substr(0, sel.size() - std::string(" FROM accounts ").size()) +
                ", buildings FROM accounts WHERE identity = $1");
  // The copy is rebuilt from the table after each change of a building. Writers of an
  // account's buildings lock its row first, by a statement of its own: they take turns, and
  // each rebuilds the list after the one before it committed (a lock taken inside the
  // rebuilding statement would leave the list as that statement saw it before waiting).
  // Account first, then building: the order every writer takes its locks in.
  c.prepare("lock_account", "SELECT 1 FROM accounts WHERE id = $1 FOR UPDATE");
  // string_agg over no rows is NULL, and COALESCE makes it the empty text that DecodeBuildingCopy
  // reads as no buildings. The order by id matches list_buildings, so both ways of reading give
  // the same list.
  c.prepare("refresh_building_list",
            "UPDATE accounts SET buildings = COALESCE((SELECT string_agg(concat_ws(',', b.id, "
            "b.model, b.x, b.z, b.ready_at), ';' ORDER BY b.id) FROM buildings b "
            "WHERE b.account_id = $1), '') WHERE id = $1");
  c.prepare("find_account_lock", sel + "WHERE identity = $1 FOR UPDATE");
  c.prepare("get_account", sel + "WHERE id = $1");
  c.prepare("get_account_lock", sel + "WHERE id = $1 FOR UPDATE");
  // $14 is the army: a new account has no buildings yet, so the army alone decides whether it
  // starts as attackable. The building copy is left to its default, the empty text.
  c.prepare("insert_account",
            "INSERT INTO accounts (identity, is_bot, bot_level, nickname, email, device_model, "
            "gems, energy, metal, res_at, tutorial, played_time, fps, army, pending, "
            "protected_until, busy_until, gem_last_at, gem_day, gem_day_count, created_at, "
            "rebuilt_at, attackable) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,"
            "$16,$17,$18,$19,$20,$21,$22, CASE WHEN $14 <> '' THEN 1 ELSE 0 END) RETURNING id");
  // Recomputes attackable from the army ($14) or the presence of a building. Adding a building
  // does not touch the flag by itself; it follows with the account's next update. The building
  // copy is not in the list on purpose: an account saved from memory must not overwrite what
  // refresh_building_list wrote.
  c.prepare("update_account",
            "UPDATE accounts SET identity=$1, is_bot=$2, bot_level=$3, nickname=$4, email=$5, "
            "device_model=$6, gems=$7, energy=$8, metal=$9, res_at=$10, tutorial=$11, "
            "played_time=$12, fps=$13, army=$14, pending=$15, protected_until=$16, "
            "busy_until=$17, gem_last_at=$18, gem_day=$19, gem_day_count=$20, created_at=$21, "
            "rebuilt_at=$22, attackable = CASE WHEN $14 <> '' OR EXISTS (SELECT 1 FROM buildings "
            "WHERE account_id = $23) THEN 1 ELSE 0 END WHERE id = $23");
  c.prepare("list_buildings",
            "SELECT id, account_id, model, x, z, ready_at FROM buildings WHERE account_id = $1 "
            "ORDER BY id");
  c.prepare("insert_building",
            "INSERT INTO buildings (account_id, model, x, z, ready_at) VALUES ($1,$2,$3,$4,$5) "
            "RETURNING id");
  c.prepare("building_owner", "SELECT account_id FROM buildings WHERE id = $1");
  c.prepare("update_building", "UPDATE buildings SET ready_at = $1 WHERE id = $2");
  c.prepare("latest_battle",
            "SELECT id, attacker_id, defender_id, created_at, energy, metal, state, settled_at, "
            "attacker_units, earliest_win_at FROM battles WHERE attacker_id = $1 "
            "ORDER BY id DESC LIMIT 1");
  // A battle in state 0 survives this, whatever its age.
  c.prepare("delete_settled_battles", "DELETE FROM battles WHERE attacker_id = $1 AND state <> 0");
  c.prepare("insert_battle",
            "INSERT INTO battles (attacker_id, defender_id, created_at, energy, metal, state, "
            "settled_at, attacker_units, earliest_win_at) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9) "
            "RETURNING id");
  c.prepare("update_battle", "UPDATE battles SET state = $1, settled_at = $2 WHERE id = $3");
  // Chosen and marked busy in one statement. A row another transaction holds is skipped,
  // never waited for; a row changed since this statement's snapshot is checked again once
  // locked (the outer conditions), so a defender already handed out is never taken twice.
  c.prepare("claim_opponent",
            "UPDATE accounts SET busy_until = $4 WHERE id = (SELECT id FROM accounts WHERE "
            "is_bot = 0 AND attackable = 1 AND id >= $1 AND id <> $2 AND protected_until <= $3 "
            "AND busy_until <= $3 ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) "
            "AND protected_until <= $3 AND busy_until <= $3 RETURNING id");
  c.prepare("list_bots", "SELECT id FROM accounts WHERE is_bot = 1 ORDER BY id");
  c.prepare("insert_report",
            "INSERT INTO reports (account_id, energy_lost, metal_lost, date, attacker, "
            "created_at, is_read) VALUES ($1,$2,$3,$4,$5,$6,0) RETURNING id");
  c.prepare("newest_report",
            "SELECT id, account_id, energy_lost, metal_lost, date, attacker, created_at "
            "FROM reports WHERE account_id = $1 AND is_read = 0 ORDER BY id DESC LIMIT 1");
  c.prepare("mark_report", "UPDATE reports SET is_read = 1 WHERE id = $1");
  c.prepare("delete_read_reports", "DELETE FROM reports WHERE account_id = $1 AND is_read = 1");
}

// Takes the columns strictly in kAccountColumns order, so a new column needs its line here at the
// same position. Swapping two columns of the same type would raise no error and simply exchange
// their values.
Account ReadAccount(const pqxx::row& r) {
  Account a;
  int i = 0;
  a.id = r[i++].as<int64_t>();
  a.identity = r[i++].as<std::string>();
  a.is_bot = r[i++].as<int>() != 0;
  a.bot_level = r[i++].as<int>();
  a.nickname = r[i++].as<std::string>();
  a.email = r[i++].as<std::string>();
  a.device_model = r[i++].as<std::string>();
  a.gems = r[i++].as<int64_t>();
  a.energy = r[i++].as<double>();
  a.metal = r[i++].as<double>();
  a.res_at = r[i++].as<int64_t>();
  a.tutorial = r[i++].as<int>();
  a.played_time = r[i++].as<int64_t>();
  a.fps = r[i++].as<int>();
  a.army = r[i++].as<std::string>();
  a.pending = r[i++].as<std::string>();
  a.protected_until = r[i++].as<int64_t>();
  a.busy_until = r[i++].as<int64_t>();
  a.gem_last_at = r[i++].as<int64_t>();
  a.gem_day = r[i++].as<int64_t>();
  a.gem_day_count = r[i++].as<int>();
  a.created_at = r[i++].as<int64_t>();
  a.rebuilt_at = r[i++].as<int64_t>();
  return a;
}

class PgStore;

// One pooled connection. The flag outlives the transaction that set it: Begin looks at it on the
// next loan and reconnects before using the connection.
struct PgConnection {
  std::unique_ptr<pqxx::connection> conn;
  bool broken = false;
};

// Maps libpqxx's conflict errors to TransientStoreError.
template <class F>
auto Guard(PgConnection& pc, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const pqxx::serialization_failure& e) {
    throw TransientStoreError(e.what());
  } catch (const pqxx::deadlock_detected& e) {
    throw TransientStoreError(e.what());
  } catch (const pqxx::unique_violation& e) {
    // Two transactions can both miss an identity and then both insert it. The UNIQUE constraint
    // stops the second, and when that one is rerun it finds the row the first committed.
    throw TransientStoreError(e.what());
  } catch (const pqxx::broken_connection& e) {
    // Marked before throwing, because the transaction's destructor will return this connection to
    // the pool, where the next Begin must know to replace it.
    pc.broken = true;
    throw TransientStoreError(e.what());
  }
}

// Holds its pooled connection for its whole life, so a long-lived transaction keeps others waiting
// in Acquire. It must be destroyed before the store, to which the destructor hands the connection
// back.
class PgTransaction final : public Transaction {
 public:
  PgTransaction(PgStore& store, PgConnection* pc, TxMode mode);
  ~PgTransaction() override;

  std::optional<Account> FindAccount(std::string_view identity) override {
    if (!write()) {
      return Guard(*pc_, [&]() -> std::optional<Account> {
        auto r = tx_->exec_prepared("find_account_buildings", std::string(identity));
        if (r.empty()) return std::nullopt;
        Account a = ReadAccount(r[0]);
        // Columns 0 to 22 are the account's, so the copy is at 23; a column added to
        // kAccountColumns moves it.
        constexpr int kBuildings = 23;  // the copy follows the account's columns
        if (DecodeBuildingCopy(r[0][kBuildings].c_str(), a.id, prefetched_)) {
          prefetched_id_ = a.id;
        } else {
          // Read from the table instead (ListBuildings), which writes keep right in any case.
          log::Error("account {}: unreadable copy of its building list", a.id);
        }
        return a;
      });
    }
    // In write mode the row is locked until the transaction ends. A second writer of the same
    // account waits here and then reads what the first committed, so read, change and
    // UpdateAccount do not lose each other's work.
    return Guard(*pc_, [&]() -> std::optional<Account> {
      auto r = tx_->exec_prepared("find_account_lock", std::string(identity));
      if (r.empty()) return std::nullopt;
      return ReadAccount(r[0]);
    });
  }
  std::optional<Account> GetAccount(int64_t id) override {
    return Guard(*pc_, [&]() -> std::optional<Account> {
      // The same rule as FindAccount: a write transaction locks what it reads, because it may
      // write the row back.
      auto r = tx_->exec_prepared(write() ? "get_account_lock" : "get_account", id);
      if (r.empty()) return std::nullopt;
      return ReadAccount(r[0]);
    });
  }
  // a.id is ignored; the database assigns the id, which is returned.
  int64_t InsertAccount(const Account& a) override {
    Writing();
    return Guard(*pc_, [&] {
      auto r = tx_->exec_prepared("insert_account", a.identity, a.is_bot ? 1 : 0, a.bot_level,
                                  a.nickname, a.email, a.device_model, a.gems, a.energy, a.metal,
                                  a.res_at, a.tutorial, a.played_time, a.fps, a.army, a.pending,
                                  a.protected_until, a.busy_until, a.gem_last_at, a.gem_day,
                                  a.gem_day_count, a.created_at, a.rebuilt_at);
      return r[0][0].as<int64_t>();
    });
  }
  // Writes the account's columns wholesale, changed or not. The caller should therefore pass an
  // account read in this same write transaction, under its lock; one read earlier would put old
  // gems or resources back over newer ones.
  void UpdateAccount(const Account& a) override {
    Writing();
    Guard(*pc_, [&] {
      tx_->exec_prepared("update_account", a.identity, a.is_bot ? 1 : 0, a.bot_level, a.nickname,
                         a.email, a.device_model, a.gems, a.energy, a.metal, a.res_at, a.tutorial,
                         a.played_time, a.fps, a.army, a.pending, a.protected_until, a.busy_until,
                         a.gem_last_at, a.gem_day, a.gem_day_count, a.created_at, a.rebuilt_at,
                         a.id);
      return 0;
    });
  }
  std::vector<Building> ListBuildings(int64_t account_id) override {
    // A read transaction cannot change buildings: what came with the account is current.
    if (!write() && account_id == prefetched_id_) return prefetched_;
    return Guard(*pc_, [&] {
      std::vector<Building> out;
      for (const auto& row : tx_->exec_prepared("list_buildings", account_id)) {
        out.push_back({row[0].as<int64_t>(), row[1].as<int64_t>(), row[2].as<int>(),
                       row[3].as<int64_t>(), row[4].as<int64_t>(), row[5].as<int64_t>()});
      }
      return out;
    });
  }
  // Three steps in a fixed order: lock the account, insert the row, rebuild the copy from the
  // table. Rebuilding before the insert would leave the new building out of the copy, and skipping
  // it would hide the building from read transactions, which take their list from there. b.id is
  // ignored and the assigned id returned.
  int64_t InsertBuilding(const Building& b) override {
    Writing();
    return Guard(*pc_, [&] {
      tx_->exec_prepared("lock_account", b.account_id);
      auto r = tx_->exec_prepared("insert_building", b.account_id, b.model, b.x, b.z, b.ready_at);
      tx_->exec_prepared("refresh_building_list", b.account_id);
      return r[0][0].as<int64_t>();
    });
  }
  void UpdateBuildingReadyAt(int64_t id, int64_t ready_at) override {
    Writing();
    Guard(*pc_, [&] {
      // The owner is looked up first because the account lock has to come before the building's
      // row lock. Reading it without a lock is enough, as no statement here moves a building to
      // another account. An unknown id changes nothing and is not an error.
      auto owner = tx_->exec_prepared("building_owner", id);
      if (owner.empty()) return 0;
      const auto account_id = owner[0][0].as<int64_t>();
      tx_->exec_prepared("lock_account", account_id);
      tx_->exec_prepared("update_building", ready_at, id);
      tx_->exec_prepared("refresh_building_list", account_id);
      return 0;
    });
  }
  // The latest battle is the one with the highest id, not the newest created_at. The fields are
  // filled by position, so the statement's columns and the order of Battle's members have to
  // match.
  std::optional<Battle> LatestBattle(int64_t attacker_id) override {
    return Guard(*pc_, [&]() -> std::optional<Battle> {
      auto r = tx_->exec_prepared("latest_battle", attacker_id);
      if (r.empty()) return std::nullopt;
      const auto& row = r[0];
      return Battle{row[0].as<int64_t>(),
                    row[1].as<int64_t>(),
                    row[2].as<int64_t>(),
                    row[3].as<int64_t>(),
                    row[4].as<double>(),
                    row[5].as<double>(),
                    static_cast<BattleState>(row[6].as<int>()),
                    row[7].as<int64_t>(),
                    row[8].as<int>(),
                    row[9].as<int64_t>()};
    });
  }
  void DeleteSettledBattles(int64_t attacker_id) override {
    Writing();
    Guard(*pc_, [&] {
      tx_->exec_prepared("delete_settled_battles", attacker_id);
      return 0;
    });
  }
  int64_t CountBattles() override {
    return Guard(*pc_,
                 [&] { return tx_->exec("SELECT count(*) FROM battles")[0][0].as<int64_t>(); });
  }
  int64_t InsertBattle(const Battle& b) override {
    Writing();
    return Guard(*pc_, [&] {
      auto r = tx_->exec_prepared("insert_battle", b.attacker_id, b.defender_id, b.created_at,
                                  b.energy, b.metal, static_cast<int>(b.state), b.settled_at,
                                  b.attacker_units, b.earliest_win_at);
      return r[0][0].as<int64_t>();
    });
  }
  void UpdateBattle(const Battle& b) override {
    Writing();
    Guard(*pc_, [&] {
      tx_->exec_prepared("update_battle", static_cast<int>(b.state), b.settled_at, b.id);
      return 0;
    });
  }
  std::optional<int64_t> ClaimOpponent(int64_t exclude_id, int64_t now, int64_t from_id,
                                       int64_t busy_until) override {
    Writing();
    return Guard(*pc_, [&]() -> std::optional<int64_t> {
      // Searches upwards from from_id and then once more from the lowest id, so a start near the
      // end still reaches the rest. With from_id 500 and candidates 20 and 90, the first pass
      // finds nothing and the second claims 20. Both passes coming back empty can also mean that
      // the candidates were locked or changed meanwhile, not that none exist. The claim holds only
      // if the transaction commits.
      for (int64_t start : {from_id, int64_t{0}}) {
        auto r = tx_->exec_prepared("claim_opponent", start, exclude_id, now, busy_until);
        if (!r.empty()) return r[0][0].as<int64_t>();
      }
      return std::nullopt;
    });
  }
  std::vector<int64_t> ListBots() override {
    return Guard(*pc_, [&] {
      std::vector<int64_t> out;
      for (const auto& row : tx_->exec_prepared("list_bots")) out.push_back(row[0].as<int64_t>());
      return out;
    });
  }
  int64_t InsertReport(const Report& r) override {
    Writing();
    return Guard(*pc_, [&] {
      auto res = tx_->exec_prepared("insert_report", r.account_id, r.energy_lost, r.metal_lost,
                                    r.date, r.attacker, r.created_at);
      return res[0][0].as<int64_t>();
    });
  }
  // Returns the unread report with the highest id and leaves it unread; marking it is a separate
  // call, MarkReportRead, that needs a write transaction.
  std::optional<Report> NewestUnreadReport(int64_t account_id) override {
    return Guard(*pc_, [&]() -> std::optional<Report> {
      auto r = tx_->exec_prepared("newest_report", account_id);
      if (r.empty()) return std::nullopt;
      const auto& row = r[0];
      return Report{row[0].as<int64_t>(), row[1].as<int64_t>(),     row[2].as<int64_t>(),
                    row[3].as<int64_t>(), row[4].as<std::string>(), row[5].as<std::string>(),
                    row[6].as<int64_t>()};
    });
  }
  void MarkReportRead(int64_t id) override {
    Writing();
    Guard(*pc_, [&] {
      tx_->exec_prepared("mark_report", id);
      return 0;
    });
  }
  void DeleteReadReports(int64_t account_id) override {
    Writing();
    Guard(*pc_, [&] {
      tx_->exec_prepared("delete_read_reports", account_id);
      return 0;
    });
  }
  int64_t CountReports() override {
    return Guard(*pc_,
                 [&] { return tx_->exec("SELECT count(*) FROM reports")[0][0].as<int64_t>(); });
  }
  // Without this call a write transaction is rolled back by the destructor. A conflict may surface
  // only here, so results must not be treated as stored until it has returned.
  void Commit() override {
    Guard(*pc_, [&] {
      tx_->commit();
      return 0;
    });
  }

 private:
  bool write() const { return mode_ == TxMode::Write; }
  // Called before any SQL is sent. A read transaction has no BEGIN, so a change made in it would
  // take effect at once and could not be rolled back when the request is rerun.
  void Writing() const {
    if (mode_ == TxMode::Read) throw NeedsWrite();
  }

  PgStore& store_;
  PgConnection* pc_;
  TxMode mode_;
  std::unique_ptr<pqxx::transaction_base> tx_;
  int64_t prefetched_id_ = -1;  // the account whose buildings came with FindAccount
  std::vector<Building> prefetched_;
};

// all_ owns the connections for the store's life, and free_ holds pointers to those not on loan.
// The entries sit behind unique_ptr, so the pointers stay valid while all_ grows. mu_ guards free_
// alone: a connection on loan belongs to its borrower and is used without a lock.
class PgStore final : public Store {
 public:
  PgStore(const std::string& url, size_t connections) : url_(url) {
    // At least one connection, even when 0 is asked for: with an empty pool Acquire would wait for
    // ever.
    const size_t n = std::max<size_t>(1, connections);
    for (size_t i = 0; i < n; ++i) {
      auto pc = std::make_unique<PgConnection>();
      pc->conn = Connect();
      // Migration comes before Prepare, since PostgreSQL checks a statement's tables and columns
      // when it is prepared. Once is enough, as the other connections see the committed schema.
      if (i == 0) Migrate(*pc->conn);
      Prepare(*pc->conn);
      free_.push_back(pc.get());
      all_.push_back(std::move(pc));
    }
  }

  std::unique_ptr<Transaction> Begin(TxMode mode) override {
    // May block until another transaction ends. From here on, each way out must either pass the
    // connection to a PgTransaction or release it, or the pool would shrink for good.
    PgConnection* pc = Acquire();
    try {
      if (pc->broken || !pc->conn->is_open()) {
        pc->conn = Connect();
        Prepare(*pc->conn);
        pc->broken = false;
      }
      // If the constructor throws, PgTransaction's destructor does not run, so the handlers below
      // do the release, and it happens once.
      return std::make_unique<PgTransaction>(*this, pc, mode);
    } catch (const pqxx::broken_connection& e) {
      pc->broken = true;
      Release(pc);
      throw TransientStoreError(e.what());
    } catch (...) {
      Release(pc);
      throw;
    }
  }

  int SchemaVersion() override {
    PgConnection* pc = Acquire();
    int v = 0;
    try {
      pqxx::read_transaction tx(*pc->conn);
      auto r = tx.exec("SELECT version FROM schema_version");
      // An empty table is reported as version 0.
      if (!r.empty()) v = r[0][0].as<int>();
    } catch (...) {
      Release(pc);
      throw;
    }
    Release(pc);
    return v;
  }

  std::string Describe() const override {
    // Never log a password that may be in the URL.
    const auto at = url_.find('@');
    const auto scheme = url_.find("://");
    // What stands between the scheme and the '@' becomes an ellipsis, the user name included; host
    // and database stay readable. A URL without '@' is returned whole.
    if (at != std::string::npos && scheme != std::string::npos)
      return url_.substr(0, scheme + 3) + "…" + url_.substr(at);
    return url_;
  }

  void Release(PgConnection* pc) {
    {
      std::lock_guard lock(mu_);
      free_.push_back(pc);
    }
    // One connection came back, so one waiter is woken, after the lock is dropped so that it need
    // not wait for the mutex again. The caller must not touch pc any more: another thread may
    // already have it.
    cv_.notify_one();
  }

 private:
  std::unique_ptr<pqxx::connection> Connect() const {
    try {
      return std::make_unique<pqxx::connection>(url_);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("cannot connect to PostgreSQL: ") + e.what());
    }
  }

  PgConnection* Acquire() {
    std::unique_lock lock(mu_);
    // Waits without a time limit. The condition is checked again after each wake-up, because
    // another thread may have taken the connection first.
    cv_.wait(lock, [&] { return !free_.empty(); });
    PgConnection* pc = free_.back();
    free_.pop_back();
    return pc;
  }

  // Runs in one transaction, so a failing step leaves the schema and its version as they were. The
  // advisory lock lasts until that transaction ends: of two instances starting together, the
  // second waits, then reads the version the first stored and has no entries left to run.
  static void Migrate(pqxx::connection& c) {
    pqxx::work tx(c);
    tx.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")");
    tx.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    auto r = tx.exec("SELECT version FROM schema_version");
    int version = 0;
    if (r.empty()) {
      tx.exec("INSERT INTO schema_version (version) VALUES (0)");
    } else {
      version = r[0][0].as<int>();
    }
    // A schema from a later release is refused before anything is altered, and the exception rolls
    // the transaction back.
    if (version > kSchemaVersion)
      throw std::runtime_error("database schema version " + std::to_string(version) +
                               " is newer than this service (" + std::to_string(kSchemaVersion) +
                               ")");
    for (int v = version; v < kSchemaVersion; ++v) tx.exec(kMigrations[v]);
    tx.exec("UPDATE schema_version SET version = " + std::to_string(kSchemaVersion));
    tx.commit();
  }

  std::string url_;
  std::vector<std::unique_ptr<PgConnection>> all_;
  std::vector<PgConnection*> free_;
  std::mutex mu_;
  std::condition_variable cv_;
};

PgTransaction::PgTransaction(PgStore& store, PgConnection* pc, TxMode mode)
    : store_(store), pc_(pc), mode_(mode) {
  if (mode == TxMode::Write) {
    tx_ = std::make_unique<pqxx::work>(*pc->conn);
  } else {
    // Reads run without BEGIN/COMMIT (two round trips fewer per poll). Each statement sees
    // its own snapshot; a read request only looks, and any write makes the service rerun it
    // in a real transaction.
    tx_ = std::make_unique<pqxx::nontransaction>(*pc->conn);
  }
}

PgTransaction::~PgTransaction() {
  try {
    // The transaction must be gone before Release, since a pqxx connection carries one transaction
    // at a time and another thread may borrow it immediately. An exception must not leave a
    // destructor, so a failed rollback only marks the connection for replacement.
    tx_.reset();  // aborts unless committed
  } catch (...) {
    pc_->broken = true;
  }
  store_.Release(pc_);
}

}  // namespace

// Returns once all connections are open and the schema is current; a database that cannot be
// reached makes it throw.
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, size_t connections) {
  return std::make_unique<PgStore>(url, connections);
}

}  // namespace vorkan::server
