#pragma once
// The platform log: one logger for the whole process, to stderr and (once a data
// directory is known) to vorkan.log there. Thread-safe; workers log through it too.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace vorkan::engine::log {

enum class Level { Debug, Info, Warn, Error };

void Write(Level level, std::string_view message);

template <class... Args>
void Debug(fmt::format_string<Args...> f, Args&&... args) {
  Write(Level::Debug, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Info(fmt::format_string<Args...> f, Args&&... args) {
  Write(Level::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Warn(fmt::format_string<Args...> f, Args&&... args) {
  Write(Level::Warn, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Error(fmt::format_string<Args...> f, Args&&... args) {
  Write(Level::Error, fmt::format(f, std::forward<Args>(args)...));
}

// Adds <dir>/vorkan.log as a second destination. Safe to call again with another dir.
void OpenLogFile(const std::filesystem::path& dir);

// Silences stderr output (benchmarks, fuzzers); the file and captures still receive lines.
void SetStderrEnabled(bool enabled);

// Collects every line written while it lives (tests). Several may exist at once.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> Lines() const;
  bool Contains(std::string_view text) const;
  size_t Count(std::string_view text) const;
  void Clear();

  struct Sink;

 private:
  std::shared_ptr<Sink> sink_;
};

// Hands every line written while it lives to `on_line`, as "level message" ("info Z.x:1"; the
// levels are "debug", "info", "warning" and "error"), on the writing thread and under the log's
// lock: the callback must be quick, thread-safe and must not log. Several may exist at once.
class Listener {
 public:
  explicit Listener(std::function<void(std::string_view line)> on_line);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  struct Sink;

 private:
  std::shared_ptr<Sink> sink_;
};

}  // namespace vorkan::engine::log
