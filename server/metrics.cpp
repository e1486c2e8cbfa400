/*
 * Counts each answered request in relaxed atomics and renders them as Prometheus text. Count adds
 * one to a route and status cell and to one latency slot, and Render sums the slots into the
 * cumulative buckets the format asks for. Render reads while other threads count, so a scrape is
 * not one consistent moment across all figures.
 */
#include "server/metrics.hpp"

#include <fmt/format.h>

#include "server/service.hpp"

namespace vorkan::server {

int HttpMetrics::StatusIndex(int status) {
  for (size_t i = 0; i + 1 < kStatuses.size(); ++i)
    if (kStatuses[i] == status) return static_cast<int>(i);
  // The last slot, whose entry is 0, collects statuses not in the list: 302 lands in slot 9 and is
  // rendered as "other".
  return static_cast<int>(kStatuses.size()) - 1;  // any other status
}

void HttpMetrics::Count(int route, int status, double seconds) {
  if (route < 0 || route >= kRoutes) route = kOther;
  requests_[route][StatusIndex(status)].fetch_add(1, std::memory_order_relaxed);
  // Finds the first bound not below the time: 0.003 s passes 0.0005, 0.001 and 0.0025 and lands in
  // slot 3 (0.005). Above 2.5 s the loop ends at 12, the extra slot without a bound.
  size_t b = 0;
  while (b < kBuckets.size() && seconds > kBuckets[b]) ++b;
  latency_[b].fetch_add(1, std::memory_order_relaxed);
  // Summed in whole microseconds so that an integer counter will do: 0.25 s adds 250000, and
  // Render divides by 1e6 again.
  latency_sum_us_.fetch_add(static_cast<uint64_t>(seconds * 1e6), std::memory_order_relaxed);
}

// Unlike Count, this does not map an unknown route to kOther: route must lie in 0 to kRoutes - 1.
uint64_t HttpMetrics::requests(int route, int status) const {
  return requests_[route][StatusIndex(status)].load(std::memory_order_relaxed);
}

std::string HttpMetrics::Render(const ServiceCounters& service, int64_t wal_bytes) const {
  auto route_name = [](int r) -> std::string {
    if (r < kHealthz) return ScriptName(static_cast<Endpoint>(r));
    return r == kHealthz ? "healthz" : r == kMetrics ? "metrics" : "other";
  };
  std::string out;
  out += "# HELP vorkan_requests_total Requests answered, by route and status.\n";
  out += "# TYPE vorkan_requests_total counter\n";
  for (int r = 0; r < kRoutes; ++r) {
    for (size_t s = 0; s < kStatuses.size(); ++s) {
      const uint64_t n = requests_[r][s].load(std::memory_order_relaxed);
      if (n == 0) continue;
      const std::string status = kStatuses[s] ? std::to_string(kStatuses[s]) : "other";
      out += fmt::format("vorkan_requests_total{{route=\"{}\",status=\"{}\"}} {}\n", route_name(r),
                         status, n);
    }
  }
  out += "# HELP vorkan_request_seconds Time from a request's headers to its answer.\n";
  out += "# TYPE vorkan_request_seconds histogram\n";
  uint64_t cumulative = 0;
  for (size_t b = 0; b < kBuckets.size(); ++b) {
    cumulative += latency_[b].load(std::memory_order_relaxed);
    out += fmt::format("vorkan_request_seconds_bucket{{le=\"{}\"}} {}\n", kBuckets[b], cumulative);
  }
  cumulative += latency_[kBuckets.size()].load(std::memory_order_relaxed);
  out += fmt::format("vorkan_request_seconds_bucket{{le=\"+Inf\"}} {}\n", cumulative);
  out += fmt::format("vorkan_request_seconds_sum {:.6f}\n",
                     static_cast<double>(latency_sum_us_.load(std::memory_order_relaxed)) / 1e6);
  // Uses the same sum as the +Inf bucket rather than a counter of its own, so the two agree even
  // while requests are being counted.
  out += fmt::format("vorkan_request_seconds_count {}\n", cumulative);
  auto gauge = [&](const char* name, const char* type, const char* help, auto value) {
    out += fmt::format("# HELP {} {}\n# TYPE {} {}\n{} {}\n", name, help, name, type, name, value);
  };
  gauge("vorkan_open_connections", "gauge", "Client connections open now.", open_connections());
  gauge("vorkan_rate_limited_total", "counter", "Requests answered 429.",
        service.rate_limited.load());
  gauge("vorkan_rate_limited_clients_total", "counter",
        "Clients (identities or addresses) refused with 429, once per client and window.",
        service.rate_limited_clients.load());
  gauge("vorkan_bad_requests_total", "counter", "Requests answered 400 or 413.",
        service.bad_requests.load());
  gauge("vorkan_refused_battle_reports_total", "counter",
        "Battle results refused as implausible (cheating suspects).",
        service.refused_reports.load());
  gauge("vorkan_store_retries_total", "counter",
        "Store transactions rerun after a transient conflict.", service.store_retries.load());
  gauge("vorkan_store_busy_total", "counter", "Requests answered 503 after every retry.",
        service.store_busy.load());
  if (wal_bytes >= 0)
    gauge("vorkan_wal_bytes", "gauge", "Size of the store's write-ahead log file.", wal_bytes);
  return out;
}

}  // namespace vorkan::server
