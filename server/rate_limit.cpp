#include "server/rate_limit.hpp"

#include <functional>

namespace vorkan::server {

RateLimiter::Verdict RateLimiter::Check(std::string_view key, int64_t now) {
  // The shard uses the high bits, the map inside it the low ones.
  Shard& shard = shards_[(Hash{}(key) >> 40) % kShards];
  std::lock_guard lock(shard.mu);
  if (shard.windows.size() >= kMaxPerShard) {
    for (auto it = shard.windows.begin(); it != shard.windows.end();) {
      it = it->second.second < now ? shard.windows.erase(it) : std::next(it);
    }
  }
  auto it = shard.windows.find(key);
  if (it == shard.windows.end()) it = shard.windows.emplace(std::string(key), Window{}).first;
  Window& w = it->second;
  if (w.second != now) {
    w.second = now;
    w.count = 0;
  }
  if (w.count < per_second_) {
    ++w.count;
    return Verdict::Allowed;
  }
  if (w.count > per_second_) return Verdict::Refused;
  w.count = per_second_ + 1;  // refusals after the first are not counted again
  return Verdict::FirstRefusal;
}

}  // namespace vorkan::server
