#pragma once
// The OpenGL 3.3 core renderer. It draws into an offscreen framebuffer of the window's
// drawable size and copies that to the window, so a screenshot can read the last frame at any
// time (also under Xvfb with software GL). One directional light with a 2x2-filtered shadow
// map over `Light::shadowDistance` in front of the first camera; instanced draws, one per
// batch and pass (see Renderer). Main thread only; needs the window's context current.
#include <memory>

#include "engine/render/renderer.hpp"

namespace vorkan::engine {

class Window;

class GlRenderer : public Renderer {
 public:
  // Compiles the shaders; ok() is false (and the reason logged) when that fails.
  explicit GlRenderer(Window& window, int shadow_map_size = 1024);
  ~GlRenderer() override;
  bool ok() const;

  int width() const override;
  int height() const override;
  bool SaveScreenshot(const std::filesystem::path& file) override;
  std::vector<Rgba8> ReadPixels() override;
  // Waits until the GPU (llvmpipe: the rasteriser threads) has finished every queued command,
  // so that a benchmark times whole frames.
  void Finish();

 protected:
  void Draw(FrameData& frame) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorkan::engine
