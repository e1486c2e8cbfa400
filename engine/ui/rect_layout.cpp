/*
 * Computes the canvas scale and places one rectangle inside its parent, without any state of its
 * own.
 */
#include "engine/ui/rect_layout.hpp"

#include <algorithm>

namespace vorkan::engine {

float CanvasScaleFactor(float width, float height, Vector2 reference) {
  if (width <= 0 || height <= 0 || reference.x <= 0 || reference.y <= 0) return 1;
  return std::min(width / reference.x, height / reference.y);
}

// On a 1600 x 960 parent at scale 2, anchors and pivot (1, 1), sizeDelta (100, 40) and
// anchoredPosition (-10, -10) give a 200 x 80 rectangle with its pivot at (1580, 940), so its
// corner is (1380, 860).
PixelRect LayoutRect(const PixelRect& parent, const RectLayout& l, float scale,
                     Vector2 local_scale) {
  const float ax0 = parent.x + parent.width * l.anchorMin.x;
  const float ax1 = parent.x + parent.width * l.anchorMax.x;
  const float ay0 = parent.y + parent.height * l.anchorMin.y;
  const float ay1 = parent.y + parent.height * l.anchorMax.y;
  const float w = ((ax1 - ax0) + l.sizeDelta.x * scale) * local_scale.x;
  const float h = ((ay1 - ay0) + l.sizeDelta.y * scale) * local_scale.y;
  const float px = ax0 + (ax1 - ax0) * l.pivot.x + l.anchoredPosition.x * scale;
  const float py = ay0 + (ay1 - ay0) * l.pivot.y + l.anchoredPosition.y * scale;
  return {px - w * l.pivot.x, py - h * l.pivot.y, w, h};
}

}  // namespace vorkan::engine
