/*
 * Builds the window, sound, renderer, interface and input as local objects, attaches them to the
 * caller's engine and runs frames until a limit, a quit or the step callback ends the loop. The
 * engine only borrows these objects, which end with this call. They are destroyed in reverse order
 * of declaration, so the interface goes before the renderer and the renderer before its window.
 */
#include "game/ui/watch_loop.hpp"

#include <SDL.h>

#include "engine/audio/audio_system.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/input/input.hpp"
#include "engine/input/scripted_input.hpp"
#include "engine/input/sdl_input.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/texture.hpp"
#include "engine/render/window.hpp"
#include "engine/ui/ui.hpp"

namespace vorkan {

int RunWatchLoop(engine::Engine& eng, const WatchOptions& options,
                 const std::function<bool(float dt)>& step) {
  engine::Input input;
  eng.SetService<engine::Input>(&input);
  engine::WindowOptions wo;
  wo.title = "Vorkan RTS - battle";
  wo.width = options.width;
  wo.height = options.height;
  std::string error;
  auto window = engine::Window::Create(wo, &error);
  if (!window) {
    engine::log::Error("cannot open the battle window: {}", error);
    // The input object is a local, so the engine must drop its pointer before this return.
    eng.SetService<engine::Input>(nullptr);
    return 1;
  }
  auto audio = engine::CreateAudioSystem(false);
  audio->SetContentRoot(options.contentDir);
  audio->SetMasterVolume(engine::AudioChannel::Sound, options.soundVolume);
  audio->SetMasterVolume(engine::AudioChannel::Music, options.musicVolume);
  audio->Attach(eng);
  engine::GlRenderer renderer(*window);
  renderer.textures().SetContentRoot(options.contentDir);
  if (!renderer.ok()) {
    engine::log::Error("the OpenGL renderer could not start; see the lines above");
    eng.SetService<engine::Input>(nullptr);
    return 1;
  }
  renderer.Attach(eng);
  engine::Ui ui(eng);
  ui.Attach(renderer);
  engine::SdlInput sdl(input, window->width(), window->height());
  window->SetEventHandler([&](const SDL_Event& e) {
    // A script shuts out the real pointer and keys here, but the interface still receives the
    // window's events.
    if (!options.script) sdl.HandleSdlEvent(e);
    ui.HandleSdlEvent(e);
  });
  if (options.beforeFirstFrame) options.beforeFirstFrame();

  int code = 0;
  const float dt = 1.0f / 60.0f;  // the stepped battle runs fixed frames; pacing is the step's
  // A negative limit runs without end, 0 runs no frame, and 120 steps two seconds of battle.
  for (int frame = 0; options.frames < 0 || frame < options.frames; ++frame) {
    engine::PrepareInputFrame(input, eng, dt, options.script);
    if (!window->PumpEvents() || window->quitRequested()) break;
    // Read after the events are pumped, since a resize may have just arrived.
    sdl.SetWindowSize(window->width(), window->height());
    // Escape leaves the watch, as a desktop player expects.
    if (!options.script && input.GetKeyDown("escape")) break;
    // A false result leaves before the swap, so that last frame is not presented.
    if (!step(dt)) break;
    window->Swap();
  }
  // Taken while the window and renderer still exist, whichever way the loop ended; a failed save
  // changes only the exit code.
  if (options.screenshot && !renderer.SaveScreenshot(*options.screenshot)) code = 1;
  // The scene outlives this loop: its components must not reach the services made here.
  eng.SetService<engine::Input>(nullptr);
  eng.SetService<engine::AudioSystem>(nullptr);
  eng.SetService<engine::Renderer>(nullptr);
  return code;
}

}  // namespace vorkan
