/*
 * Wires input, sound, a renderer and the UI to an engine, then steps it frame by frame until a
 * frame limit or a quit request. Each pass picks a frame time, prepares input, pumps window
 * events, runs the engine and swaps the window. Setup failures return before the loop: 2 for a bad
 * script, 1 for the window or renderer. After the loop come the screenshot, beforeQuit and
 * Engine::Quit, in that order.
 */
#include "engine/app/app_loop.hpp"

#include <SDL.h>

#include <algorithm>
#include <memory>

#include "engine/audio/audio_system.hpp"
#include "engine/core/content.hpp"
#include "engine/core/log.hpp"
#include "engine/input/input.hpp"
#include "engine/input/scripted_input.hpp"
#include "engine/input/sdl_input.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/null_renderer.hpp"
#include "engine/render/texture.hpp"
#include "engine/render/window.hpp"
#include "engine/ui/ui.hpp"

namespace vorkan::engine {

namespace {
// A frame that took longer than this (a debugger stop, a dragged window) counts as this long,
// so the game does not leap forward.
constexpr float kMaxFrameSeconds = 0.25f;
}  // namespace

int RunAppLoop(Engine& engine, const AppOptions& options, const Config& config, Device& device,
               const std::filesystem::path& content_dir, const std::function<void()>& beforeQuit) {
  Input input;
  engine.SetService<Input>(&input);
  std::unique_ptr<ScriptedInput> script;
  // Loaded before the window is created, so a bad script ends the run without one flashing up.
  if (options.script) {
    try {
      script = std::make_unique<ScriptedInput>(ScriptedInput::Load(*options.script));
    } catch (const ContentError& e) {
      log::Error("bad input script: {}", e.what());
      return 2;
    }
  }

  std::unique_ptr<Window> window;
  if (!options.headless) {
    WindowOptions wo;
    wo.width = config.window_width;
    wo.height = config.window_height;
    std::string error;
    window = Window::Create(wo, &error);
    if (!window) {
      log::Error("cannot open the game window: {} (use --headless to run without one)", error);
      return 1;
    }
  }
  const bool windowed = window != nullptr;

  std::unique_ptr<AudioSystem> audio = CreateAudioSystem(!windowed);
  audio->SetContentRoot(content_dir);
  audio->SetMasterVolume(AudioChannel::Sound, config.sound_volume);
  audio->SetMasterVolume(AudioChannel::Music, config.music_volume);
  audio->Attach(engine);

  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<GlRenderer> gl;
  if (windowed) {
    gl = std::make_unique<GlRenderer>(*window);
    if (!gl->ok()) {
      log::Error("the OpenGL renderer could not start; see the lines above");
      return 1;
    }
  }
  // Exactly one of gl and renderer is set from here on; the null renderer is created only when
  // there is no gl. Both pointers outlive the loop, so the reference stays valid.
  Renderer& active =
      gl ? static_cast<Renderer&>(*gl) : *(renderer = std::make_unique<NullRenderer>());
  active.textures().SetContentRoot(content_dir);
  active.Attach(engine);
  Ui ui(engine);
  ui.Attach(active);

  std::unique_ptr<SdlInput> sdl;
  if (windowed) {
    sdl = std::make_unique<SdlInput>(input, window->width(), window->height());
    window->SetEventHandler([&](const SDL_Event& e) {
      sdl->HandleSdlEvent(e);
      ui.HandleSdlEvent(e);  // text input and editing keys of the focused field only
    });
  }

  double last = engine.clock().RealtimeSeconds();
  for (int frame = 0; options.frames < 0 || frame < options.frames; ++frame) {
    float dt = options.fixedDt;
    // A scripted run keeps fixedDt even in a window, so replayed input meets the same frame times
    // on every run.
    if (windowed && !script) {
      const double now = engine.clock().RealtimeSeconds();
      // The excess is dropped, not caught up later, because last moves to now: a 3 s stall
      // advances the game by 0.25 s once.
      dt = std::clamp(static_cast<float>(now - last), 0.0f, kMaxFrameSeconds);
      last = now;
    }
    PrepareInputFrame(input, engine, dt, script.get());
    if (windowed) {
      // Leaves before engine.Frame, whereas the device and engine checks below let the current
      // frame finish first.
      if (!window->PumpEvents() || window->quitRequested()) break;
      sdl->SetWindowSize(window->width(), window->height());
    }
    engine.Frame(dt);
    if (windowed) window->Swap();
    if (device.quitRequested() || engine.quitting()) break;
  }
  // Taken before beforeQuit and Quit, while the scene is still up. A failed save does not skip
  // them; it only turns the exit code into 1.
  const bool shot = !options.screenshot || active.SaveScreenshot(*options.screenshot);
  if (beforeQuit) beforeQuit();
  engine.Quit();
  return shot ? 0 : 1;
}

}  // namespace vorkan::engine
