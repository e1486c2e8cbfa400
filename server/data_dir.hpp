#pragma once
// The service's data directory: the game's own rule (engine/core/data_dir.hpp), as an
// absolute path.
#include <filesystem>

namespace vorkan::server {

std::filesystem::path DataDir();

}  // namespace vorkan::server
