#include "server/rate_limit.hpp"

#include <functional>

namespace vorkan::server {

bool RateLimiter::Allow(std::string_view key, int64_t now) {
  Shard& shard = shards_[std::hash<std::string_view>{}(key) % kShards];
  std::lock_guard lock(shard.mu);
  if (shard.windows.size() >= kMaxPerShard) {
    for (auto it = shard.windows.begin(); it != shard.windows.end();) {
      it = it->second.second < now ? shard.windows.erase(it) : std::next(it);
    }
  }
  auto [it, inserted] = shard.windows.try_emplace(std::string(key));
  Window& w = it->second;
  if (w.second != now) {
    w.second = now;
    w.count = 0;
  }
  if (w.count >= per_second_) return false;
  ++w.count;
  return true;
}

}  // namespace vorkan::server
