#pragma once
// Anchored rectangles: the pure layout rule behind RectTransform, kept apart from the scene so
// that it can be tested as a table.
//
// Canvas scaling (screen-space canvases): the reference layout is 800 x 480 units; the scale
// factor is the smaller of width / 800 and height / 480, so the whole reference layout always
// fits and keeps its proportions. The canvas root rectangle is the full screen, which in
// reference units is (width / s) x (height / s): the spare length on the wider axis goes to
// the anchors (an element anchored right stays at the right edge).
//
// A child's rectangle, from its parent's rectangle P (all in pixels here):
//   anchor box  = P.x + P.w * anchorMin.x  ..  P.x + P.w * anchorMax.x   (same in y)
//   size        = anchor box size + sizeDelta * s
//   pivot point = anchor box min + anchor box size * pivot + anchoredPosition * s
//   rect        = pivot point - size * pivot, then scaled by localScale about the pivot point.
// Pixels count from the lower-left corner of the window, as the pointer reports them.
#include "engine/core/math.hpp"
#include "engine/render/renderer.hpp"

namespace vorkan::engine {

inline constexpr Vector2 kReferenceResolution{800, 480};

struct RectLayout {
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition{0, 0};  // reference units
  Vector2 sizeDelta{100, 100};     // reference units
};

// The smaller of width / reference.x and height / reference.y (1 for an empty screen).
float CanvasScaleFactor(float width, float height, Vector2 reference = kReferenceResolution);

// `scale` is the canvas scale factor (reference units to pixels); `local_scale` the element's
// own scale about its pivot (x, y).
PixelRect LayoutRect(const PixelRect& parent, const RectLayout& layout, float scale,
                     Vector2 local_scale = {1, 1});

}  // namespace vorkan::engine
