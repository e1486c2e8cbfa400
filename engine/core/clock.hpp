#pragma once
// Injectable time sources. The engine, the workers' heartbeats and the log read time only
// through a Clock, so tests and the simulator step it exactly and never sleep.
#include <atomic>
#include <cstdint>
#include <string>

namespace vorkan::engine {

// 100 ns ticks counted from 0001-01-01T00:00:00Z, the epoch of the heartbeat arithmetic.
inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the clock was made; monotonic. Any thread.
  virtual double RealtimeSeconds() const = 0;
  // UTC wall time in 100 ns ticks since 0001-01-01. Any thread.
  virtual int64_t UtcTicks() const = 0;
  // Local date and time as "YYYY-MM-DD HH:MM:SS" (log lines). Any thread.
  virtual std::string LocalDateTimeText() const;
};

class SystemClock final : public Clock {
 public:
  SystemClock();
  double RealtimeSeconds() const override;
  int64_t UtcTicks() const override;

 private:
  int64_t start_ns_;
};

// A clock that moves only when told to. Thread-safe: workers may read it while a test advances it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t utc_ticks = kUnixEpochTicks + 1'609'459'200LL * kTicksPerSecond);
  double RealtimeSeconds() const override;
  int64_t UtcTicks() const override;
  std::string LocalDateTimeText() const override;  // UTC, so tests are independent of the zone

  void Advance(double seconds);
  void AdvanceTicks(int64_t ticks);

 private:
  int64_t start_ticks_;
  std::atomic<int64_t> ticks_;
};

// Another clock's wall time run `rate` times as fast from the moment this one is made, so that
// a service's build and training times pass quickly in a scripted run. RealtimeSeconds stays the
// other clock's: time-outs and rate limits keep real time. Thread-safe as the other clock is.
class ScaledClock final : public Clock {
 public:
  ScaledClock(const Clock& base, double rate);
  double RealtimeSeconds() const override;
  int64_t UtcTicks() const override;

 private:
  const Clock& base_;
  double rate_;
  int64_t start_ticks_;
};

// The text form used by every clock: "YYYY-MM-DD HH:MM:SS" of the given ticks, local or UTC.
std::string FormatTicks(int64_t utc_ticks, bool local);

}  // namespace vorkan::engine
