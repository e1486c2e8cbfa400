/*
 * Turns the game's default data directory into an absolute path, or returns it unchanged if that
 * fails.
 */
#include "server/data_dir.hpp"

#include <system_error>

#include "engine/core/data_dir.hpp"

namespace vorkan::server {

std::filesystem::path DataDir() {
  const std::filesystem::path dir = engine::DefaultDataDir();
  std::error_code error;
  const auto absolute = std::filesystem::absolute(dir, error);
  return error ? dir : absolute;
}

}  // namespace vorkan::server
