#include "server/postgres/row_cache.hpp"

#include <algorithm>
#include <climits>
#include <exception>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/core/log.hpp"

namespace vorkan::server {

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
  if (now - it->second->read_at > max_age_ || now < it->second->read_at) {
    s.rows.erase(it);
    return nullptr;
  }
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

BatchedVersionCheck::BatchedVersionCheck(Runner run)
    : run_(std::move(run)), checker_([this] { Check(); }) {}

BatchedVersionCheck::~BatchedVersionCheck() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  queued_.notify_all();
  checker_.join();
  // Whatever is still queued gets "not current" (queue_ is only ever the next batch).
  for (Waiter* w : queue_) w->current = false;
  if (!queue_.empty()) Answer(taken_ + 1);
}

namespace {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));

int32_t* Word(std::atomic<int32_t>& a) {
  return reinterpret_cast<int32_t*>(&a);
}

}  // namespace

void BatchedVersionCheck::Answer(int64_t batch) {
  auto& answered = answered_[batch % 2];
  answered.store(static_cast<int32_t>(batch), std::memory_order_release);
  syscall(SYS_futex, Word(answered), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

bool BatchedVersionCheck::Current(int64_t id, uint32_t version) {
  Waiter self{{id, version}};
  int64_t batch = 0;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    queue_.push_back(&self);
    batch = taken_ + 1;
  }
  queued_.notify_one();
  auto& answered = answered_[batch % 2];
  const auto want = static_cast<int32_t>(batch);
  for (;;) {
    const int32_t seen = answered.load(std::memory_order_acquire);
    // Batch numbers wrap at 32 bits: compare by difference.
    if (static_cast<int32_t>(static_cast<uint32_t>(seen) - static_cast<uint32_t>(want)) >= 0) break;
    // Sleeps only while the word still reads `seen`; an answer in between returns at once.
    syscall(SYS_futex, Word(answered), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
  }
  return self.current;
}

void BatchedVersionCheck::Check() {
  std::vector<Waiter*> batch;
  std::vector<Probe> probes;
  std::vector<char> current;
  bool failing = false;
  for (;;) {
    batch.clear();
    int64_t number = 0;
    {
      std::unique_lock lock(mu_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      // Everyone queued now asked before this batch's statement begins.
      batch.swap(queue_);
      number = ++taken_;
    }
    probes.clear();
    for (const Waiter* w : batch) probes.push_back(w->probe);
    current.assign(batch.size(), 0);
    try {
      run_(probes, current);
      failing = false;
    } catch (const std::exception& e) {
      current.assign(batch.size(), 0);
      // Once per outage: the requests fall back to reading their rows, which fail loudly.
      if (!failing) engine::log::Error("checking kept rows: {}", e.what());
      failing = true;
    }
    for (size_t i = 0; i < batch.size(); ++i) batch[i]->current = current[i] != 0;
    Answer(number);  // the askers may be gone from here on
  }
}

}  // namespace vorkan::server
