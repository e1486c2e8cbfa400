#pragma once
// The data directory: where settings.db, device-id, vorkan.toml and vorkan.log live.
// Main thread, at start-up.
#include <filesystem>
#include <optional>

namespace vorkan::engine {

// $XDG_DATA_HOME/vorkan when that is an absolute path, else $HOME/.local/share/vorkan, else
// ./vorkan-data (relative to the working directory).
std::filesystem::path DefaultDataDir();
// The same rule over given variable values (null = unset); DefaultDataDir reads the
// environment.
std::filesystem::path DataDirFrom(const char* xdg_data_home, const char* home);

// Creates `override` (or DefaultDataDir()) with its parents and returns it as an absolute
// path. A failure is logged and the path is returned anyway: the stores then run in memory
// and say so, and the game still starts.
std::filesystem::path PrepareDataDir(std::optional<std::filesystem::path> override);

}  // namespace vorkan::engine
