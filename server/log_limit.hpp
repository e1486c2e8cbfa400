#pragma once
// Bounded logging of repeated warnings: per kind (e.g. "bad request units.php"), the first
// few lines of each window of service time are written, the rest only counted and summed up
// in one line ("N more like this in the last 10 s") once the window has passed. A flood of
// bad requests then costs a few lines per window, however fast it comes. Thread-safe.
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vorkan::server {

class LogLimiter {
 public:
  explicit LogLimiter(int burst = 20, int64_t window_seconds = 10)
      : burst_(burst), window_(window_seconds) {}
  ~LogLimiter();  // writes the summaries still owed

  // Writes `message` as a warning unless `kind` used up its lines in this window.
  void Warn(std::string_view kind, int64_t now, std::string_view message);
  // Writes the summaries of windows that have ended by `now`. Called on every request: it
  // takes no lock while no summary is due.
  void Flush(int64_t now);

 private:
  struct Window {
    int64_t start = 0;
    int written = 0;
    int64_t suppressed = 0;
  };
  void Summarise(const std::string& kind, Window& w);

  int burst_;
  int64_t window_;
  std::mutex mu_;
  std::map<std::string, Window, std::less<>> kinds_;
  // The earliest end of a window with suppressed lines (written under mu_).
  std::atomic<int64_t> due_{std::numeric_limits<int64_t>::max()};
};

}  // namespace vorkan::server
