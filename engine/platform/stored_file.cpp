#include "engine/platform/stored_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/clock.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {
namespace fs = std::filesystem;

namespace {

// Closes a descriptor on every path out.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::error_code LastError() {
  return {errno, std::generic_category()};
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string UtcStamp(int64_t utc_ticks) {
  time_t seconds = static_cast<time_t>((utc_ticks - kUnixEpochTicks) / kTicksPerSecond);
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

bool RenameNoReplace(const fs::path& from, const fs::path& to, std::error_code& error) {
  error.clear();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    error = LastError();
    return false;
  }
  // A file system without no-replace renames: a hard link fails when `to` exists, which gives
  // the same guarantee; the source name is then dropped.
  if (::link(from.c_str(), to.c_str()) != 0) {
    error = LastError();
    return false;
  }
  if (::unlink(from.c_str()) != 0) {
    error = LastError();
    return false;
  }
  return true;
}

std::optional<fs::path> SetAside(const fs::path& file, std::string_view stamp) {
  const std::string base = file.string() + ".corrupt-" + std::string(stamp);
  std::error_code error;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    fs::path target =
        attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
    if (RenameNoReplace(file, target, error)) {
      log::Warn("kept the damaged file {} as {}", file.string(), target.string());
      return target;
    }
    if (error != std::errc::file_exists) break;
  }
  log::Error("cannot move the damaged file {} aside: {}", file.string(), error.message());
  return std::nullopt;
}

bool WriteFileAtomically(const fs::path& file, std::string_view contents, unsigned mode) {
  const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid());
  {
    // A fresh file (O_EXCL), so `mode` holds even where an old temporary of the same name was
    // left behind with other permissions.
    ::unlink(temp.c_str());
    Fd out(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (out.fd < 0 || !WriteAll(out.fd, contents) || ::fsync(out.fd) != 0) {
      log::Error("cannot write {}: {}", temp.string(), LastError().message());
      if (out.fd >= 0) ::unlink(temp.c_str());
      return false;
    }
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    log::Error("cannot replace {}: {}", file.string(), LastError().message());
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk only with its folder.
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd >= 0) ::fsync(folder.fd);
  return true;
}

std::optional<std::string> ReadSmallFile(const fs::path& file, size_t max_bytes,
                                         std::error_code& error) {
  error.clear();
  // Non-blocking so that a FIFO or device planted under the name cannot hang the game; a
  // regular file reads the same either way.
  Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.fd < 0) {
    error = LastError();
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) {
    error = LastError();
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  std::string data;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > max_bytes) {
      error = std::make_error_code(std::errc::file_too_large);
      return std::nullopt;
    }
  }
  return data;
}

}  // namespace vorkan::engine
