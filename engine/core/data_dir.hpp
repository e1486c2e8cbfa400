#pragma once
// Where the per-user data lives, one rule for the game and the game service: vorkan/ under
// $XDG_DATA_HOME when that is an absolute path, else $HOME/.local/share/vorkan, else
// ./vorkan-data (relative to the working directory).
#include <filesystem>

namespace vorkan::engine {

std::filesystem::path DefaultDataDir();
// The same rule over given variable values (null = unset); DefaultDataDir reads the
// environment.
std::filesystem::path DataDirFrom(const char* xdg_data_home, const char* home);

}  // namespace vorkan::engine
