/*
 * Checks how anchors, pivots, sizes and the canvas scale turn into pixel rectangles at several
 * screen sizes. A table pairs each layout with its expected rectangles, and one test builds a
 * RectTransform per row, then resizes and lays out the same Ui for each screen. Other tests cover
 * the scale factor alone and a child placed inside its parent. Rectangles are read only after
 * SetScreenSize and Layout, in that order.
 */
#include <gtest/gtest.h>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/ui/ui.hpp"

namespace vorkan::engine {
namespace {

// One layout and the rectangles it must give. A PixelRect here is the lower-left corner, then
// width and height, with y counting upwards.
struct Case {
  const char* what;
  RectLayout layout;
  Vector2 localScale;
  PixelRect at800, at1600, at1280;  // pixels at 800x480, 1600x960, 1280x720
};

// The scales for the three screens are 1, 2 and 1.5. For the upper-right corner at 1280x720, the
// pivot lands at 1280 - 15 = 1265 and 720 - 15 = 705; taking off the 300x60 size gives (965, 645).
// Where anchors are apart, sizeDelta is added to the span between them: 800 - 20 = 780. Local
// scale shrinks towards the pivot, so the half-filled bar keeps its left edge at 400 and is 50
// wide.
const Case kCases[] = {
    {"centred 100x50",
     {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}},
     {1, 1},
     {350, 215, 100, 50},
     {700, 430, 200, 100},
     {565, 322.5f, 150, 75}},
    {"lower-left square (minimap)",
     {{0, 0}, {0, 0}, {0, 0}, {10, 20}, {166, 166}},
     {1, 1},
     {10, 20, 166, 166},
     {20, 40, 332, 332},
     {15, 30, 249, 249}},
    {"upper-right corner",
     {{1, 1}, {1, 1}, {1, 1}, {-10, -10}, {200, 40}},
     {1, 1},
     {590, 430, 200, 40},
     {1180, 860, 400, 80},
     {965, 645, 300, 60}},
    {"stretched with a margin",
     {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -20}},
     {1, 1},
     {10, 10, 780, 460},
     {20, 20, 1560, 920},
     {15, 15, 1250, 690}},
    {"bottom bar across the width",
     {{0, 0}, {1, 0}, {0.5f, 0}, {0, 8}, {0, 60}},
     {1, 1},
     {0, 8, 800, 60},
     {0, 16, 1600, 120},
     {0, 12, 1280, 90}},
    {"half-filled bar, pivot left",
     {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0.5f}, {0, 0}, {100, 10}},
     {0.5f, 1},
     {400, 235, 50, 10},
     {800, 470, 100, 20},
     {640, 352.5f, 75, 15}},
};

class RectLayoutTable : public ::testing::Test {
 protected:
  ManualClock clock;
  Engine engine{clock};
  void SetUp() override {
    engine.RegisterScene(0, "ui", [](Scene&) {});
    engine.LoadSceneNow(0);
  }
};

TEST_F(RectLayoutTable, ScaleFactorIsTheSmallerRatio) {
  EXPECT_FLOAT_EQ(CanvasScaleFactor(800, 480), 1);
  EXPECT_FLOAT_EQ(CanvasScaleFactor(1600, 960), 2);
  // 1280 / 800 is 1.6 but 720 / 480 is 1.5, and the smaller wins.
  EXPECT_FLOAT_EQ(CanvasScaleFactor(1280, 720), 1.5f);  // height limits
  EXPECT_FLOAT_EQ(CanvasScaleFactor(800, 1000), 1);     // width limits
  // An empty screen gives 1 rather than a scale of zero.
  EXPECT_FLOAT_EQ(CanvasScaleFactor(0, 0), 1);
}

TEST_F(RectLayoutTable, AnchorsPivotsAndSizesGiveThePixelRects) {
  Ui ui(engine);
  Scene& s = engine.activeScene();
  auto canvas = s.CreateGameObject("Canvas");
  canvas->AddComponent<Canvas>();
  std::vector<Ref<RectTransform>> rts;
  for (const Case& c : kCases) {
    auto o = s.CreateGameObject(c.what, &canvas->transform());
    auto rt = o->AddComponent<RectTransform>();
    rt->anchorMin = c.layout.anchorMin;
    rt->anchorMax = c.layout.anchorMax;
    rt->pivot = c.layout.pivot;
    rt->anchoredPosition = c.layout.anchoredPosition;
    rt->sizeDelta = c.layout.sizeDelta;
    o->transform().SetLocalScale({c.localScale.x, c.localScale.y, 1});
    // Kept in table order, so rts[i] belongs to kCases[i] in the loop below.
    rts.push_back(rt);
  }
  struct Screen {
    int w, h;
    // A pointer to member picks the column of the table that belongs to this screen.
    PixelRect Case::*expected;
  };
  for (const Screen& sc : {Screen{800, 480, &Case::at800}, Screen{1600, 960, &Case::at1600},
                           Screen{1280, 720, &Case::at1280}}) {
    ui.SetScreenSize(sc.w, sc.h);
    ui.Layout();
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const PixelRect want = kCases[i].*sc.expected, got = rts[i]->rect();
      SCOPED_TRACE(std::string(kCases[i].what) + " at " + std::to_string(sc.w) + "x" +
                   std::to_string(sc.h));
      EXPECT_NEAR(got.x, want.x, 1e-3);
      EXPECT_NEAR(got.y, want.y, 1e-3);
      EXPECT_NEAR(got.width, want.width, 1e-3);
      EXPECT_NEAR(got.height, want.height, 1e-3);
    }
  }
}

TEST_F(RectLayoutTable, ChildIsPlacedInsideItsParent) {
  Ui ui(engine);
  Scene& s = engine.activeScene();
  auto canvas = s.CreateGameObject("Canvas");
  canvas->AddComponent<Canvas>();
  auto panel = s.CreateGameObject("Panel", &canvas->transform());
  panel->AddComponent<RectTransform>()->sizeDelta = {200, 100};
  auto close = s.CreateGameObject("Close", &panel->transform());
  auto rt = close->AddComponent<RectTransform>();
  // Anchor and pivot are both the lower-right corner. At 800x480 the panel spans x 300 to 500 and
  // y 190 to 290, so the pivot is at (495, 195) and the 50 px width puts the left edge at 445.
  rt->anchorMin = rt->anchorMax = rt->pivot = {1, 0};
  rt->anchoredPosition = {-5, 5};
  rt->sizeDelta = {50, 20};
  const struct {
    int w, h;
    PixelRect want;
  } cases[] = {{800, 480, {445, 195, 50, 20}},
               {1600, 960, {890, 390, 100, 40}},
               {1280, 720, {707.5f, 292.5f, 75, 30}}};
  for (const auto& c : cases) {
    ui.SetScreenSize(c.w, c.h);
    ui.Layout();
    EXPECT_EQ(rt->rect(), c.want) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace vorkan::engine
