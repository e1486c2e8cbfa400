/*
 * Completes a frame without drawing: it records the draw-call count for the gathered data and
 * advances the frame counter.
 */
#include "engine/render/null_renderer.hpp"

#include "engine/core/log.hpp"

namespace vorkan::engine {

bool NullRenderer::SaveScreenshot(const std::filesystem::path& file) {
  log::Warn("headless renderer draws nothing; no screenshot written to {}", file.string());
  return false;
}

void NullRenderer::Draw(FrameData& frame) {
  stats_.drawCalls = CountDrawCalls(frame);
  ++frames_;
}

}  // namespace vorkan::engine
