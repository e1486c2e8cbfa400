// The Store contract, run over both backends: versioned schema, rollback, read transactions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <pqxx/pqxx>

#include <atomic>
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
