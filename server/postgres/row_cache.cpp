/*
 * Keeps account rows in mutex-guarded shards and answers "is this row still at this version" for
 * many threads at once. The two halves do not call each other: a caller takes a row from the
 * cache, then asks the checker about its version. Current queues a pointer to a record on its own
 * stack and sleeps; a checker thread takes the whole queue, runs one statement, fills in the
 * answers and wakes each sleeper.
 */
#include "server/postgres/row_cache.hpp"

#include <algorithm>
#include <climits>
#include <exception>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/core/log.hpp"

namespace vorkan::server {

// Every shard holds at least one row: 200000 rows give 6250 per shard, while a capacity of 10
// still allows 32 in total.
RowCache::RowCache(size_t capacity, int64_t max_age)
    : per_shard_(std::max<size_t>(1, capacity / kShards)), max_age_(max_age) {}

RowCache::Shard& RowCache::ShardOf(const std::string& identity) const {
  return shards_[std::hash<std::string>{}(identity) % kShards];
}

std::shared_ptr<const CachedRow> RowCache::Find(const std::string& identity, int64_t now) const {
  Shard& s = ShardOf(identity);
  std::lock_guard lock(s.mu);
  auto it = s.rows.find(identity);
  if (it == s.rows.end()) return nullptr;
  // A row stamped later than `now` is dropped too, because after the clock steps back its age
  // would be negative and it would outlive its limit.
  if (now - it->second->read_at > max_age_ || now < it->second->read_at) {
    s.rows.erase(it);
    return nullptr;
  }
  // The caller shares ownership, so a later Put or erase cannot free the row while it is being
  // read.
  return it->second;
}

void RowCache::Put(const std::string& identity, std::shared_ptr<const CachedRow> row) {
  Shard& s = ShardOf(identity);
  std::lock_guard lock(s.mu);
  auto it = s.rows.find(identity);
  if (it != s.rows.end()) {
    it->second = std::move(row);
    return;
  }
  // The victim is whatever the map lists first, not the oldest. Replacing a known identity
  // returned earlier, so it evicts nothing.
  if (s.rows.size() >= per_shard_) s.rows.erase(s.rows.begin());
  s.rows.emplace(identity, std::move(row));
}

size_t RowCache::Size() const {
  size_t n = 0;
  for (const Shard& s : shards_) {
    std::lock_guard lock(s.mu);
    n += s.rows.size();
  }
  return n;
}

// The threads start here and use the other members at once, which works because `checkers_` is
// declared last. With no checker, Current would sleep forever.
BatchedVersionCheck::BatchedVersionCheck(size_t checkers, Runner run) : run_(std::move(run)) {
  for (size_t i = 0; i < std::max<size_t>(1, checkers); ++i)
    checkers_.emplace_back([this, i] { Check(i); });
}

BatchedVersionCheck::~BatchedVersionCheck() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  queued_.notify_all();
  // A checker finishes the batch it holds before it sees `stopping_`. After the joins no thread
  // takes from the queue, so the leftovers can be answered here.
  for (auto& t : checkers_) t.join();
  for (Waiter* w : queue_) Wake(*w);  // not current
}

void BatchedVersionCheck::Wake(Waiter& w) {
  w.answered.store(1, std::memory_order_release);
  // The waiter may return, and its word go, as soon as it sees the store; a wake on a word no
  // one waits on any more does nothing (every wait rechecks its word).
  syscall(SYS_futex, reinterpret_cast<int32_t*>(&w.answered), FUTEX_WAKE_PRIVATE, 1, nullptr,
          nullptr, 0);
}

bool BatchedVersionCheck::Current(int64_t id, uint32_t version) {
  static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));
  Waiter self;
  self.probe = {id, version};
  {
    std::lock_guard lock(mu_);
    // Tested under the lock that sets `stopping_`: a waiter queued after the destructor's sweep
    // would never be woken.
    if (stopping_) return false;
    queue_.push_back(&self);
  }
  queued_.notify_one();
  // The acquire pairs with the release in Wake, making `current` visible. The kernel sleeps only
  // if the word is still 0, so a wake that lands between this load and the call is not lost.
  while (self.answered.load(std::memory_order_acquire) == 0) {
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&self.answered), FUTEX_WAIT_PRIVATE, 0, nullptr,
            nullptr, 0);
  }
  return self.current;
}

void BatchedVersionCheck::Check(size_t slot) {
  std::vector<Waiter*> batch;
  std::vector<Probe> probes;
  std::vector<char> current;
  bool failing = false;
  for (;;) {
    batch.clear();
    {
      std::unique_lock lock(mu_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      // Everyone queued now asked before this batch's statement begins.
      batch.swap(queue_);
    }
    probes.clear();
    for (const Waiter* w : batch) probes.push_back(w->probe);
    current.assign(batch.size(), 0);
    try {
      run_(slot, probes, current);
      failing = false;
    } catch (const std::exception& e) {
      // Discards answers the runner wrote before it threw.
      current.assign(batch.size(), 0);
      // Once per outage: the requests fall back to reading their rows, which fail loudly.
      if (!failing) engine::log::Error("checking kept rows: {}", e.what());
      failing = true;
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      // Must come before Wake, after which the waiter's stack record may be gone.
      batch[i]->current = current[i] != 0;
      Wake(*batch[i]);
    }
  }
}

}  // namespace vorkan::server
