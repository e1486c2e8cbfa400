#pragma once
// The service's persistent state behind one interface, with a SQLite and a PostgreSQL
// backend. Every request runs in one Transaction: a read transaction for requests that only
// look, a write transaction (accounts it reads are locked until commit) for the others.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorkan::server {

// Schema version this build writes; older stores are migrated at open.
inline constexpr int kSchemaVersion = 3;

struct Account {
  int64_t id = 0;
  std::string identity;  // SHA-256 of the client's localID in hex; "bot:N" for bots
  bool is_bot = false;
  int bot_level = 0;
  std::string nickname;
  std::string email;
  std::string device_model;
  int64_t gems = 0;
  double energy = 0;  // valid at res_at; production since then is applied on read
  double metal = 0;
  int64_t res_at = 0;
  int tutorial = 0;
  int64_t played_time = 0;
  int fps = 0;
  std::string army;     // canonical army record "model;x;z*..."
  std::string pending;  // units owned but not yet fielded: "model;ready_at*..."
  int64_t protected_until = 0;
  int64_t busy_until = 0;    // handed out as an opponent until then
  int64_t gem_last_at = -1;  // last accepted gem report
  int64_t gem_day = -1;      // service day of gem_day_count
  int gem_day_count = 0;
  int64_t created_at = 0;
  int64_t rebuilt_at = 0;  // bots: last army rebuild step
};

struct Building {
  int64_t id = 0;
  int64_t account_id = 0;
  int model = 0;
  int64_t x = 0;
  int64_t z = 0;
  int64_t ready_at = 0;
};

enum class BattleState { Pending = 0, Won = 1, Lost = 2, Abandoned = 3 };

struct Battle {
  int64_t id = 0;
  int64_t attacker_id = 0;
  int64_t defender_id = 0;
  int64_t created_at = 0;
  double energy = 0;  // the defender's resources when the battle was handed out
  double metal = 0;
  BattleState state = BattleState::Pending;
  int64_t settled_at = 0;
  // What a plausible win needs: the attacker's fielded units when the base was handed out
  // (-1: not recorded, a battle from before it was), and the earliest time the attacker's
  // fastest unit could have reached an enemy building.
  int attacker_units = -1;
  int64_t earliest_win_at = 0;
};

struct Report {
  int64_t id = 0;
  int64_t account_id = 0;
  int64_t energy_lost = 0;
  int64_t metal_lost = 0;
  std::string date;
  std::string attacker;
  int64_t created_at = 0;
};

enum class TxMode { Read, Write };

// Thrown by a write operation inside a read transaction; the service reruns the request in
// a write transaction.
class NeedsWrite : public std::runtime_error {
 public:
  NeedsWrite() : std::runtime_error("write inside a read transaction") {}
};

// A conflict the backend resolved by aborting this transaction (deadlock, serialization,
// busy database, duplicate key of a concurrent insert); the request may be run again.
class TransientStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Transaction {
 public:
  virtual ~Transaction() = default;  // rolls back unless committed

  virtual std::optional<Account> FindAccount(std::string_view identity) = 0;
  virtual std::optional<Account> GetAccount(int64_t id) = 0;
  virtual int64_t InsertAccount(const Account& account) = 0;
  // Also refreshes the account's "attackable" flag (has a building or an army).
  virtual void UpdateAccount(const Account& account) = 0;

  virtual std::vector<Building> ListBuildings(int64_t account_id) = 0;
  virtual int64_t InsertBuilding(const Building& building) = 0;
  virtual void UpdateBuildingReadyAt(int64_t building_id, int64_t ready_at) = 0;

  // The attacker's newest battle, if any. Only the newest is ever read again.
  virtual std::optional<Battle> LatestBattle(int64_t attacker_id) = 0;
  // Removes the attacker's battles that are no longer pending (the newest included): once
  // a new battle is handed out, none of them is read again.
  virtual void DeleteSettledBattles(int64_t attacker_id) = 0;
  virtual int64_t CountBattles() = 0;
  virtual int64_t InsertBattle(const Battle& battle) = 0;
  virtual void UpdateBattle(const Battle& battle) = 0;

  // Chooses a player (not a bot) other than `exclude_id`, attackable, not protected and not
  // busy at `now`, with the smallest id >= from_id (wrapping around to the smallest id), and
  // marks it busy until `busy_until` in the same statement, so that two attackers asking at
  // once can never be handed the same defender. Write transactions only.
  virtual std::optional<int64_t> ClaimOpponent(int64_t exclude_id, int64_t now, int64_t from_id,
                                               int64_t busy_until) = 0;
  virtual std::vector<int64_t> ListBots() = 0;

  virtual int64_t InsertReport(const Report& report) = 0;
  virtual std::optional<Report> NewestUnreadReport(int64_t account_id) = 0;
  virtual void MarkReportRead(int64_t report_id) = 0;
  // Removes the account's reports that have been read: none is ever shown again.
  virtual void DeleteReadReports(int64_t account_id) = 0;
  virtual int64_t CountReports() = 0;

  virtual void Commit() = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  // Thread-safe; each transaction belongs to the thread that began it.
  virtual std::unique_ptr<Transaction> Begin(TxMode mode) = 0;
  virtual int SchemaVersion() = 0;
  virtual std::string Describe() const = 0;
  // Bytes in the write-ahead log file; -1 when the backend keeps none of its own. Any thread.
  virtual int64_t WalBytes() const { return -1; }
};

// "sqlite:PATH", "sqlite::memory:" or "postgresql://..." / "postgres://...".
// `connections`: pool size (request threads). Throws std::runtime_error on failure.
std::unique_ptr<Store> OpenStore(const std::string& url, size_t connections);

}  // namespace vorkan::server
