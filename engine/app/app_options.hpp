#pragma once
// Command-line options of the game program, shared by its windowed and headless loops.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vorkan::engine {

struct AppOptions {
  bool headless = false;
  int frames = -1;               // run this many frames then exit 0; -1 = until quit
  float fixedDt = 1.0f / 60.0f;  // frame time of a headless run, seconds
  std::optional<uint64_t> seed;  // seeds the shared random generator
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> contentDir;
  int scene = 0;                                    // build index of the first scene
  std::optional<std::filesystem::path> script;      // scripted input timeline (JSON)
  std::optional<std::filesystem::path> screenshot;  // PNG of the last frame
  std::optional<int> processorCount;                // overrides the device's processor count
  std::optional<std::string> serviceUrl;            // game service base URL (beats vorkan.toml)
  double serviceClockRate = 1.0;  // the built-in service's seconds per real second
  float gameSpeed = 1.0f;         // game seconds per real second (Time::speed)
};

// Parses argv. Returns the exit code to leave with when the program should not run (--help:
// 0, bad options: 2, after printing why), or nothing to go on.
std::optional<int> ParseAppOptions(int argc, char** argv, AppOptions& out);

}  // namespace vorkan::engine
