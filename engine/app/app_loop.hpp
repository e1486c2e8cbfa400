#pragma once
// The game program's frame loop: a window with the OpenGL renderer, SDL input and OpenAL sound,
// or (--headless) the null renderer, null audio and fixed
// frame times. Scripted input, a frame limit and a last-frame screenshot work in both.
#include <functional>

#include "engine/app/app_options.hpp"
#include "engine/core/engine.hpp"
#include "engine/platform/config.hpp"
#include "engine/platform/device.hpp"

namespace vorkan::engine {

// Runs `engine` (its first scene already loaded) until it quits, the window closes, the device
// is asked to quit (Escape's quit, SIGINT, SIGTERM) or options.frames have run. However it
// ends, `beforeQuit` (when set) runs once before the engine quits, while the scene is still
// whole: the program's quit path. Returns the process exit code. Main thread.
int RunAppLoop(Engine& engine, const AppOptions& options, const Config& config, Device& device,
               const std::filesystem::path& content_dir,
               const std::function<void()>& beforeQuit = {});

}  // namespace vorkan::engine
