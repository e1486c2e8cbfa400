#include "engine/platform/data_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "engine/core/log.hpp"

namespace vorkan::engine {
namespace fs = std::filesystem;

namespace {
constexpr mode_t kOwnerOnly = S_IRWXG | S_IRWXO;  // the bits that must be clear

// Clears group and other bits of the object open as `fd` (named `what` in the log).
bool Tighten(int fd, const fs::path& what, mode_t wanted) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    log::Error("data directory: cannot inspect {}: {}", what.string(), std::strerror(errno));
    return false;
  }
  if ((info.st_mode & kOwnerOnly) == 0) return true;
  if (::fchmod(fd, wanted) != 0) {
    log::Error("data directory: {} is readable by other users and cannot be tightened: {}",
               what.string(), std::strerror(errno));
    return false;
  }
  log::Warn("data directory: {} was readable by other users (mode {:o}); now {:o}", what.string(),
            info.st_mode & 07777, static_cast<unsigned>(wanted));
  return true;
}
}  // namespace

fs::path PrepareDataDir(std::optional<fs::path> override) {
  fs::path dir = override && !override->empty() ? *override : DefaultDataDir();
  std::error_code error;
  fs::path absolute = fs::absolute(dir, error);
  if (!error) dir = absolute.lexically_normal();
  if (dir.has_parent_path() && dir.filename().empty()) dir = dir.parent_path();  // "dir/" -> "dir"
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), error);
  // The folder itself is made owner-only from the start, not tightened after the fact.
  if (!error && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = std::error_code(errno, std::generic_category());
  }
  if (error) {
    log::Error("data directory {}: cannot create it: {}", dir.string(), error.message());
    return dir;
  }
  if (!fs::is_directory(dir, error)) {
    log::Error("data directory {}: exists but is not a directory", dir.string());
    return dir;
  }
  SecureDataDir(dir);
  return dir;
}

bool SecureDataDir(const fs::path& dir) {
  bool ok = false;
  if (int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ok = Tighten(fd, dir, 0700);
    ::close(fd);
  } else {
    log::Error("data directory {}: cannot open it: {}", dir.string(), std::strerror(errno));
  }
  const fs::path id = dir / "device-id";
  // O_NOFOLLOW: a link planted under the name is refused rather than its target changed.
  int fd = ::open(id.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ok;  // made with 0600 when first needed
    log::Error("data directory: cannot inspect {}: {}", id.string(), std::strerror(errno));
    return false;
  }
  const bool id_ok = Tighten(fd, id, 0600);
  ::close(fd);
  return ok && id_ok;
}

}  // namespace vorkan::engine
