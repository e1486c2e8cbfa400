// The rows a PostgreSQL instance keeps, and the batched check that must never call a row current
// when a write acknowledged before the check was asked changed it.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/postgres/row_cache.hpp"

namespace vorkan::server {
namespace {

std::shared_ptr<const CachedRow> Row(int64_t id, uint32_t version, int64_t read_at) {
  auto row = std::make_shared<CachedRow>();
  row->account.id = id;
  row->version = version;
  row->read_at = read_at;
  return row;
}

TEST(RowCacheTest, KeepsRowsByIdentityUntilTooOld) {
  RowCache cache(64, 100);
  cache.Put("a", Row(1, 7, 1000));
  cache.Put("b", Row(2, 8, 1000));
  cache.Put("a", Row(1, 9, 1000));  // a newer read replaces the older
  struct Case {
    const char* identity;
    int64_t now;
    int64_t version;  // -1: not found
  };
  for (const Case c : {Case{"a", 1000, 9}, Case{"b", 1100, 8}, Case{"x", 1000, -1},
                       Case{"a", 999, -1},  // a clock that went back: read again
                       Case{"b", 1101, -1}}) {
    SCOPED_TRACE(std::string(c.identity) + " at " + std::to_string(c.now));
    const auto row = cache.Find(c.identity, c.now);
    if (c.version < 0) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->version, static_cast<uint32_t>(c.version));
    }
  }
  EXPECT_EQ(cache.Find("a", 1000), nullptr) << "a row found too old is forgotten";
}

TEST(RowCacheTest, StaysWithinItsCapacity) {
  RowCache cache(64, 100);
  for (int i = 0; i < 1000; ++i) cache.Put("id" + std::to_string(i), Row(i, 1, 0));
  EXPECT_LE(cache.Size(), 64u);
  EXPECT_GT(cache.Size(), 0u);
  EXPECT_NE(cache.Find("id999", 0), nullptr) << "the newest row is kept";
}

// Writers change rows of a shared table and then acknowledge; readers keep a version of each
// row and ask whether it is current. Whenever the check says yes, the kept version must be at
// least the one acknowledged before the check was asked. Two checkers, runs of a statement
// that take a while, so that checks queue up behind running batches.
TEST(BatchedVersionCheckTest, NeverCallsCurrentWhatAnAcknowledgedWriteChanged) {
  constexpr int kRows = 4, kWrites = 400, kReaders = 6;
  std::vector<std::atomic<uint32_t>> stored(kRows), acked(kRows);
  std::atomic<int64_t> asked{0}, answered_in_batches{0};
  BatchedVersionCheck check(2, [&](size_t slot, const auto& probes, auto& current) {
    EXPECT_LT(slot, 2u);
    answered_in_batches += static_cast<int64_t>(probes.size());
    std::this_thread::yield();  // the statement's snapshot is taken here, on entry
    for (size_t i = 0; i < probes.size(); ++i)
      current[i] = stored[static_cast<size_t>(probes[i].id)].load() == probes[i].version;
  });
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint32_t v = 1; v <= kWrites; ++v) {
      const size_t r = v % kRows;
      stored[r].store(v);
      acked[r].store(v);
    }
    done = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int64_t> stale{0}, current_answers{0};
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&, t] {
      std::vector<uint32_t> kept(kRows, 0);
      for (int n = 0; !done || n < 200; ++n) {
        const size_t r = static_cast<size_t>(n + t) % kRows;
        const uint32_t floor = acked[r].load();
        ++asked;
        if (check.Current(static_cast<int64_t>(r), kept[r])) {
          ++current_answers;
          if (kept[r] < floor) ++stale;
        } else {
          kept[r] = stored[r].load();  // read the row again
        }
      }
    });
  }
  writer.join();
  for (auto& r : readers) r.join();
  EXPECT_EQ(stale.load(), 0);
  EXPECT_GT(current_answers.load(), 0);
  EXPECT_EQ(answered_in_batches.load(), asked.load()) << "every check is answered once";
}

TEST(BatchedVersionCheckTest, AFailingStatementAnswersNotCurrent) {
  std::atomic<int> runs{0};
  BatchedVersionCheck check(1, [&](size_t, const auto&, auto&) {
    if (runs++ == 0) throw std::runtime_error("connection lost");
  });
  EXPECT_FALSE(check.Current(1, 1));
  std::vector<std::thread> askers;
  for (int t = 0; t < 4; ++t) askers.emplace_back([&, t] { EXPECT_FALSE(check.Current(t, 1)); });
  for (auto& a : askers) a.join();
  EXPECT_GE(runs.load(), 2);
}

}  // namespace
}  // namespace vorkan::server
