#pragma once
// Per-identity request limit over one-second windows of the service clock. Sharded maps
// under their own locks; stale entries are dropped when a shard grows large.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorkan::server {

class RateLimiter {
 public:
  explicit RateLimiter(int per_second) : per_second_(per_second) {}

  // A refusal is "first" once per key and window: how many clients are being held back, as
  // opposed to how many of their requests.
  enum class Verdict { Allowed, Refused, FirstRefusal };
  // Counts the request of `key` at window `now` and says whether it is within the limit.
  Verdict Check(std::string_view key, int64_t now);
  bool Allow(std::string_view key, int64_t now) { return Check(key, now) == Verdict::Allowed; }

 private:
  struct Window {
    int64_t second = 0;
    int count = 0;
  };
  // Transparent hashing: a lookup by string_view allocates nothing.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, Window, Hash, std::equal_to<>> windows;
  };
  static constexpr size_t kShards = 32;
  static constexpr size_t kMaxPerShard = 8192;
  int per_second_;
  std::array<Shard, kShards> shards_;
};

}  // namespace vorkan::server
