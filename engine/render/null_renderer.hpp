#pragma once
// The renderer of --headless runs and tests without a display: it gathers and counts exactly
// like the OpenGL renderer but draws nothing. SaveScreenshot writes no file: it logs one line
// saying so and returns false, so a caller never mistakes a blank for a picture.
#include "engine/render/renderer.hpp"

namespace vorkan::engine {

class NullRenderer : public Renderer {
 public:
  NullRenderer(int width = 800, int height = 480) : width_(width), height_(height) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  bool SaveScreenshot(const std::filesystem::path& file) override;
  int framesDrawn() const { return frames_; }

 protected:
  void Draw(FrameData& frame) override;

 private:
  int width_, height_;
  int frames_ = 0;
};

}  // namespace vorkan::engine
