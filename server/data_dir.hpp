#pragma once
// The per-user data directory: $XDG_DATA_HOME/vorkan, else ~/.local/share/vorkan.
// (The platform layer's data-dir helper may replace this one.)
#include <filesystem>

namespace vorkan::server {

std::filesystem::path DataDir();

}  // namespace vorkan::server
