/*
 * Picks the data folder by trying each variable in turn; an empty one counts as unset, and
 * DataDirFrom takes plain strings, so it can run without touching the environment.
 */
#include "engine/core/data_dir.hpp"

#include <cstdlib>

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

}  // namespace vorkan::engine
