// What only the SQLite store does: survive being killed mid-flush, and set a damaged file
// aside instead of crashing or losing it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/sqlite_settings_store.hpp"
#include "tests/engine/platform/faulty_vfs.hpp"
#include "tests/engine/platform/temp_dir.hpp"

namespace vorkan::engine {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The keys one generation writes, all in one flush.
void WriteGeneration(SettingsStore& store, int32_t g) {
  store.SetInt("generation", g);
  store.SetInt("counter", g * 7);
  store.SetInt("playedTime", -g);
  store.SetString("nickname", "Player" + std::to_string(g));
  store.SetString("email", std::to_string(g) + "@vorkan.invalid");
}

void ExpectOneGeneration(const SettingsStore& store, int32_t g) {
  EXPECT_EQ(store.GetInt("counter"), g * 7);
  EXPECT_EQ(store.GetInt("playedTime"), -g);
  EXPECT_EQ(store.GetString("nickname"), "Player" + std::to_string(g));
  EXPECT_EQ(store.GetString("email"), std::to_string(g) + "@vorkan.invalid");
}

// A child flushes generation after generation and reports each finished flush through a
// pipe; it is killed without warning at a random point after the N-th report. Whatever
// moment the kill hits, the file must hold one whole generation, at least the last reported.
TEST(SqliteSettingsStoreTest, KilledMidFlushLeavesOneWholeGeneration) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    const fs::path file = dir / "settings.db";
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    const int32_t kill_after = std::uniform_int_distribution<int32_t>(1, 40)(random);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(reports[0]);
      auto store = SqliteSettingsStore::Open(file);
      for (int32_t g = 1; g <= 1'000'000; ++g) {
        WriteGeneration(*store, g);
        if (!store->Flush()) _exit(2);
        if (write(reports[1], &g, sizeof g) != sizeof g) _exit(3);
      }
      _exit(0);
    }
    close(reports[1]);
    int32_t reported = 0;
    while (reported < kill_after) {
      ASSERT_EQ(read(reports[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported))
          << "the child stopped before its " << kill_after << "th flush";
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(reports[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

    auto store = SqliteSettingsStore::Open(file);
    ASSERT_TRUE(store->persistent());
    const int32_t g = store->GetInt("generation");
    EXPECT_GE(g, reported);
    ExpectOneGeneration(*store, g);
  }
}

// Faults as data: the N-th write, truncate or sync of a flush, and then of the closing
// checkpoint, fails (once, or from then on), for N = 1, 2, ... until neither reaches the
// fault. Each time the file must hold one whole generation for any reader, the changes must
// stay pending, the retry must store them, and the next open must find the file sound.
struct FaultMode {
  const char* name;
  bool persistent;
};

class SqliteFaultTest : public ::testing::TestWithParam<FaultMode> {};

TEST_P(SqliteFaultTest, FailedFlushLeavesOneGenerationAndTheRetryStoresIt) {
  const SqliteSettingsStore::Options faulty{
      .clock = nullptr, .busyTimeoutMs = 0, .vfs = testing::FaultyVfsName()};
  bool reached_the_end = false;
  for (int fail_at = 1; fail_at <= 200 && !reached_the_end; ++fail_at) {
    SCOPED_TRACE("fault at call " + std::to_string(fail_at));
    TempDir dir;
    const fs::path file = dir / "settings.db";
    auto store = SqliteSettingsStore::Open(file, faulty);
    ASSERT_TRUE(store->persistent());
    WriteGeneration(*store, 1);
    ASSERT_TRUE(store->Flush());
    WriteGeneration(*store, 2);

    bool flushed;
    {
      log::Capture quiet;
      testing::ArmFaults({.failAt = fail_at, .persistent = GetParam().persistent});
      flushed = store->Flush();
      testing::DisarmFaults();
    }
    const bool flush_fault = testing::FaultFired();
    if (!flush_fault) {
      EXPECT_TRUE(flushed);
    }
    if (!flushed) {
      EXPECT_TRUE(store->HasPendingChanges());
      EXPECT_EQ(store->GetInt("generation"), 2);  // the game reads on as if it had worked
      {
        auto reader = SqliteSettingsStore::Open(file);
        const int32_t seen = reader->GetInt("generation");
        EXPECT_TRUE(seen == 1 || seen == 2) << seen;
        ExpectOneGeneration(*reader, seen);
      }
      EXPECT_TRUE(store->Flush()) << "the retry after the fault";
    }
    // Closing checkpoints the log into the file and removes it: the same fault there.
    {
      log::Capture quiet;
      testing::ArmFaults({.failAt = fail_at, .persistent = GetParam().persistent});
      store.reset();
      testing::DisarmFaults();
    }
    reached_the_end = !flush_fault && !testing::FaultFired();
    log::Capture capture;
    auto reopened = SqliteSettingsStore::Open(file);
    EXPECT_FALSE(capture.Contains("cannot use")) << "the file was damaged";
    EXPECT_EQ(reopened->GetInt("generation"), 2);
    ExpectOneGeneration(*reopened, 2);
  }
  EXPECT_TRUE(reached_the_end) << "a flush makes more I/O calls than the loop tries";
}

INSTANTIATE_TEST_SUITE_P(Modes, SqliteFaultTest,
                         ::testing::Values(FaultMode{"Transient", false},
                                           FaultMode{"Persistent", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Damage {
  const char* name;
  void (*apply)(const fs::path& file);
};

// A real settings file whose table page is overwritten.
void OverwriteTablePage(const fs::path& file) {
  {
    auto store = SqliteSettingsStore::Open(file);
    WriteGeneration(*store, 3);
    ASSERT_TRUE(store->Flush());
  }
  std::string bytes = ReadBytes(file);
  ASSERT_GE(bytes.size(), 8192u);
  for (size_t i = 4096; i < 8192; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i & 0xff));
  WriteBytes(file, bytes);
}

void WriteForeignSchema(const fs::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE settings(name TEXT, amount REAL)", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
}

class SqliteDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(SqliteDamageTest, DamagedFileIsKeptAsideAndAFreshStoreStarts) {
  TempDir dir;
  const fs::path file = dir / "settings.db";
  GetParam().apply(file);
  WriteBytes(dir / "settings.db-wal", "stale log of the damaged file");
  const std::string original = ReadBytes(file);
  ManualClock clock;  // 2021-01-01T00:00:00Z
  const fs::path aside = dir / "settings.db.corrupt-20210101T000000Z";

  log::Capture capture;
  auto store = SqliteSettingsStore::Open(file, {.clock = &clock, .busyTimeoutMs = 0});
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->persistent());
  EXPECT_TRUE(capture.Contains("settings: cannot use " + file.string()));
  EXPECT_TRUE(capture.Contains("kept the damaged file"));
  ASSERT_TRUE(fs::exists(aside));
  EXPECT_EQ(ReadBytes(aside), original);
  EXPECT_EQ(ReadBytes(dir / "settings.db.corrupt-20210101T000000Z-wal"),
            "stale log of the damaged file");

  EXPECT_TRUE(store->values().empty());  // a first run
  store->SetInt("counter", 1);
  ASSERT_TRUE(store->Flush());
  store.reset();
  store = SqliteSettingsStore::Open(file);
  EXPECT_EQ(store->GetInt("counter"), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SqliteDamageTest,
                         ::testing::Values(Damage{"Garbage",
                                                  [](const fs::path& f) {
                                                    WriteBytes(f, std::string(5000, '\x7f') +
                                                                      "not sqlite");
                                                  }},
                                           Damage{"TablePageOverwritten", OverwriteTablePage},
                                           Damage{"ForeignSchema", WriteForeignSchema}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteSettingsStoreTest, SecondDamageInTheSameSecondKeepsTheFirst) {
  TempDir dir;
  const fs::path file = dir / "settings.db";
  ManualClock clock;
  WriteBytes(file, std::string(1000, 'x'));
  SqliteSettingsStore::Open(file, {.clock = &clock, .busyTimeoutMs = 0});
  WriteBytes(file, std::string(1000, 'y'));
  SqliteSettingsStore::Open(file, {.clock = &clock, .busyTimeoutMs = 0});
  EXPECT_EQ(ReadBytes(dir / "settings.db.corrupt-20210101T000000Z"), std::string(1000, 'x'));
  EXPECT_EQ(ReadBytes(dir / "settings.db.corrupt-20210101T000000Z-2"), std::string(1000, 'y'));
}

TEST(SqliteSettingsStoreTest, UnwritableFolderFallsBackToMemory) {
  TempDir dir;
  WriteBytes(dir / "not-a-folder", "");
  const fs::path file = dir / "not-a-folder" / "settings.db";
  log::Capture capture;
  auto store = SqliteSettingsStore::Open(file);
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(store->persistent());
  EXPECT_TRUE(capture.Contains("keeping settings in memory"));
  store->SetString("nickname", "still playable");
  EXPECT_TRUE(store->Flush());
  EXPECT_EQ(store->GetString("nickname"), "still playable");
}

// A sound file that cannot be written (here: every write fails while the store switches it
// to its log mode) is never moved aside: its values serve this run from memory.
TEST(SqliteSettingsStoreTest, SoundFileThatCannotBeWrittenIsReadAndLeftAlone) {
  TempDir dir;
  const fs::path file = dir / "settings.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);  // rollback-journal mode
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value ANY NOT NULL) "
                         "STRICT, WITHOUT ROWID; INSERT INTO settings VALUES('counter', 4)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string original = ReadBytes(file);

  log::Capture capture;
  testing::ArmFaults({.failAt = 1, .persistent = true});
  auto store = SqliteSettingsStore::Open(
      file, {.clock = nullptr, .busyTimeoutMs = 0, .vfs = testing::FaultyVfsName()});
  testing::DisarmFaults();
  ASSERT_TRUE(testing::FaultFired());
  EXPECT_FALSE(store->persistent());
  EXPECT_TRUE(capture.Contains("settings: cannot write"));
  EXPECT_EQ(store->GetInt("counter"), 4);
  EXPECT_EQ(ReadBytes(file), original);
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find("corrupt"), std::string::npos) << entry.path();
  }
}

TEST(SqliteSettingsStoreTest, RowsOfOtherTypesAreSkipped) {
  TempDir dir;
  const fs::path file = dir / "settings.db";
  SqliteSettingsStore::Open(file);  // makes the table
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO settings VALUES('big', 5000000000), ('real', 1.5), "
                         "('blob', x'00ff'), ('ok', 12)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  log::Capture capture;
  auto store = SqliteSettingsStore::Open(file);
  EXPECT_TRUE(store->persistent());
  EXPECT_EQ(store->GetInt("ok"), 12);
  EXPECT_FALSE(store->HasKey("big"));
  EXPECT_FALSE(store->HasKey("real"));
  EXPECT_FALSE(store->HasKey("blob"));
  EXPECT_EQ(capture.Count("ignored"), 3u);
}

}  // namespace
}  // namespace vorkan::engine
