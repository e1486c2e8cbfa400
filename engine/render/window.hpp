#pragma once
// The game window: SDL2 with an OpenGL 3.3 core context (functions through libepoxy).
// Resizable and HiDPI-aware: width()/height() are drawable pixels, which the renderer and the
// UI use; logical window points only matter to SDL. Main thread only.
#include <functional>
#include <memory>
#include <string>

union SDL_Event;
struct SDL_Window;

namespace vorkan::engine {

struct WindowOptions {
  std::string title = "Vorkan RTS";
  int width = 800;  // logical size at creation
  int height = 480;
  bool vsync = true;
  bool resizable = true;
  bool hidden = false;  // tests under Xvfb may keep it unmapped; rendering is offscreen anyway
  bool gles = false;    // an OpenGL ES 3.0 context instead (checks that the shaders port)
};

class Window {
 public:
  // Opens the window and its GL context; nullptr with `error` filled when that fails (no
  // display, no GL 3.3), so the caller can say why and fall back or stop.
  static std::unique_ptr<Window> Create(const WindowOptions& options, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // Size in SDL's window points (window events use them); on a HiDPI screen
  // pixels = points x (width() / pointsWidth()).
  int pointsWidth() const { return points_w_; }
  int pointsHeight() const { return points_h_; }
  // Every SDL event goes to this handler first (the SDL input backend, the UI's text input).
  // Mouse motion and button positions are already converted to drawable pixels (origin still
  // top-left, as SDL gives it), so input and interface agree on HiDPI screens.
  void SetEventHandler(std::function<void(const SDL_Event&)> handler) {
    handler_ = std::move(handler);
  }
  // Drains the SDL queue; false once the user asked to close the window.
  bool PumpEvents();
  bool quitRequested() const { return quit_; }
  void Swap();
  void SetTitle(const std::string& title);
  // GL renderer, version and vendor strings of the context ("llvmpipe" under Xvfb).
  std::string glDescription() const;
  SDL_Window* sdlWindow() const { return window_; }

 private:
  Window() = default;
  void RefreshSize();

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  int width_ = 0, height_ = 0;
  int points_w_ = 0, points_h_ = 0;
  bool quit_ = false;
  std::function<void(const SDL_Event&)> handler_;
};

}  // namespace vorkan::engine
