#pragma once
// Shared set-up of the tests that render for real: a private Xvfb, a small hidden window with
// an OpenGL 3.3 core context (llvmpipe under Xvfb) and a GlRenderer attached to an engine.
// Any failure fails the test with the reason; nothing here skips.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/window.hpp"
#include "engine/render/xvfb_server.hpp"

namespace vorkan::engine::testing {

struct GlStage {
  log::Capture log;  // every GL error the renderer reports fails the test
  std::unique_ptr<XvfbServer> xvfb;
  std::unique_ptr<Window> window;
  std::unique_ptr<GlRenderer> renderer;
  ManualClock clock;
  std::unique_ptr<Engine> engine;

  ~GlStage() {
    if (log.Contains("OpenGL error")) ADD_FAILURE() << "the renderer reported an OpenGL error";
    engine.reset();
    renderer.reset();
    window.reset();
  }

  // Returns an error text, empty when everything is up.
  std::string Start(int width = 320, int height = 192) {
    xvfb = std::make_unique<XvfbServer>();
    if (!xvfb->ok()) return "cannot start Xvfb: " + xvfb->error();
    WindowOptions o;
    o.width = width;
    o.height = height;
    o.vsync = false;
    std::string error;
    window = Window::Create(o, &error);
    if (!window) return "cannot create the GL window under Xvfb: " + error;
    renderer = std::make_unique<GlRenderer>(*window);
    if (!renderer->ok()) return "the GL renderer did not initialise (see log)";
    engine = std::make_unique<Engine>(clock);
    engine->RegisterScene(0, "test", [](Scene&) {});
    engine->LoadSceneNow(0);
    renderer->Attach(*engine);
    return {};
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      window->PumpEvents();
      engine->Frame(1.0f / 60);
      window->Swap();
    }
  }

  Rgba8 Pixel(const std::vector<Rgba8>& px, int x, int y) const {
    return px.at(static_cast<size_t>(y) * static_cast<size_t>(renderer->width()) +
                 static_cast<size_t>(x));
  }
};

#define VORKAN_START_GL(stage, ...)                      \
  do {                                                   \
    const std::string _err = (stage).Start(__VA_ARGS__); \
    ASSERT_TRUE(_err.empty()) << _err;                   \
  } while (0)

}  // namespace vorkan::engine::testing
