/*
 * Draws small scenes in a real OpenGL context and judges them by single pixels. The three
 * rendering tests share the camera, sun and grey ground from BuildStage; each adds its own
 * objects, runs frames, reads the image back and looks at the spot where the camera projects a
 * known world point. Drawing and WorldToScreenPoint are therefore checked against each other. The
 * last two tests cover the window's event pump and shader compilation in an OpenGL ES context.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>

#include "engine/core/game_object.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/shaders.hpp"
#include "engine/render/texture.hpp"
#include "tests/engine/render/gl_test_support.hpp"

namespace vorkan::engine {
namespace {

using testing::GlStage;

// Lighting changes the brightness, so this tests how the channels relate, with wide margins,
// rather than an exact colour.
bool IsRed(Rgba8 p) {
  return p.r > 120 && p.g < 60 && p.b < 60;
}
// Neighbouring channels may differ by at most 15: (100, 110, 95) passes with differences of 10 and
// 15. The lower bound on red rejects black, whose channels are equal too.
bool IsGrey(Rgba8 p) {
  return p.r > 40 && std::abs(p.r - p.g) < 16 && std::abs(p.g - p.b) < 16;
}

// Camera 6 units behind the origin, pitched 20 degrees down, over a grey plane.
Camera& BuildStage(Scene& s) {
  auto cam = s.CreateGameObject("Camera");
  cam->tag = "MainCamera";
  // Looking 20 degrees down, the view axis drops about 6 * tan(20°) = 2.2 units over the 6 units
  // to the origin, reaching a height of about 0.8 there. Objects near the origin thus land near
  // the middle of the image.
  cam->transform().SetPosition({0, 3, -6});
  cam->transform().SetEulerAngles({20, 0, 0});
  auto& camera = *cam->AddComponent<Camera>();
  auto sun = s.CreateGameObject("Sun");
  sun->transform().SetEulerAngles({50, 30, 0});
  sun->AddComponent<Light>();
  auto plane = s.CreateGameObject("Ground");
  plane->transform().SetLocalScale({40, 1, 40});
  plane->AddComponent<MeshRenderer>()->mesh = "plane";
  plane->GetComponent<MeshRenderer>()->color = {0.6f, 0.6f, 0.6f, 1};
  return camera;
}

TEST(GlRenderer, RedBoxOnGreyPlane) {
  GlStage stage;
  VORKAN_START_GL(stage);
  Scene& s = stage.engine->activeScene();
  Camera& camera = BuildStage(s);
  auto box = s.CreateGameObject("Box");
  box->transform().SetPosition({0, 0.5f, 0});
  // No mesh is named here, so the box relies on the component's default one.
  box->AddComponent<MeshRenderer>()->color = Color::red();
  stage.Frames(2);
  const auto px = stage.renderer->ReadPixels();
  ASSERT_FALSE(px.empty());
  const int w = stage.renderer->width(), h = stage.renderer->height();
  // Projecting the box's centre gives a pixel well inside its outline, whichever face is visible
  // there.
  const Vector3 centre = camera.WorldToScreenPoint({0, 0.5f, 0}, w, h);
  const Rgba8 c = stage.Pixel(px, static_cast<int>(centre.x), static_cast<int>(centre.y));
  EXPECT_TRUE(IsRed(c)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  // A ground point 2.5 units nearer the camera than the box's centre, where the plane is in plain
  // view.
  const Vector3 below = camera.WorldToScreenPoint({0, 0, -2.5f}, w, h);
  const Rgba8 g = stage.Pixel(px, static_cast<int>(below.x), static_cast<int>(below.y));
  EXPECT_TRUE(IsGrey(g)) << int(g.r) << "," << int(g.g) << "," << int(g.b);
  // The box throws its shadow away from the sun (towards +x, +z): the ground there is darker
  // than the same ground to the left of the box.
  auto ground_at = [&](Vector3 p) {
    const Vector3 q = camera.WorldToScreenPoint(p, w, h);
    return stage.Pixel(px, static_cast<int>(q.x), static_cast<int>(q.y));
  };
  const Rgba8 shade = ground_at({0.8f, 0, 0.6f}), lit = ground_at({-2, 0, 0.6f});
  // The factor demands a clear difference, not just rounding noise: a shaded 80 passes against a
  // lit 100, since 92 < 100, but not against 90.
  EXPECT_LT(shade.r * 1.15, lit.r) << int(shade.r) << " vs " << int(lit.r);
  // The whole scene (plane + box) costs a handful of draws, shadow pass included.
  EXPECT_LE(stage.renderer->stats().drawCalls, 4);
  // One instance each for the plane and the box.
  EXPECT_EQ(stage.renderer->stats().instances, 2);
  // The screenshot path writes the same frame as a PNG.
  const std::string shot = ::testing::TempDir() + "render_red_box.png";
  EXPECT_TRUE(stage.renderer->SaveScreenshot(shot));
  int iw = 0, ih = 0;
  auto loaded = Texture::Load(shot);
  ASSERT_TRUE(loaded);
  iw = loaded->width();
  ih = loaded->height();
  EXPECT_EQ(iw, w);
  EXPECT_EQ(ih, h);
  EXPECT_TRUE(IsRed(loaded->GetPixel(static_cast<int>(centre.x), static_cast<int>(centre.y))));
}

TEST(GlRenderer, TexturePixelSetAndAppliedShowsInNextFrame) {
  GlStage stage;
  VORKAN_START_GL(stage);
  Scene& s = stage.engine->activeScene();
  Camera& camera = BuildStage(s);
  // A 4x4 black texture on an unlit quad facing the camera.
  auto tex = std::make_shared<Texture>(4, 4, Rgba8{0, 0, 0, 255});
  // Point filtering keeps the black neighbours from blending into the one green texel, which would
  // dim it.
  tex->filter = Texture::Filter::Point;
  auto quad = s.CreateGameObject("Screen");
  quad->transform().SetPosition({0, 1.5f, 0});
  // The same pitch as the camera's, so the quad lies parallel to the image plane.
  quad->transform().SetEulerAngles({20, 0, 0});
  quad->transform().SetLocalScale({3, 3, 1});
  auto mr = quad->AddComponent<MeshRenderer>();
  mr->mesh = "quad";
  // Without lighting the texture's colours reach the screen unshaded, which the tight limits below
  // depend on.
  mr->unlit = true;
  mr->SetTexture(tex);
  stage.Frames(1);
  const int w = stage.renderer->width(), h = stage.renderer->height();
  // Texel (3, 3) is the upper-right quarter-by-quarter of the quad.
  const Vector3 at =
      camera.WorldToScreenPoint(quad->transform().TransformPoint({0.375f, 0.375f, 0}), w, h);
  auto px = stage.renderer->ReadPixels();
  // The dark reading beforehand shows that the green found later comes from the texture change.
  const Rgba8 before = stage.Pixel(px, static_cast<int>(at.x), static_cast<int>(at.y));
  EXPECT_LT(before.g, 30);
  // Texel 3 has its centre at (3 + 0.5) / 4 - 0.5 = 0.375 in the quad's local space, the point
  // projected above. Texel 0 gives -0.375, the point used for the untouched corner.
  tex->SetPixel(3, 3, Rgba8{0, 255, 0, 255});
  tex->Apply();
  // One changed texel must give a region one texel wide, not the full width of 4.
  EXPECT_EQ(tex->appliedRegion().width, 1);
  stage.Frames(1);
  // px holds the pixels of the earlier frame, so they must be read again after the new one.
  px = stage.renderer->ReadPixels();
  const Rgba8 after = stage.Pixel(px, static_cast<int>(at.x), static_cast<int>(at.y));
  EXPECT_GT(after.g, 200) << int(after.r) << "," << int(after.g) << "," << int(after.b);
  // A texel that was not touched stays black.
  const Vector3 other =
      camera.WorldToScreenPoint(quad->transform().TransformPoint({-0.375f, -0.375f, 0}), w, h);
  EXPECT_LT(stage.Pixel(px, static_cast<int>(other.x), static_cast<int>(other.y)).g, 30);
}

TEST(GlRenderer, WorldLinesAndBillboardsDrawForOneFrame) {
  GlStage stage;
  VORKAN_START_GL(stage);
  Scene& s = stage.engine->activeScene();
  Camera& camera = BuildStage(s);
  Renderer& r = *stage.renderer;
  // These two direct calls come before the frame that shows them and are not repeated for the
  // second frame.
  r.DrawBillboard({0, 1, 0}, 1.0f, {1, 0.6f, 0, 1});
  r.DrawLine({-3, 0.05f, -2}, {3, 0.05f, -2}, {0, 0, 1, 1});
  auto marker = s.CreateGameObject("Marker");  // the component form stays from frame to frame
  marker->transform().SetPosition({2, 1, 0});
  auto bb = marker->AddComponent<BillboardRenderer>();
  bb->color = {0, 0.9f, 0, 1};
  bb->size = 0.8f;
  stage.Frames(1);
  const int w = r.width(), h = r.height();
  auto px = r.ReadPixels();
  const Vector3 c = camera.WorldToScreenPoint({0, 1, 0}, w, h);
  const Rgba8 orange = stage.Pixel(px, static_cast<int>(c.x), static_cast<int>(c.y));
  // The green share of 0.6 is about 153 of 255, midway in the accepted range of 110 to 190.
  EXPECT_TRUE(orange.r > 200 && orange.g > 110 && orange.g < 190 && orange.b < 40)
      << int(orange.r) << "," << int(orange.g) << "," << int(orange.b);
  const Vector3 l = camera.WorldToScreenPoint({0, 0.05f, -2}, w, h);
  bool blue = false;  // a one-pixel line: look one pixel either side of the projection
  for (int dy = -1; dy <= 1; ++dy) {
    const Rgba8 p = stage.Pixel(px, static_cast<int>(l.x), static_cast<int>(l.y) + dy);
    blue = blue || (p.b > 200 && p.r < 60);
  }
  EXPECT_TRUE(blue);
  stage.Frames(1);
  px = r.ReadPixels();
  const Rgba8 after = stage.Pixel(px, static_cast<int>(c.x), static_cast<int>(c.y));
  // Whatever lies behind may have any other colour; only the mix of strong red and almost no blue
  // would mean that the billboard is still there.
  EXPECT_FALSE(after.r > 200 && after.b < 40);  // gone the next frame
  const Vector3 m = camera.WorldToScreenPoint({2, 1, 0}, w, h);
  const Rgba8 green = stage.Pixel(px, static_cast<int>(m.x), static_cast<int>(m.y));
  // The marker was set up once and has now lasted into a second frame. Its green of 0.9 is about
  // 230, above the limit of 200.
  EXPECT_TRUE(green.g > 200 && green.r < 40)
      << int(green.r) << "," << int(green.g) << "," << int(green.b);
}

TEST(WindowTest, PumpHandsEveryEventToTheHandlerAndNotesQuit) {
  GlStage stage;
  VORKAN_START_GL(stage);
  std::vector<Uint32> seen;
  stage.window->SetEventHandler([&](const SDL_Event& e) { seen.push_back(e.type); });
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 10;
  e.button.y = 20;
  SDL_PushEvent(&e);
  EXPECT_TRUE(stage.window->PumpEvents());
  // The window system may deliver events of its own in the same pump, so the click is looked for
  // anywhere in the list.
  EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<Uint32>(SDL_MOUSEBUTTONDOWN)),
            seen.end());
  EXPECT_EQ(stage.window->width(), 320);
  EXPECT_EQ(stage.window->pointsWidth(), 320);  // no HiDPI scaling under Xvfb
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  // The return value turns false once a quit event has been pumped, and quitRequested reports it
  // afterwards.
  EXPECT_FALSE(stage.window->PumpEvents());
  EXPECT_TRUE(stage.window->quitRequested());
}

// The same shader bodies compile as GLSL ES 3.00 in an OpenGL ES 3.0 context (Mesa's).
TEST(GlShaders, CompileAsGlslEs300) {
  // Declared before the window so that it is destroyed after it: the display must outlive its
  // client.
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  WindowOptions o;
  o.width = 64;
  o.height = 64;
  o.gles = true;
  o.vsync = false;
  std::string error;
  auto window = Window::Create(o, &error);
  ASSERT_TRUE(window) << error;
  // Confirms that the context really is an ES one; in a desktop context the compile check below
  // would prove nothing about ES.
  EXPECT_NE(window->glDescription().find("OpenGL ES"), std::string::npos)
      << window->glDescription();
  EXPECT_TRUE(shaders::CompileAll(true, &error)) << error;
}

}  // namespace
}  // namespace vorkan::engine
