/*
 * Sends each message of the process through one spdlog logger to a distributing sink, which passes
 * it on to stderr, to the log file once one is open, and to the sinks of live captures and
 * listeners. The logger is built on first use, so logging needs no set-up call. Captures and
 * listeners join the distributing sink on construction and leave it on destruction.
 */
#include "engine/core/log.hpp"

#include <algorithm>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace vorkan::engine::log {

struct Capture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<std::string> lines;  // guarded by the base sink's mutex via Locked()
  // sink_it_ takes this on top of the base sink's mutex, because Lines, Count and Clear lock only
  // this one.
  mutable std::mutex read_mutex;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(read_mutex);
    lines.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}
};

struct Listener::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::function<void(std::string_view)> on_line;
  std::string line;  // reused buffer, guarded by the base sink's mutex

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const auto level = spdlog::level::to_string_view(msg.level);
    // The next message overwrites this buffer, so the view given to on_line holds only during the
    // call.
    line.assign(level.data(), level.size());
    line += ' ';
    line.append(msg.payload.data(), msg.payload.size());
    on_line(line);
  }
  void flush_() override {}
};

namespace {

struct Logger {
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> err =
      std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;
  std::shared_ptr<spdlog::logger> logger;
  std::mutex mutex;  // guards file replacement

  Logger() {
    dist->add_sink(err);
    logger = std::make_shared<spdlog::logger>("vorkan", dist);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ %v");
    logger->set_level(spdlog::level::debug);
    logger->flush_on(spdlog::level::warn);
  }
};

Logger& Instance() {
  static Logger instance;
  return instance;
}

spdlog::level::level_enum ToSpd(Level level) {
  switch (level) {
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Error:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

}  // namespace

void Write(Level level, std::string_view message) {
  // The text is already formatted; as an argument, braces in it such as "{x}" are not read as a
  // format.
  Instance().logger->log(ToSpd(level), "{}", message);
}

void OpenLogFile(const std::filesystem::path& dir) {
  auto& l = Instance();
  std::lock_guard lock(l.mutex);
  try {
    std::filesystem::create_directories(dir);
    auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>((dir / "vorkan.log").string());
    // The new file is open by now, so a failure above leaves the old one in use.
    if (l.file) l.dist->remove_sink(l.file);
    l.file = file;
    l.dist->add_sink(file);
  } catch (const std::exception& e) {
    l.logger->error("cannot open log file in {}: {}", dir.string(), e.what());
  }
}

void SetStderrEnabled(bool enabled) {
  Instance().err->set_level(enabled ? spdlog::level::trace : spdlog::level::off);
}

Capture::Capture() : sink_(std::make_shared<Sink>()) {
  Instance().dist->add_sink(sink_);
}

Capture::~Capture() {
  Instance().dist->remove_sink(sink_);
}

std::vector<std::string> Capture::Lines() const {
  std::lock_guard lock(sink_->read_mutex);
  return sink_->lines;
}

bool Capture::Contains(std::string_view text) const {
  return Count(text) > 0;
}

// Counts matching lines, not occurrences: the line "a a" counts once for "a".
size_t Capture::Count(std::string_view text) const {
  std::lock_guard lock(sink_->read_mutex);
  return static_cast<size_t>(
      std::count_if(sink_->lines.begin(), sink_->lines.end(),
                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

void Capture::Clear() {
  std::lock_guard lock(sink_->read_mutex);
  sink_->lines.clear();
}

Listener::Listener(std::function<void(std::string_view line)> on_line)
    : sink_(std::make_shared<Sink>()) {
  // Must come before add_sink: another thread may log at once, and calling an empty std::function
  // throws.
  sink_->on_line = std::move(on_line);
  Instance().dist->add_sink(sink_);
}

Listener::~Listener() {
  // Waits for a line being handed out, so on_line is not running once this returns.
  Instance().dist->remove_sink(sink_);
}

}  // namespace vorkan::engine::log
