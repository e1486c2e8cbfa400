/*
 * Renders small scenes with the real GL renderer and judges the interface by the pixels read back.
 * Each test starts a GlStage, attaches a Ui to its renderer, builds cameras, objects and canvases,
 * runs frames and only then reads pixels and rectangles. Expected places come from the layout's
 * own rectangles, from projecting world points through the camera, or from fixed pixel numbers.
 * Colours are tested with loose thresholds, so lighting and edge smoothing do not decide the
 * outcome. Together the tests cover screen and world canvases, lines, window resizing and a camera
 * confined to an interface rectangle.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "engine/core/game_object.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/ui/ui.hpp"
#include "tests/engine/render/gl_test_support.hpp"

namespace vorkan::engine {
namespace {

// Even the brightest channel must be low, so a strong red or blue does not count as dark.
bool IsDark(Rgba8 p) {
  return std::max({p.r, p.g, p.b}) < 70;
}

// A red box in front of the camera on a grey plane, a label "Vorkan" and a button, rendered
// by the real GL renderer under a private Xvfb.
TEST(UiScreen, BoxLabelAndButtonShowAndTheButtonClicks) {
  testing::GlStage stage;
  VORKAN_START_GL(stage, 400, 240);
  // Built on the stage's engine and attached to its renderer, so the stage has to be started
  // first.
  Ui ui(*stage.engine);
  ui.Attach(*stage.renderer);
  Scene& s = stage.engine->activeScene();

  auto cam = s.CreateGameObject("Camera");
  cam->transform().SetPosition({0, 3, -6});
  cam->transform().SetEulerAngles({20, 0, 0});
  auto& camera = *cam->AddComponent<Camera>();
  camera.backgroundColor = {0.75f, 0.85f, 0.95f, 1};
  auto sun = s.CreateGameObject("Sun");
  sun->transform().SetEulerAngles({50, 30, 0});
  sun->AddComponent<Light>();
  auto plane = s.CreateGameObject("Ground");
  plane->transform().SetLocalScale({40, 1, 40});
  auto pr = plane->AddComponent<MeshRenderer>();
  pr->mesh = "plane";
  pr->color = {0.6f, 0.6f, 0.6f, 1};
  auto box = s.CreateGameObject("Box");
  box->transform().SetPosition({0, 0.5f, 0});
  box->AddComponent<MeshRenderer>()->color = Color::red();

  auto canvas = s.CreateGameObject("Canvas");
  canvas->AddComponent<Canvas>();
  auto label = s.CreateGameObject("Label", &canvas->transform());
  auto lrt = label->AddComponent<RectTransform>();
  lrt->anchorMin = lrt->anchorMax = {0.5f, 1};
  lrt->pivot = {0.5f, 1};
  // The canvas scale is 0.5 at 400x240, so the label is 120x30 px with its top edge 5 px below the
  // screen's top: x 140 to 260, y 205 to 235.
  lrt->anchoredPosition = {0, -10};
  lrt->sizeDelta = {240, 60};
  auto text = label->AddComponent<Text>();
  text->text = "Vorkan";
  text->fontSize = 40;
  text->alignment = TextAnchor::MiddleCenter;
  auto btn = s.CreateGameObject("Button", &canvas->transform());
  auto brt = btn->AddComponent<RectTransform>();
  brt->anchorMin = brt->anchorMax = brt->pivot = {1, 0};
  // Halved as well, this gives an 80x25 px button at x 310 to 390, y 10 to 35, well away from the
  // label.
  brt->anchoredPosition = {-20, 20};
  brt->sizeDelta = {160, 50};
  btn->AddComponent<Image>()->color = {0.3f, 0.55f, 0.95f, 1};
  int clicks = 0;
  btn->AddComponent<Button>()->AddListener([&] { ++clicks; });

  stage.Frames(2);
  const int w = stage.renderer->width(), h = stage.renderer->height();
  ASSERT_EQ(w, 400);
  const auto px = stage.renderer->ReadPixels();
  ASSERT_EQ(px.size(), static_cast<size_t>(w * h));
  EXPECT_TRUE(stage.renderer->SaveScreenshot(::testing::TempDir() + "ui_screen.png"));

  // Projecting the box's centre finds its pixel without fixing screen coordinates by hand.
  const Vector3 c = camera.WorldToScreenPoint({0, 0.5f, 0}, w, h);
  const Rgba8 red = stage.Pixel(px, static_cast<int>(c.x), static_cast<int>(c.y));
  EXPECT_TRUE(red.r > 120 && red.g < 60 && red.b < 60)
      << int(red.r) << "," << int(red.g) << "," << int(red.b);
  // A ground point nearer the camera than the box, so the box does not hide it.
  const Vector3 below = camera.WorldToScreenPoint({0, 0, -2.5f}, w, h);
  const Rgba8 grey = stage.Pixel(px, static_cast<int>(below.x), static_cast<int>(below.y));
  // Light may change the brightness but not the balance of the channels. The background's channels
  // lie 0.1 apart, about 25 steps of 255, so sky in this place would fail the limit of 16.
  EXPECT_TRUE(grey.r > 60 && std::abs(grey.r - grey.g) < 16 && std::abs(grey.g - grey.b) < 16);

  // Dark text pixels inside the label's rect, none anywhere else on the screen.
  const PixelRect r = lrt->rect();
  int inside = 0, outside = 0;
  // Each pixel is tested at its centre, hence the added 0.5. The conditional picks one of the two
  // counters itself, and the increment applies to that one.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!IsDark(stage.Pixel(px, x, y))) continue;
      (r.Contains({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f}) ? inside
                                                                                : outside)++;
    }
  }
  EXPECT_GT(inside, 60);  // "Vorkan" at 20 px leaves about 150
  EXPECT_EQ(outside, 0);

  // A scripted click on the button calls its handler; one beside it does not.
  const PixelRect b = brt->rect();
  const Vector2 centre{b.x + b.width / 2, b.y + b.height / 2};
  ui.HandlePointer(centre, true);
  ui.HandlePointer(centre, false);
  EXPECT_EQ(clicks, 1);
  // 10 px left of the button's edge, at x 300 and the same height, so only the horizontal position
  // differs from the click that counts.
  const Vector2 beside{b.x - 10, centre.y};
  ui.HandlePointer(beside, true);
  ui.HandlePointer(beside, false);
  EXPECT_EQ(clicks, 1);
}

// Accepts the bar's fill, about (26, 217, 51), and rejects its dark back, where green is as low as
// red.
bool IsGreen(Rgba8 p) {
  return p.g > 150 && p.r < 90 && p.b < 90;
}
bool IsYellow(Rgba8 p) {
  return p.r > 200 && p.g > 200 && p.b < 80;
}

// A world-space life bar that follows a box, half filled, and selection-rectangle lines drawn
// in screen pixels.
TEST(UiScreen, WorldBarFollowsItsObjectAndScreenLinesLandOnTheirPixels) {
  testing::GlStage stage;
  VORKAN_START_GL(stage, 320, 192);
  Ui ui(*stage.engine);
  ui.Attach(*stage.renderer);
  Scene& s = stage.engine->activeScene();
  auto cam = s.CreateGameObject("Camera");
  cam->transform().SetPosition({0, 3, -8});
  cam->transform().SetEulerAngles({20, 0, 0});
  auto& camera = *cam->AddComponent<Camera>();
  camera.backgroundColor = {0.2f, 0.2f, 0.3f, 1};
  auto box = s.CreateGameObject("Unit");
  box->transform().SetPosition({-1, 0.5f, 0});
  box->AddComponent<MeshRenderer>()->color = {0.5f, 0.5f, 0.5f, 1};

  auto canvas3d = s.CreateGameObject("Canvas3D");
  canvas3d->AddComponent<Canvas>()->renderMode = Canvas::Mode::World;
  auto bar = s.CreateGameObject("LifeBar", &canvas3d->transform());
  // The same pitch as the camera, so the bar faces it squarely.
  bar->transform().SetEulerAngles({20, 0, 0});
  bar->AddComponent<RectTransform>()->sizeDelta = {40, 6};  // 2 m x 0.3 m at 0.05 m per unit
  bar->AddComponent<Image>()->color = {0.1f, 0.1f, 0.1f, 1};
  auto follow = bar->AddComponent<WorldFollower>();
  follow->target = box;
  // The box is at {-1, 0.5, 0}, so the bar must end up at {-1, 2, 0}, which is checked after the
  // frame.
  follow->offset = {0, 1.5f, 0};
  auto fill = s.CreateGameObject("imgLife", &bar->transform());
  auto frt = fill->AddComponent<RectTransform>();
  frt->anchorMin = {0, 0};
  frt->anchorMax = {1, 1};
  // The pivot on the left edge makes the x scale shrink the fill from the right. With 0.5 it
  // covers the left 20 of the bar's 40 units.
  frt->pivot = {0, 0.5f};
  frt->sizeDelta = {0, 0};
  fill->AddComponent<Image>()->color = {0.1f, 0.85f, 0.2f, 1};
  fill->transform().SetLocalScale({0.5f, 1, 1});  // half of the life left

  // Lines are given in real screen pixels and are not multiplied by the canvas scale, which is 0.4
  // here. They are drawn by the next frame, so they must be requested before it.
  ui.DrawLine({20, 20}, {120, 20}, Color::yellow());
  ui.DrawLine({20, 19}, {120, 19}, Color::yellow());
  stage.Frames(1);  // the follower moves in LateUpdate, before the render stage
  const int w = stage.renderer->width(), h = stage.renderer->height();
  const auto px = stage.renderer->ReadPixels();
  EXPECT_TRUE(stage.renderer->SaveScreenshot(::testing::TempDir() + "ui_world_bar.png"));
  EXPECT_EQ(bar->transform().position(), (Vector3{-1, 2, 0}));
  // Reads the pixel at a point given in the bar's own space, in metres. The bar runs from -1 to 1
  // there, so -0.5 and 0.5 are the middles of its two halves.
  auto at = [&](Vector3 local) {
    const Vector3 p = camera.WorldToScreenPoint(bar->transform().TransformPoint(local), w, h);
    return stage.Pixel(px, static_cast<int>(p.x), static_cast<int>(p.y));
  };
  EXPECT_TRUE(IsGreen(at({-0.5f, 0, 0})));  // left half: filled
  EXPECT_FALSE(IsGreen(at({0.5f, 0, 0})));  // right half: the dark back
  EXPECT_TRUE(IsYellow(stage.Pixel(px, 70, 20)));
  EXPECT_TRUE(IsYellow(stage.Pixel(px, 70, 19)));
  // Rows 21 and 18 stay clear, so each line is one pixel thick.
  EXPECT_FALSE(IsYellow(stage.Pixel(px, 70, 21)));
  EXPECT_FALSE(IsYellow(stage.Pixel(px, 70, 18)));
  EXPECT_TRUE(IsYellow(stage.Pixel(px, 20, 20)));  // both end pixels are drawn
  EXPECT_TRUE(IsYellow(stage.Pixel(px, 120, 20)));
  EXPECT_FALSE(IsYellow(stage.Pixel(px, 122, 20)));
  // Lines last one frame.
  stage.Frames(1);
  // Nothing requested the lines again, so this frame must not show them; a caller that wants a
  // lasting line draws it every frame.
  EXPECT_FALSE(IsYellow(stage.Pixel(stage.renderer->ReadPixels(), 70, 20)));
}

// Resizing the window resizes the frame and rescales the interface by the smaller ratio.
TEST(UiScreen, ResizedWindowRescalesFrameAndInterface) {
  testing::GlStage stage;
  VORKAN_START_GL(stage, 400, 240);
  Ui ui(*stage.engine);
  ui.Attach(*stage.renderer);
  Scene& s = stage.engine->activeScene();
  s.CreateGameObject("Camera")->AddComponent<Camera>();
  auto canvas = s.CreateGameObject("Canvas");
  canvas->AddComponent<Canvas>();
  auto panel = s.CreateGameObject("Panel", &canvas->transform());
  auto rt = panel->AddComponent<RectTransform>();
  rt->sizeDelta = {200, 100};
  panel->AddComponent<Image>()->color = Color::red();
  stage.Frames(1);
  // Scale 0.5 makes the panel 100x50 around the centre (200, 120), which puts its corner at (150,
  // 95).
  EXPECT_EQ(rt->rect(), (PixelRect{150, 95, 100, 50}));
  SDL_SetWindowSize(stage.window->sdlWindow(), 800, 300);
  // The window system may apply the new size some frames later, so frames run until the window
  // reports it, 20 at most. The assertions after the loop stop the test if it never does.
  for (int i = 0; i < 20 && stage.window->width() != 800; ++i) stage.Frames(1);
  ASSERT_EQ(stage.window->width(), 800);
  ASSERT_EQ(stage.window->height(), 300);
  // One more frame, so that layout and drawing both use the new size.
  stage.Frames(1);
  // Scale min(800 / 800, 300 / 480) = 0.625.
  EXPECT_EQ(rt->rect(), (PixelRect{337.5f, 118.75f, 125, 62.5f}));
  const auto px = stage.renderer->ReadPixels();
  ASSERT_EQ(px.size(), 800u * 300u);
  // The panel is still centred, so the middle of the 800x300 frame must be red.
  EXPECT_GT(stage.Pixel(px, 400, 150).r, 200);
}

// A second, top-down orthographic camera drawn inside the minimap square of the interface.
TEST(UiScreen, CameraRectPutsAMinimapCameraInsideItsSquare) {
  testing::GlStage stage;
  VORKAN_START_GL(stage, 320, 192);
  Ui ui(*stage.engine);
  ui.Attach(*stage.renderer);
  Scene& s = stage.engine->activeScene();
  auto main = s.CreateGameObject("Main");
  main->AddComponent<Camera>()->backgroundColor = {0.2f, 0.2f, 0.2f, 1};
  auto top = s.CreateGameObject("MinimapCamera");
  top->transform().SetPosition({0, 100, 0});
  // Pitched by 90 degrees, the camera looks straight down from a height of 100.
  top->transform().SetEulerAngles({90, 0, 0});
  auto cam = top->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 50;
  cam->depth = 1;
  // No object is in this camera's view, so its background alone must fill the square and marks
  // exactly where it draws.
  cam->backgroundColor = {1, 0, 1, 1};
  // The target is given by name, and the object called "minimap" is created only further down, so
  // it has to exist by the time the frame runs.
  top->AddComponent<CameraRect>()->target = "minimap";
  auto canvas = s.CreateGameObject("Canvas");
  canvas->AddComponent<Canvas>();
  auto mm = s.CreateGameObject("minimap", &canvas->transform());
  auto rt = mm->AddComponent<RectTransform>();
  rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
  rt->sizeDelta = {166, 166};  // 66 px at 320 x 192 (scale 0.4)
  stage.Frames(1);
  const auto px = stage.renderer->ReadPixels();
  auto magenta = [](Rgba8 p) { return p.r > 200 && p.b > 200 && p.g < 40; };
  EXPECT_TRUE(magenta(stage.Pixel(px, 30, 30)));
  // 166 * 0.4 is 66.4, so pixel 65 is the last one tested inside and 68 is just outside, first
  // across and then up.
  EXPECT_TRUE(magenta(stage.Pixel(px, 65, 65)));
  EXPECT_FALSE(magenta(stage.Pixel(px, 68, 30)));
  EXPECT_FALSE(magenta(stage.Pixel(px, 30, 68)));
  EXPECT_FALSE(magenta(stage.Pixel(px, 200, 100)));
}

}  // namespace
}  // namespace vorkan::engine
