#include "server/data_dir.hpp"

#include <cstdlib>

namespace vorkan::server {

std::filesystem::path DataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "vorkan";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "vorkan";
  return std::filesystem::current_path() / "vorkan-data";
}

}  // namespace vorkan::server
