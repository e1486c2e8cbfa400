#pragma once
// What a PostgreSQL poll reads, kept by each service instance, and the shared check that
// proves a kept row still current before it is answered from.
//
// A poll costs the database a round trip whatever it reads; most of that is waking a database
// process, not running the statement. So an instance keeps each account row it read, with the
// row's version (PostgreSQL's xmin: the transaction that wrote this version of the row; every
// UPDATE writes a new one, by this instance, another or an operator's SQL), and answers a poll
// from it once a statement that *began after the poll arrived* found the same version. Many
// polls share that statement, so the database wakes once for a batch of them. Nothing is ever
// answered from a row older than a write acknowledged before the poll came in, on any instance.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/store.hpp"

namespace vorkan::server {

struct CachedRow {
  Account account;
  std::vector<Building> buildings;
  uint32_t version = 0;  // the row's xmin when it was read
  int64_t read_at = 0;   // seconds on the caller's clock
};

// Rows by identity, shared by the request threads. Bounded: a full shard forgets a row of its
// own to take a new one, and a row older than `max_age` seconds is read again (a version is a
// 32-bit transaction id: it could only come back after billions of transactions).
class RowCache {
 public:
  explicit RowCache(size_t capacity = 200'000, int64_t max_age = 3600);
  std::shared_ptr<const CachedRow> Find(const std::string& identity, int64_t now) const;
  void Put(const std::string& identity, std::shared_ptr<const CachedRow> row);
  size_t Size() const;

 private:
  static constexpr size_t kShards = 32;
  struct Shard {
    mutable std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<const CachedRow>> rows;
  };
  Shard& ShardOf(const std::string& identity) const;
  size_t per_shard_;
  int64_t max_age_;
  mutable Shard shards_[kShards];
};

// Checks "row `id` is still at `version`" for many threads with one statement per batch.
// A few checker threads (each with a connection of its own) take whatever has queued up since
// one of them last looked and answer all of it with one statement; a check queued while they
// all run waits for the next free one, whose statement therefore begins after it was asked.
class BatchedVersionCheck {
 public:
  struct Probe {
    int64_t id;
    uint32_t version;
  };
  // Runs one statement, begun after it is called, for `probes` on checker `slot`'s connection;
  // sets current[i] (false on entry) when row probes[i].id is at probes[i].version. Throws on
  // failure: every probe of the batch then counts as not current.
  using Runner = std::function<void(size_t slot, const std::vector<Probe>& probes,
                                    std::vector<char>& current)>;
  BatchedVersionCheck(size_t checkers, Runner run);
  ~BatchedVersionCheck();  // answers what is still queued as not current
  BatchedVersionCheck(const BatchedVersionCheck&) = delete;
  BatchedVersionCheck& operator=(const BatchedVersionCheck&) = delete;

  bool Current(int64_t id, uint32_t version);

 private:
  struct Waiter {
    Probe probe;
    bool current = false;
    // A futex word, not a semaphore or std::atomic::wait: the library's waits yield the
    // processor in a loop before they sleep, which cost a quarter of the service's processor.
    std::atomic<int32_t> answered{0};
  };
  static void Wake(Waiter& w);
  void Check(size_t slot);

  Runner run_;
  std::mutex mu_;
  std::condition_variable queued_;
  std::vector<Waiter*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> checkers_;
};

}  // namespace vorkan::server
