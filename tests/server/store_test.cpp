// The Store contract, run over both backends: versioned schema, rollback, read transactions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <pqxx/pqxx>

#include <array>
#include <atomic>
#include <thread>

#include "server/store.hpp"
#include "tests/server/service_fixture.hpp"

namespace vorkan::test {
namespace {

using server::Account;
using server::TxMode;

// Gives a test a store URL of its own for the backend it is run with and deletes the directory, if
// there is one, afterwards. Tests open stores on url_ themselves, as locals, so these are closed
// before TearDown removes the files. SetStoredVersion goes round the store with a raw connection,
// which lets a test pass a database off as older or newer before opening it again.
class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { url_ = FreshStoreUrl(GetParam(), dir_); }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void SetStoredVersion(int v) {
    if (GetParam() == Backend::Sqlite) {
      sqlite3* db = nullptr;
      // substr(7) drops the URL's seven-character prefix, leaving the path. A failed ASSERT leaves
      // only this helper; the calling test runs on.
      ASSERT_EQ(sqlite3_open(url_.substr(7).c_str(), &db), SQLITE_OK);
      const std::string sql = "UPDATE schema_version SET version = " + std::to_string(v);
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    } else {
      pqxx::connection c(url_);
      pqxx::work w(c);
      w.exec("UPDATE schema_version SET version = " + std::to_string(v));
      w.commit();
    }
  }
  std::filesystem::path dir_;
  std::string url_;
};

TEST_P(StoreTest, SchemaIsVersionedAndMigratedAtOpen) {
  EXPECT_EQ(server::OpenStore(url_, 2)->SchemaVersion(), server::kSchemaVersion);
  // The first store was a temporary, gone at the end of its statement, so this open meets an
  // existing schema and must leave its version as it is.
  EXPECT_EQ(server::OpenStore(url_, 2)->SchemaVersion(), server::kSchemaVersion);
  SetStoredVersion(server::kSchemaVersion + 1);
  try {
    server::OpenStore(url_, 1);
    FAIL() << "a newer schema must not be opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
}

TEST_P(StoreTest, UncommittedWritesRollBackAndReadsCannotWrite) {
  auto store = server::OpenStore(url_, 2);
  Account a;
  a.identity = "h1";
  // A quote, a semicolon and a comment marker: the name comes back unchanged only if it is never
  // read as SQL.
  a.nickname = "O'Neil; --";
  {
    // Leaving the block without Commit is what rolls the insert back.
    auto tx = store->Begin(TxMode::Write);
    tx->InsertAccount(a);
  }
  EXPECT_FALSE(store->Begin(TxMode::Read)->FindAccount("h1"));
  {
    auto tx = store->Begin(TxMode::Write);
    a.id = tx->InsertAccount(a);
    // The fields are id, account, model, x, z and ready_at; the 7 is looked for again below.
    tx->InsertBuilding({0, a.id, 5, 40, 0, 7});
    tx->Commit();
  }
  auto tx = store->Begin(TxMode::Read);
  const auto found = tx->FindAccount("h1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->nickname, "O'Neil; --");
  ASSERT_EQ(tx->ListBuildings(found->id).size(), 1u);
  EXPECT_EQ(tx->ListBuildings(found->id)[0].ready_at, 7);
  EXPECT_THROW(tx->UpdateAccount(*found), server::NeedsWrite);
}

// What a read sees of an account's buildings, against what a writer reads from the table.
void ExpectBuildingsAsStored(server::Store& store, const std::string& identity,
                             const std::vector<std::array<int64_t, 4>>& expected) {
  std::vector<server::Building> stored;
  {
    // Reads inside a write transaction, which is left uncommitted as nothing changes. The block
    // ends it before the read transaction begins.
    auto tx = store.Begin(TxMode::Write);
    const auto a = tx->FindAccount(identity);
    ASSERT_TRUE(a);
    stored = tx->ListBuildings(a->id);
  }
  auto tx = store.Begin(TxMode::Read);
  const auto a = tx->FindAccount(identity);
  ASSERT_TRUE(a);
  const auto read = tx->ListBuildings(a->id);
  // Both sizes must match before the loop indexes the three lists in step.
  ASSERT_EQ(read.size(), expected.size());
  ASSERT_EQ(stored.size(), expected.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].id, stored[i].id);
    EXPECT_EQ(read[i].account_id, a->id);
    const std::array<int64_t, 4> got{read[i].model, read[i].x, read[i].z, read[i].ready_at};
    EXPECT_EQ(got, expected[i]);
    // Ids must rise strictly, so callers have to list the expected buildings in the order they
    // were inserted.
    if (i > 0) {
      EXPECT_LT(read[i - 1].id, read[i].id);
    }
  }
}

// An older store (schema 2) opens with every building where it was, and reads see them.
TEST_P(StoreTest, BuildingsOfAnOlderStoreReadBackAfterTheMigration) {
  // Model, x, z and ready_at. The last row takes x and z to the two ends of the 32-bit range and
  // ready_at below zero.
  const std::vector<std::array<int64_t, 4>> base{
      {5, -60, 40, 0}, {2, 0, 0, 1577836800}, {7, 2147483647, -2147483648, -1}};
  {
    // The block closes this store before the schema is altered behind it.
    auto store = server::OpenStore(url_, 1);
    auto tx = store->Begin(TxMode::Write);
    Account a;
    a.identity = "built";
    a.id = tx->InsertAccount(a);
    for (const auto& b : base)
      tx->InsertBuilding({0, a.id, static_cast<int>(b[0]), b[1], b[2], b[3]});
    a.identity = "empty";
    tx->InsertAccount(a);
    tx->Commit();
  }
  // Only PostgreSQL has this column to drop. Without it and with version 2 stored, the next open
  // has to bring the building lists back from the table.
  if (GetParam() == Backend::Postgres) {
    pqxx::connection c(url_);
    pqxx::work w(c);
    w.exec("ALTER TABLE accounts DROP COLUMN buildings");
    w.commit();
  }
  SetStoredVersion(2);
  auto store = server::OpenStore(url_, 2);
  EXPECT_EQ(store->SchemaVersion(), server::kSchemaVersion);
  ExpectBuildingsAsStored(*store, "built", base);
  ExpectBuildingsAsStored(*store, "empty", {});
}

// Writers that add and finish buildings of one account at once, none of them holding the
// account before it writes: a read afterwards sees every building as the table holds it.
TEST_P(StoreTest, ReadsSeeEveryBuildingOfConcurrentWriters) {
  auto store = server::OpenStore(url_, 8);
  int64_t id = 0;
  {
    auto tx = store->Begin(TxMode::Write);
    Account a;
    a.identity = "busy";
    id = tx->InsertAccount(a);
    tx->Commit();
  }
  constexpr int kThreads = 8, kEach = 12;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n) {
        // A transient error ends the transaction uncommitted, so the retry starts afresh and a
        // building still counts once.
        for (;;) {
          try {
            auto tx = store->Begin(TxMode::Write);
            // Model holds the thread and x the round, so thread 3 in round 5 must end with
            // ready_at 305. An update lost or put on another row shows up in the check below.
            const int64_t b = tx->InsertBuilding({0, id, t, n, 0, 0});
            tx->UpdateBuildingReadyAt(b, t * 100 + n);
            tx->Commit();
            break;
          } catch (const server::TransientStoreError&) {
          }
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  std::vector<server::Building> stored;
  {
    auto tx = store->Begin(TxMode::Write);
    stored = tx->ListBuildings(id);
  }
  // 8 threads of 12 rounds make 96 buildings, with none lost or doubled by retries.
  ASSERT_EQ(stored.size(), static_cast<size_t>(kThreads * kEach));
  std::vector<std::array<int64_t, 4>> expected;
  for (const auto& b : stored) {
    EXPECT_EQ(b.ready_at, b.model * 100 + b.x);
    expected.push_back({b.model, b.x, b.z, b.ready_at});
  }
  ExpectBuildingsAsStored(*store, "busy", expected);
}

// The copy of the building list PostgreSQL keeps with an account, damaged by hand: reads
// take the buildings from the table instead.
TEST(PostgresStoreTest, UnreadableBuildingListCopyFallsBackToTheTable) {
  std::filesystem::path dir;
  const std::string url = FreshStoreUrl(Backend::Postgres, dir);
  auto store = server::OpenStore(url, 1);
  {
    auto tx = store->Begin(TxMode::Write);
    Account a;
    a.identity = "bent";
    a.id = tx->InsertAccount(a);
    tx->InsertBuilding({0, a.id, 3, 20, -20, 9});
    tx->InsertBuilding({0, a.id, 4, 40, -40, 10});
    tx->Commit();
  }
  // Wrong field counts, a number too big for 32 bits, empty records and stray characters. None
  // describes the two real buildings, so a reader that accepted one would fail the comparison.
  for (const char* copy :
       {"x", "1,2,3", "1,2,3,4,5,6", "1,99999999999,0,0,0", ";", "1,2,3,4,5;", " 1,2,3,4,5"}) {
    SCOPED_TRACE(copy);
    {
      pqxx::connection c(url);
      pqxx::work w(c);
      // Has no WHERE clause, as this store holds a single account. The store stays open meanwhile
      // and must notice the damage on its next read.
      w.exec_params("UPDATE accounts SET buildings = $1", std::string(copy));
      w.commit();
    }
    ExpectBuildingsAsStored(*store, "bent", {{3, 20, -20, 9}, {4, 40, -40, 10}});
  }
}

// Writes at a sustained pace with readers always overlapping them: the log is reset again
// and again instead of growing with every write (it used to grow by megabytes a second and
// shrink only at a clean shutdown).
TEST(SqliteWalTest, LogStaysBoundedUnderSustainedWritesWithOverlappingReaders) {
  std::filesystem::path dir;
  const std::string url = FreshStoreUrl(Backend::Sqlite, dir);
  auto store = server::OpenStore(url, 4);
  constexpr int kAccounts = 50;
  {
    auto tx = store->Begin(TxMode::Write);
    for (int i = 0; i < kAccounts; ++i) {
      Account a;
      a.identity = "w" + std::to_string(i);
      tx->InsertAccount(a);
    }
    tx->Commit();
  }
  std::atomic<bool> done{false};
  // Each pass holds one read transaction over eight lookups (0, 7, up to 49). SQLite cannot
  // restart its log while a reader still uses it, and two such loops leave few gaps.
  auto reader = [&] {
    while (!done.load()) {
      auto tx = store->Begin(TxMode::Read);
      for (int i = 0; i < kAccounts; i += 7) tx->FindAccount("w" + std::to_string(i));
    }
  };
  std::thread r1(reader), r2(reader);
  // About two log pages per write: some 50 MB of log if it were never reset.
  const std::string army(3000, '0');
  int64_t largest = 0;
  for (int n = 0; n < 6000; ++n) {
    auto tx = store->Begin(TxMode::Write);
    auto a = tx->FindAccount("w" + std::to_string(n % kAccounts));
    ASSERT_TRUE(a);
    // The length varies with n, so an account's successive writes differ: account 0 alternates
    // between 3000 and 2950 zeros before the star.
    a->army = army.substr(0, army.size() - static_cast<size_t>(n % 100)) + "*";
    a->gems = n;
    tx->UpdateAccount(*a);
    tx->Commit();
    // Sampled after every commit, since the size at the end would hide an earlier peak.
    largest = std::max(largest, store->WalBytes());
  }
  // Readers loop until this is set, so it must come before the joins.
  done = true;
  r1.join();
  r2.join();
  // 20 << 20 is 20 MiB, well under the 50 MB of a log never reset. The check for more than zero
  // shows that a log was measured at all.
  EXPECT_LE(largest, 20 << 20) << "largest write-ahead log in bytes";
  EXPECT_GT(largest, 0);
  // Closes the database before its files go; the readers, which use the store by reference, have
  // already ended.
  store.reset();
  std::filesystem::remove_all(dir);
}

// Runs every TEST_P above once per backend; the plain TESTs pick their own.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace vorkan::test
