// One body of behaviour run over both settings stores: what the game sees through
// SettingsStore must not depend on where the values are kept.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <memory>

#include "engine/core/log.hpp"
#include "engine/platform/memory_settings_store.hpp"
#include "engine/platform/sqlite_settings_store.hpp"
#include "tests/engine/platform/temp_dir.hpp"

namespace vorkan::engine {
namespace {

using testing::TempDir;

// No base class ties the two backends together. The typed tests compile against store, Reopen,
// BlockFlushes and UnblockFlushes, so each backend must offer all four with the same meaning.
class MemoryBackend {
 public:
  MemoryBackend() : store_(std::make_unique<MemorySettingsStore>()) {}
  SettingsStore& store() { return *store_; }
  // A new store reading what the old one had made persistent; unflushed changes are gone.
  void Reopen() { store_ = std::make_unique<MemorySettingsStore>(store_->persisted()); }
  // INT_MAX failures amount to "until unblocked"; setting the number to 0 cancels those left over.
  void BlockFlushes() { store_->FailNextFlushes(INT_MAX); }
  void UnblockFlushes() { store_->FailNextFlushes(0); }

 private:
  std::unique_ptr<MemorySettingsStore> store_;
};

class SqliteBackend {
 public:
  SqliteBackend() { Reopen(); }
  // Runs before the members are destroyed, so the blocking connection is closed before the store
  // closes and the directory is removed, even when a test stops early on a failed assertion.
  ~SqliteBackend() { UnblockFlushes(); }
  SettingsStore& store() { return *store_; }
  void Reopen() {
    // Close the old store first. Assignment alone would call Open while the old connection still
    // held the file.
    store_.reset();
    store_ =
        SqliteSettingsStore::Open(dir_ / "settings.db", {.clock = nullptr, .busyTimeoutMs = 0});
  }
  // Another connection holds the write lock, as a second game process writing would.
  void BlockFlushes() {
    ASSERT_EQ(sqlite3_open((dir_ / "settings.db").c_str(), &blocker_), SQLITE_OK);
    // IMMEDIATE takes the write lock now; a plain BEGIN would take none until its first write, and
    // flushes would still get through.
    ASSERT_EQ(sqlite3_exec(blocker_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void UnblockFlushes() {
    // A test may already have unblocked before the destructor calls this again; the null check
    // makes the second call do nothing.
    if (!blocker_) return;
    sqlite3_exec(blocker_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(blocker_);
    blocker_ = nullptr;
  }

 private:
  // Declared before the store so that it is destroyed after it: the database is closed by the time
  // its directory goes.
  TempDir dir_;
  std::unique_ptr<SqliteSettingsStore> store_;
  sqlite3* blocker_ = nullptr;
};

template <class Backend>
class SettingsStoreTest : public ::testing::Test {
 protected:
  // Reopen destroys the store behind this reference, so tests must call store() again afterwards
  // rather than keep the old one.
  SettingsStore& store() { return backend_.store(); }
  Backend backend_;
};

using Backends = ::testing::Types<MemoryBackend, SqliteBackend>;
// Instantiates each TYPED_TEST below once per backend. The fixture is a dependent base there,
// which is why the bodies reach its members through this->.
TYPED_TEST_SUITE(SettingsStoreTest, Backends);

TYPED_TEST(SettingsStoreTest, RoundTripsIntegersAndTexts) {
  {
    auto& s = this->store();
    s.SetInt("counter", 2);
    s.SetInt("min", INT32_MIN);
    s.SetInt("max", INT32_MAX);
    s.SetString("nickname", "Player4711");
    s.SetString("empty", "");
    s.SetString("unicode", "J\xC3\xA9r\xC3\xB4me \xE2\x9A\x94");
    // The length is given because a plain literal would end at the NUL and store just "a".
    s.SetString("nul", std::string_view("a\0b", 3));
  }
  // Pass 0 reads the values just set, then flushes and reopens; pass 1 repeats the same checks on
  // what the new store loaded.
  for (int pass = 0; pass < 2; ++pass) {  // before, then after a flush and reopen
    SCOPED_TRACE(pass);
    auto& s = this->store();
    EXPECT_EQ(s.GetInt("counter"), 2);
    EXPECT_EQ(s.GetInt("min"), INT32_MIN);
    EXPECT_EQ(s.GetInt("max"), INT32_MAX);
    EXPECT_EQ(s.GetString("nickname"), "Player4711");
    // An empty text is a stored value: HasKey must be true, and the read below must not give the
    // fallback.
    EXPECT_TRUE(s.HasKey("empty"));
    EXPECT_EQ(s.GetString("empty", "fallback"), "");
    EXPECT_EQ(s.GetString("unicode"), "J\xC3\xA9r\xC3\xB4me \xE2\x9A\x94");
    EXPECT_EQ(s.GetString("nul"), std::string("a\0b", 3));
    if (pass == 0) {
      ASSERT_TRUE(s.Flush());
      this->backend_.Reopen();
    }
  }
}

TYPED_TEST(SettingsStoreTest, MissingAndOtherTypeKeysReadAsFallback) {
  auto& s = this->store();
  s.SetInt("sound", 1);
  s.SetString("email", "a@b.c");
  struct Case {
    const char* key;
    int32_t expectedInt;
    const char* expectedText;
  };
  const Case cases[] = {
      {"missing", 0, ""},
      {"Sound", 0, ""},       // keys are case-sensitive
      {"sound", 1, ""},       // an integer read as text gives the fallback
      {"email", 0, "a@b.c"},  // a text read as integer gives the fallback
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(s.GetInt(c.key), c.expectedInt);
    EXPECT_EQ(s.GetString(c.key), c.expectedText);
  }
  // The table used the default fallbacks, 0 and the empty text; these use explicit ones, which
  // shows that the caller's fallback is what comes back.
  EXPECT_EQ(s.GetInt("missing", -5), -5);
  EXPECT_EQ(s.GetString("sound", "fb"), "fb");
  EXPECT_EQ(s.GetInt("email", 9), 9);
}

TYPED_TEST(SettingsStoreTest, SettingTheOtherTypeReplacesTheValue) {
  auto& s = this->store();
  // A key holds one value of one type. After the reopen the integer 5 must be gone, so GetInt
  // gives -1.
  s.SetInt("k", 5);
  s.SetString("k", "five");
  ASSERT_TRUE(s.Flush());
  this->backend_.Reopen();
  EXPECT_EQ(this->store().GetString("k"), "five");
  EXPECT_EQ(this->store().GetInt("k", -1), -1);
}

TYPED_TEST(SettingsStoreTest, DeleteKeyAndDeleteAllReachDisk) {
  auto& s = this->store();
  s.SetInt("a", 1);
  s.SetInt("b", 2);
  s.SetString("c", "3");
  ASSERT_TRUE(s.Flush());
  s.DeleteKey("a");
  EXPECT_FALSE(s.HasKey("a"));
  ASSERT_TRUE(s.Flush());
  this->backend_.Reopen();
  EXPECT_FALSE(this->store().HasKey("a"));
  EXPECT_EQ(this->store().GetInt("b"), 2);

  this->store().DeleteAll();  // alone, as the game's erase-everything save does
  EXPECT_TRUE(this->store().values().empty());
  ASSERT_TRUE(this->store().Flush());
  this->backend_.Reopen();
  EXPECT_TRUE(this->store().values().empty());

  // Here the erase meets an unflushed write: "b" exists only as a pending change and must vanish
  // as well.
  this->store().SetInt("b", 2);
  this->store().DeleteAll();
  this->store().SetInt("after", 7);  // a write after the erase survives it
  EXPECT_FALSE(this->store().HasKey("b"));
  ASSERT_TRUE(this->store().Flush());
  this->backend_.Reopen();
  EXPECT_FALSE(this->store().HasKey("b"));
  EXPECT_FALSE(this->store().HasKey("c"));
  EXPECT_EQ(this->store().GetInt("after"), 7);
  // The count catches any leftover key that the checks by name would miss.
  EXPECT_EQ(this->store().values().size(), 1u);
}

TYPED_TEST(SettingsStoreTest, ChangesBeforeFlushAreNotOnDisk) {
  auto& s = this->store();
  s.SetInt("counter", 1);
  ASSERT_TRUE(s.Flush());
  s.SetInt("counter", 2);
  s.SetString("nickname", "new");
  s.DeleteAll();
  s.SetInt("x", 1);
  EXPECT_TRUE(s.HasPendingChanges());
  // For SQLite this also destroys the old store, so the checks would fail if closing it flushed.
  this->backend_.Reopen();  // as after a crash before the flush
  // Neither the pending 2 nor the pending erase may show: 1 is the last flushed value.
  EXPECT_EQ(this->store().GetInt("counter"), 1);
  EXPECT_FALSE(this->store().HasKey("nickname"));
  EXPECT_FALSE(this->store().HasKey("x"));
}

TYPED_TEST(SettingsStoreTest, FailedFlushKeepsChangesForTheNextFlush) {
  auto& s = this->store();
  s.SetInt("gone", 1);
  ASSERT_TRUE(s.Flush());
  s.SetInt("counter", 3);
  // One set and one delete are pending, so the failed flush must keep both kinds of change.
  s.DeleteKey("gone");
  this->backend_.BlockFlushes();
  {
    log::Capture capture;
    EXPECT_FALSE(s.Flush());
    EXPECT_TRUE(capture.Contains("settings: flush"));
  }
  EXPECT_TRUE(s.HasPendingChanges());
  EXPECT_EQ(s.GetInt("counter"), 3);  // reads still see the change
  this->backend_.UnblockFlushes();
  ASSERT_TRUE(s.Flush());
  EXPECT_FALSE(s.HasPendingChanges());
  this->backend_.Reopen();
  EXPECT_EQ(this->store().GetInt("counter"), 3);
  EXPECT_FALSE(this->store().HasKey("gone"));
}

TYPED_TEST(SettingsStoreTest, RewritingTheSameValueIsNoChange) {
  auto& s = this->store();
  s.SetInt("sound", 1);
  s.SetString("nickname", "n");
  ASSERT_TRUE(s.Flush());
  s.SetInt("sound", 1);
  s.SetString("nickname", "n");
  EXPECT_FALSE(s.HasPendingChanges());
  // Deleting an absent key changes nothing either, so it must not mark the store as changed.
  s.DeleteKey("never-set");
  EXPECT_FALSE(s.HasPendingChanges());
}

TEST(MemorySettingsStoreTest, CountsEveryFlush) {
  MemorySettingsStore store;
  EXPECT_TRUE(store.Flush());
  store.SetInt("a", 1);
  // The first flush succeeds with nothing to store, the second fails and the third stores "a". The
  // failed one counts too, giving 3.
  store.FailNextFlushes(1);
  EXPECT_FALSE(store.Flush());
  EXPECT_TRUE(store.Flush());
  EXPECT_EQ(store.flushCount(), 3);
  EXPECT_EQ(store.persisted().size(), 1u);
}

}  // namespace
}  // namespace vorkan::engine
