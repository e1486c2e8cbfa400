// The Store contract, run over both backends: versioned schema, rollback, read transactions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <pqxx/pqxx>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include "server/store.hpp"
#include "tests/server/service_fixture.hpp"

namespace vorkan::test {
namespace {

using server::Account;
using server::TxMode;

class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { url_ = FreshStoreUrl(GetParam(), dir_); }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void SetStoredVersion(int v) {
    if (GetParam() == Backend::Sqlite) {
      sqlite3* db = nullptr;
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
  a.nickname = "O'Neil; --";
  {
    auto tx = store->Begin(TxMode::Write);
    tx->InsertAccount(a);
  }
  EXPECT_FALSE(store->Begin(TxMode::Read)->FindAccount("h1"));
  {
    auto tx = store->Begin(TxMode::Write);
    a.id = tx->InsertAccount(a);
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
    auto tx = store.Begin(TxMode::Write);
    const auto a = tx->FindAccount(identity);
    ASSERT_TRUE(a);
    stored = tx->ListBuildings(a->id);
  }
  auto tx = store.Begin(TxMode::Read);
  const auto a = tx->FindAccount(identity);
  ASSERT_TRUE(a);
  const auto read = tx->ListBuildings(a->id);
  ASSERT_EQ(read.size(), expected.size());
  ASSERT_EQ(stored.size(), expected.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].id, stored[i].id);
    EXPECT_EQ(read[i].account_id, a->id);
    const std::array<int64_t, 4> got{read[i].model, read[i].x, read[i].z, read[i].ready_at};
    EXPECT_EQ(got, expected[i]);
    if (i > 0) {
      EXPECT_LT(read[i - 1].id, read[i].id);
    }
  }
}

// An older store (schema 2) opens with every building where it was, and reads see them.
TEST_P(StoreTest, BuildingsOfAnOlderStoreReadBackAfterTheMigration) {
  const std::vector<std::array<int64_t, 4>> base{
      {5, -60, 40, 0}, {2, 0, 0, 1577836800}, {7, 2147483647, -2147483648, -1}};
  {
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
        for (;;) {
          try {
            auto tx = store->Begin(TxMode::Write);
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
  for (const char* copy :
       {"x", "1,2,3", "1,2,3,4,5,6", "1,99999999999,0,0,0", ";", "1,2,3,4,5;", " 1,2,3,4,5"}) {
    SCOPED_TRACE(copy);
    {
      pqxx::connection c(url);
      pqxx::work w(c);
      w.exec_params("UPDATE accounts SET buildings = $1", std::string(copy));
      w.commit();
    }
    ExpectBuildingsAsStored(*store, "bent", {{3, 20, -20, 9}, {4, 40, -40, 10}});
  }
}

// Two service instances over one database: each keeps the account rows its polls read. A read
// on one instance sees every write another instance (or an operator's SQL) acknowledged before
// the read began, whichever column or building it changed.
TEST(PostgresStoreTest, ReadsOfOneInstanceSeeWritesAcknowledgedThroughAnother) {
  std::filesystem::path dir;
  const std::string url = FreshStoreUrl(Backend::Postgres, dir);
  auto reader = server::OpenStore(url, 2);
  auto writer = server::OpenStore(url, 2);
  int64_t id = 0, building = 0;
  {
    auto tx = writer->Begin(TxMode::Write);
    Account a;
    a.identity = "shared";
    a.army = "0;20;-60";
    id = tx->InsertAccount(a);
    building = tx->InsertBuilding({0, id, 3, 20, -20, 9});
    tx->Commit();
  }
  auto read = [&] {
    auto tx = reader->Begin(TxMode::Read);
    auto a = tx->FindAccount("shared");
    EXPECT_TRUE(a);
    return std::make_pair(*a, tx->ListBuildings(id));
  };
  read();
  read();
  const auto kept = reader->KeptRows();
  EXPECT_EQ(kept.answered, 1) << "the second read is answered from the kept row";
  using Write = std::function<void(server::Transaction&)>;
  struct Case {
    const char* what;
    Write write;  // through the other instance; empty: by hand in SQL
    std::function<bool(const Account&, const std::vector<server::Building>&)> seen;
  };
  const Case cases[] = {
      {"gems",
       [&](server::Transaction& tx) {
         auto a = *tx.GetAccount(id);
         a.gems = 77;
         tx.UpdateAccount(a);
       },
       [](const Account& a, const auto&) { return a.gems == 77; }},
      {"new building",
       [&](server::Transaction& tx) {
         tx.InsertBuilding({0, id, 4, 40, -40, 5});
       },
       [](const Account&, const auto& b) { return b.size() == 2 && b[1].model == 4; }},
      {"building ready", [&](server::Transaction& tx) { tx.UpdateBuildingReadyAt(building, 99); },
       [](const Account&, const auto& b) { return !b.empty() && b[0].ready_at == 99; }},
      {"handed out", [&](server::Transaction& tx) { ASSERT_TRUE(tx.ClaimOpponent(0, 0, 0, 500)); },
       [](const Account& a, const auto&) { return a.busy_until == 500; }},
      {"by hand", nullptr, [](const Account& a, const auto&) { return a.nickname == "typed"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    read();  // kept as it is now
    if (c.write) {
      auto tx = writer->Begin(TxMode::Write);
      c.write(*tx);
      tx->Commit();
    } else {
      pqxx::connection conn(url);
      pqxx::work w(conn);
      w.exec("UPDATE accounts SET nickname = 'typed'");
      w.commit();
    }
    const auto [a, buildings] = read();
    EXPECT_TRUE(c.seen(a, buildings));
    const auto [again, again_buildings] = read();  // and the row kept from here on
    EXPECT_TRUE(c.seen(again, again_buildings));
  }
  EXPECT_GT(reader->KeptRows().answered, kept.answered);
}

// The same under load: one instance writes an account again and again and acknowledges each
// write; readers on the other instance must never see less than what was acknowledged before
// their read began.
TEST(PostgresStoreTest, ConcurrentReadersNeverSeeLessThanAcknowledged) {
  std::filesystem::path dir;
  const std::string url = FreshStoreUrl(Backend::Postgres, dir);
  auto reader = server::OpenStore(url, 6);
  auto writer = server::OpenStore(url, 1);
  int64_t id = 0;
  {
    auto tx = writer->Begin(TxMode::Write);
    Account a;
    a.identity = "hot";
    id = tx->InsertAccount(a);
    tx->Commit();
  }
  constexpr int64_t kWrites = 150;
  std::atomic<int64_t> acked{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int64_t> stale{0};
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        const int64_t floor = acked.load();
        auto tx = reader->Begin(TxMode::Read);
        const auto a = tx->FindAccount("hot");
        if (!a || a->gems < floor) ++stale;
      }
    });
  }
  for (int64_t n = 1; n <= kWrites; ++n) {
    auto tx = writer->Begin(TxMode::Write);
    auto a = *tx->GetAccount(id);
    a.gems = n;
    tx->UpdateAccount(a);
    tx->Commit();
    acked = n;
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(stale.load(), 0);
  EXPECT_GT(reader->KeptRows().answered, 0);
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
    a->army = army.substr(0, army.size() - static_cast<size_t>(n % 100)) + "*";
    a->gems = n;
    tx->UpdateAccount(*a);
    tx->Commit();
    largest = std::max(largest, store->WalBytes());
  }
  done = true;
  r1.join();
  r2.join();
  EXPECT_LE(largest, 20 << 20) << "largest write-ahead log in bytes";
  EXPECT_GT(largest, 0);
  store.reset();
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace vorkan::test
