#pragma once
// What an operator watches, kept as lock-free counters and rendered in the Prometheus text
// format by GET /metrics: requests by route and status, a latency histogram, open
// connections, and the service's own counts (rate-limited requests, refused battle reports,
// store retries).
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace vorkan::server {

// Counted by Service::Handle.
struct ServiceCounters {
  std::atomic<uint64_t> rate_limited{0};  // answered 429
  // Clients (identities, addresses) refused with 429: each once per window it is refused in.
  std::atomic<uint64_t> rate_limited_clients{0};
  std::atomic<uint64_t> bad_requests{0};     // answered 400 or 413
  std::atomic<uint64_t> refused_reports{0};  // battle results refused as implausible
  std::atomic<uint64_t> store_retries{0};    // transactions rerun after a transient conflict
  std::atomic<uint64_t> store_busy{0};       // requests given up after every retry (503)
};

class HttpMetrics {
 public:
  // Routes: the seven scripts in Endpoint order, then these.
  static constexpr int kHealthz = 7, kMetrics = 8, kOther = 9, kRoutes = 10;

  void Count(int route, int status, double seconds);
  void Opened() { open_.fetch_add(1, std::memory_order_relaxed); }
  void Closed() { open_.fetch_sub(1, std::memory_order_relaxed); }
  int64_t open_connections() const { return open_.load(std::memory_order_relaxed); }
  uint64_t requests(int route, int status) const;

  // `wal_bytes` < 0: the store has no write-ahead log file to report.
  std::string Render(const ServiceCounters& service, int64_t wal_bytes) const;

 private:
  static constexpr std::array<int, 10> kStatuses = {200, 400, 404, 405, 413, 429, 431, 500, 503, 0};
  static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                      0.05,   0.1,   0.25,   0.5,   1,    2.5};
  static int StatusIndex(int status);

  std::array<std::array<std::atomic<uint64_t>, kStatuses.size()>, kRoutes> requests_{};
  std::array<std::atomic<uint64_t>, kBuckets.size() + 1> latency_{};
  std::atomic<uint64_t> latency_sum_us_{0};
  std::atomic<int64_t> open_{0};
};

}  // namespace vorkan::server
