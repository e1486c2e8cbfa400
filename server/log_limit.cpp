/*
 * Keeps a window per kind of warning under one mutex; Warn writes or counts a line, and Flush
 * closes windows that have ended, using due_ to return early without the lock.
 */
#include "server/log_limit.hpp"

#include <algorithm>

#include "engine/core/log.hpp"

namespace vorkan::server {

namespace log = engine::log;

LogLimiter::~LogLimiter() {
  for (auto& [kind, w] : kinds_) Summarise(kind, w);
}

void LogLimiter::Summarise(const std::string& kind, Window& w) {
  if (w.suppressed > 0)
    log::Warn("{}: {} more like this in the last {} s", kind, w.suppressed, window_);
  w.suppressed = 0;
}

void LogLimiter::Warn(std::string_view kind, int64_t now, std::string_view message) {
  std::lock_guard lock(mu_);
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) it = kinds_.emplace(std::string(kind), Window{now, 0, 0}).first;
  Window& w = it->second;
  // A clock that went backwards also opens a new window; otherwise a used-up kind would stay
  // silent until the old start came round again.
  if (now >= w.start + window_ || now < w.start) {
    Summarise(it->first, w);
    w.start = now;
    w.written = 0;
  }
  if (w.written < burst_) {
    ++w.written;
    log::Warn("{}", message);
  } else {
    ++w.suppressed;
    // Only ever lowered here; Flush recomputes it. Start 100 and window 10 make a summary due at
    // 110.
    if (w.start + window_ < due_.load(std::memory_order_relaxed))
      due_.store(w.start + window_, std::memory_order_relaxed);
  }
}

void LogLimiter::Flush(int64_t now) {
  if (now < due_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(mu_);
  int64_t due = std::numeric_limits<int64_t>::max();
  for (auto& [kind, w] : kinds_) {
    if (w.suppressed > 0 && now >= w.start + window_) {
      Summarise(kind, w);
      w.start = now;
      w.written = 0;
    }
    if (w.suppressed > 0) due = std::min(due, w.start + window_);
  }
  due_.store(due, std::memory_order_relaxed);
}

}  // namespace vorkan::server
