#pragma once
// The data directory: where settings.db, device-id, vorkan.toml and vorkan.log live.
// It holds the player's identity, so it is the owner's alone: made 0700, and an existing one
// that others can enter, or an identity file others can read, is tightened at start.
// Main thread, at start-up.
#include <filesystem>
#include <optional>

#include "engine/core/data_dir.hpp"  // DefaultDataDir, DataDirFrom: the rule itself

namespace vorkan::engine {

// Creates `override` (or DefaultDataDir()) with its parents and returns it as an absolute
// path, then secures it (SecureDataDir). A failure is logged and the path is returned anyway:
// the stores then run in memory and say so, and the game still starts.
std::filesystem::path PrepareDataDir(std::optional<std::filesystem::path> override);

// Takes group and other permissions off `dir` (0700) and off its "device-id" (0600) when
// they have any, logging each change; a failure is logged. Does not follow a symbolic link
// planted as the identity file. True when both are (now) the owner's alone or the identity
// file does not exist yet.
bool SecureDataDir(const std::filesystem::path& dir);

}  // namespace vorkan::engine
