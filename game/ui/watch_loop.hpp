#pragma once
// The window around a battle that something else steps (the simulator's --watch): a window
// with the OpenGL renderer, the interface, OpenAL sound (null when no device opens) and SDL
// input, or a scripted input timeline. Each frame: input for the frame, the window's events,
// `step` (which runs exactly one engine frame), then the swap. With `frames` it stops after
// that many frames and saves the last one to `screenshot`. Escape or closing the window ends
// it. Main thread.
#include <filesystem>
#include <functional>
#include <optional>

namespace vorkan::engine {
class Engine;
class ScriptedInput;
}  // namespace vorkan::engine

namespace vorkan {

struct WatchOptions {
  int width = 1280;
  int height = 720;
  int frames = -1;  // -1: until the window closes or `step` returns false
  std::optional<std::filesystem::path> screenshot;
  engine::ScriptedInput* script = nullptr;  // replaces the SDL pointer and keys when set
  std::filesystem::path contentDir;         // audio clips
  float soundVolume = 1;                    // master volumes, 0..1 (the configuration's)
  float musicVolume = 1;
  // Called before the first frame, with the interface and renderer attached (dress the scene).
  std::function<void()> beforeFirstFrame;
};

// `step(dt)` runs one frame of dt seconds; returning false ends the loop. Returns the exit
// code: 0, or 1 when the window, the renderer or the screenshot failed.
int RunWatchLoop(engine::Engine& engine, const WatchOptions& options,
                 const std::function<bool(float dt)>& step);

}  // namespace vorkan
