#pragma once
// Starts a helper program (the desktop's URL opener) detached from the game: its own session,
// stdin/stdout/stderr on /dev/null, reaped by init, so the game neither waits for it nor
// leaves a zombie. Arguments go straight to exec, never through a shell, so no text in them
// is ever run as a command.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorkan::engine {

// Finds `program` in $PATH as the shell would (a name with a "/" is taken as it is).
std::optional<std::filesystem::path> FindProgram(const std::string& program);

// Runs argv[0] (looked up in $PATH) with argv detached. True once exec has succeeded; false,
// logged, when the program is missing or cannot be started. Does not wait for it to finish.
// Safe to call with other threads running: between fork and exec the children only make
// async-signal-safe calls.
bool SpawnDetached(const std::vector<std::string>& argv);

}  // namespace vorkan::engine
