#include "engine/platform/data_dir.hpp"

#include <cstdlib>
#include <system_error>

#include "engine/core/log.hpp"

namespace vorkan::engine {
namespace fs = std::filesystem;

fs::path DataDirFrom(const char* xdg_data_home, const char* home) {
  // The base directory rules ignore a relative XDG_DATA_HOME.
  if (xdg_data_home && *xdg_data_home && fs::path(xdg_data_home).is_absolute()) {
    return fs::path(xdg_data_home) / "vorkan";
  }
  if (home && *home) return fs::path(home) / ".local" / "share" / "vorkan";
  return fs::path("vorkan-data");
}

fs::path DefaultDataDir() {
  return DataDirFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

fs::path PrepareDataDir(std::optional<fs::path> override) {
  fs::path dir = override && !override->empty() ? *override : DefaultDataDir();
  std::error_code error;
  fs::path absolute = fs::absolute(dir, error);
  if (!error) dir = absolute.lexically_normal();
  if (dir.has_parent_path() && dir.filename().empty()) dir = dir.parent_path();  // "dir/" -> "dir"
  fs::create_directories(dir, error);
  if (error) {
    log::Error("data directory {}: cannot create it: {}", dir.string(), error.message());
    return dir;
  }
  if (!fs::is_directory(dir, error)) {
    log::Error("data directory {}: exists but is not a directory", dir.string());
  }
  return dir;
}

}  // namespace vorkan::engine
