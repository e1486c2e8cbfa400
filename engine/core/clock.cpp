/*
 * Supplies time from the system clocks, from a counter moved by hand, or from another clock's wall
 * time run at a different rate. Each source answers in elapsed seconds and in UTC ticks, and
 * FormatTicks turns ticks into text by way of whole Unix seconds. The manual clock derives both
 * answers from one atomic counter, so they advance together.
 */
#include "engine/core/clock.hpp"

#include <chrono>
#include <ctime>

namespace vorkan::engine {

std::string FormatTicks(int64_t utc_ticks, bool local) {
  const std::time_t secs =
      static_cast<std::time_t>((utc_ticks - kUnixEpochTicks) / kTicksPerSecond);
  std::tm tm{};
  if (local) {
    // The _r forms fill the caller's tm instead of shared static storage, so threads do not
    // overwrite each other's result.
    localtime_r(&secs, &tm);
  } else {
    gmtime_r(&secs, &tm);
  }
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string Clock::LocalDateTimeText() const {
  return FormatTicks(UtcTicks(), true);
}

namespace {
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

SystemClock::SystemClock() : start_ns_(SteadyNs()) {}

double SystemClock::RealtimeSeconds() const {
  // Uses the steady clock, so setting the system's wall time does not move it.
  return static_cast<double>(SteadyNs() - start_ns_) * 1e-9;
}

int64_t SystemClock::UtcTicks() const {
  const auto since_unix = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  return kUnixEpochTicks + since_unix / 100;
}

ManualClock::ManualClock(int64_t utc_ticks) : start_ticks_(utc_ticks), ticks_(utc_ticks) {}

double ManualClock::RealtimeSeconds() const {
  return static_cast<double>(ticks_.load(std::memory_order_acquire) - start_ticks_) /
         kTicksPerSecond;
}

int64_t ManualClock::UtcTicks() const {
  return ticks_.load(std::memory_order_acquire);
}

std::string ManualClock::LocalDateTimeText() const {
  return FormatTicks(UtcTicks(), false);
}

void ManualClock::Advance(double seconds) {
  // Adding 0.5 rounds a positive step to the nearest tick: 1.6 ticks become 2, not 1.
  AdvanceTicks(static_cast<int64_t>(seconds * static_cast<double>(kTicksPerSecond) + 0.5));
}

void ManualClock::AdvanceTicks(int64_t ticks) {
  ticks_.fetch_add(ticks, std::memory_order_acq_rel);
}

ScaledClock::ScaledClock(const Clock& base, double rate)
    : base_(base), rate_(rate), start_ticks_(base.UtcTicks()) {}

double ScaledClock::RealtimeSeconds() const {
  return base_.RealtimeSeconds();
}

int64_t ScaledClock::UtcTicks() const {
  const auto passed = static_cast<double>(base_.UtcTicks() - start_ticks_);
  // At rate 60, 2 s of base time moves this clock on by 120 s.
  return start_ticks_ + static_cast<int64_t>(passed * rate_);
}

}  // namespace vorkan::engine
