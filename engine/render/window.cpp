/*
 * Opens an SDL window with a current OpenGL context and feeds its events to one handler. Create
 * runs the steps in the order SDL needs and gives back a window only if the context is recent
 * enough. PumpEvents then converts mouse coordinates, forwards events and keeps the pixel and
 * point sizes current. The destructor undoes whatever part of Create succeeded.
 */
#include "engine/render/window.hpp"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "engine/core/log.hpp"
#include "engine/render/lsan_scope.hpp"

namespace vorkan::engine {

std::unique_ptr<Window> Window::Create(const WindowOptions& options, std::string* error) {
  [[maybe_unused]] DriverAllocationScope driver_caches;
  auto fail = [&](const std::string& what) -> std::unique_ptr<Window> {
    if (error) *error = what;
    log::Error("{}", what);
    return nullptr;
  };
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return fail(std::string("cannot start SDL video (is DISPLAY set?): ") + SDL_GetError());
  }
  // SDL reads these attributes when it creates the window and context, so they must be set before
  // both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, options.gles ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      options.gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  std::unique_ptr<Window> w(new Window());
  w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
  if (!w->window_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return fail(std::string("cannot open the window: ") + SDL_GetError());
  }
  // From here on, a failure return destroys `w`, and its destructor releases the window, context
  // and video subsystem.
  w->context_ = SDL_GL_CreateContext(w->window_);
  if (!w->context_) {
    return fail(std::string(options.gles ? "cannot create an OpenGL ES 3.0 context: "
                                         : "cannot create an OpenGL 3.3 core context: ") +
                SDL_GetError());
  }
  SDL_GL_MakeCurrent(w->window_, static_cast<SDL_GLContext>(w->context_));
  // epoxy_gl_version returns ten times the major version plus the minor, so 3.3 reads as 33. It
  // queries the current context, so MakeCurrent comes first.
  if (options.gles ? (epoxy_is_desktop_gl() || epoxy_gl_version() < 30) : epoxy_gl_version() < 33) {
    return fail(std::string(options.gles ? "OpenGL ES 3.0" : "OpenGL 3.3") +
                " is needed; the context offers " + w->glDescription());
  }
  // Missing vsync is logged but doesn't fail the creation.
  if (SDL_GL_SetSwapInterval(options.vsync ? 1 : 0) != 0 && options.vsync) {
    log::Info("vsync is not available: {}", SDL_GetError());
  }
  w->RefreshSize();
  log::Info("window {}x{} pixels, {}", w->width_, w->height_, w->glDescription());
  return w;
}

Window::~Window() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  // Without a window, Create has already balanced its own SDL_InitSubSystem, so quitting again
  // here would release someone else's reference.
  if (window_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::RefreshSize() {
  SDL_GL_GetDrawableSize(window_, &width_, &height_);
  SDL_GetWindowSize(window_, &points_w_, &points_h_);
}

bool Window::PumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    // Mouse positions arrive in window points; hand them on in drawable pixels, the unit of
    // the renderer and the interface (they differ on HiDPI screens).
    if (points_w_ > 0 && points_h_ > 0 && (points_w_ != width_ || points_h_ != height_)) {
      // An 800-point window with 1600 drawable pixels gives a factor of 2, so x = 150 becomes 300.
      // The cast drops fractions.
      const float sx = static_cast<float>(width_) / static_cast<float>(points_w_);
      const float sy = static_cast<float>(height_) / static_cast<float>(points_h_);
      auto scale = [](Sint32& v, float f) { v = static_cast<Sint32>(static_cast<float>(v) * f); };
      if (e.type == SDL_MOUSEMOTION) {
        scale(e.motion.x, sx);
        scale(e.motion.y, sy);
        scale(e.motion.xrel, sx);
        scale(e.motion.yrel, sy);
      } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        scale(e.button.x, sx);
        scale(e.button.y, sy);
      }
    }
    // Runs before quit_ and the sizes are updated, so during a resize event the handler still sees
    // the old width() and height().
    if (handler_) handler_(e);
    // Stays set from then on, but the loop still delivers the rest of the queue.
    if (e.type == SDL_QUIT) quit_ = true;
    if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                      e.window.event == SDL_WINDOWEVENT_RESIZED)) {
      // Done at once so that mouse events later in this same queue are scaled by the new size.
      RefreshSize();
    }
  }
  RefreshSize();
  return !quit_;
}

void Window::Swap() {
  SDL_GL_SwapWindow(window_);
}

void Window::SetTitle(const std::string& title) {
  SDL_SetWindowTitle(window_, title.c_str());
}

std::string Window::glDescription() const {
  auto str = [](GLenum e) {
    // glGetString returns null on error, for instance with no current context, and a std::string
    // can't be built from null.
    const auto* s = reinterpret_cast<const char*>(glGetString(e));
    return std::string(s ? s : "?");
  };
  return str(GL_RENDERER) + ", OpenGL " + str(GL_VERSION);
}

}  // namespace vorkan::engine
