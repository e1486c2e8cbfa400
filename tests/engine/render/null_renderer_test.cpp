/*
 * Checks what a renderer with no window or GL context counts and reports, then how textures track
 * changes and how colours are read from JSON. The fixture attaches the renderer to an engine whose
 * scene holds one camera; its tests add parts, step engine.Frame and read stats(), which describe
 * the latest frame only. The texture and colour tests need no engine and work on the values
 * directly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/light.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/null_renderer.hpp"
#include "engine/render/texture.hpp"

namespace vorkan::engine {
namespace {

class NullRendererTest : public ::testing::Test {
 protected:
  // The engine takes the clock in its constructor, so the clock comes first. Members are destroyed
  // in reverse: renderer, engine, clock.
  ManualClock clock;
  Engine engine{clock};
  NullRenderer renderer{800, 480};
  void SetUp() override {
    engine.RegisterScene(0, "r", [](Scene&) {});
    engine.LoadSceneNow(0);
    renderer.Attach(engine);
    auto cam = engine.activeScene().CreateGameObject("Camera");
    cam->AddComponent<Camera>();
  }
  // Returns the component so that a test can still change its texture, blending or enabled flag
  // before the next frame.
  Ref<MeshRenderer> Add(const char* mesh, Color c, Transform* parent = nullptr) {
    auto o = engine.activeScene().CreateGameObject("Part", parent);
    auto mr = o->AddComponent<MeshRenderer>();
    mr->mesh = mesh;
    mr->color = c;
    return mr;
  }
};

// Each batch is drawn once per pass: 2 batches give 2 draws without a light, 2 x 2 = 4 with
// shadows, and 2 again at quality level 1.
TEST_F(NullRendererTest, DrawsFollowLooksNotObjects) {
  for (int i = 0; i < 100; ++i) Add("box", {i / 100.0f, 0.5f, 0.2f, 1});  // colours: per instance
  for (int i = 0; i < 50; ++i) Add("cylinder", Color::white());
  engine.Frame(0.02f);
  EXPECT_EQ(renderer.stats().batches, 2);
  EXPECT_EQ(renderer.stats().instances, 150);
  EXPECT_EQ(renderer.stats().drawCalls, 2);  // no light: no shadow pass
  auto sun = engine.activeScene().CreateGameObject("Sun");
  sun->AddComponent<Light>();
  engine.Frame(0.02f);
  EXPECT_EQ(renderer.stats().drawCalls, 4);  // shadow pass + camera pass
  renderer.SetQualityLevel(1);               // the slow-machine preset drops shadows
  engine.Frame(0.02f);
  EXPECT_EQ(renderer.stats().drawCalls, 2);
}

// Five parts are added and three are counted. The visible boxes share one mesh but differ as
// plain, textured and transparent, hence three batches; one part is hidden by its own flag,
// another by its parent.
TEST_F(NullRendererTest, TexturesAndBlendingSplitBatchesAndHiddenPartsAreLeftOut) {
  auto a = Add("box", Color::white());
  auto b = Add("box", Color::white());
  b->SetTexture(std::make_shared<Texture>(2, 2));
  auto c = Add("box", {1, 1, 1, 0.5f});
  c->transparent = true;
  auto hidden = Add("box", Color::white());
  hidden->enabled = false;
  auto parent = engine.activeScene().CreateGameObject("Hidden");
  Add("sphere", Color::white(), &parent->transform());
  parent->SetActive(false);
  engine.Frame(0.02f);
  EXPECT_EQ(renderer.stats().batches, 3);
  EXPECT_EQ(renderer.stats().instances, 3);
}

// Two frames meet the bad name, yet the message is expected once, so a broken mesh does not flood
// the log.
TEST_F(NullRendererTest, UnknownMeshIsLoggedAndSkipped) {
  log::Capture capture;
  Add("teapot", Color::white());
  engine.Frame(0.02f);
  engine.Frame(0.02f);
  EXPECT_EQ(renderer.stats().instances, 0);
  EXPECT_EQ(capture.Count("no mesh named \"teapot\""), 1u);
}

TEST_F(NullRendererTest, ScreenshotWritesNoFileAndSaysSo) {
  log::Capture capture;
  const auto file = std::filesystem::path(::testing::TempDir()) / "null_shot.png";
  // A file left by an earlier run would make the existence check below fail.
  std::filesystem::remove(file);
  engine.Frame(0.02f);
  EXPECT_FALSE(renderer.SaveScreenshot(file));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(capture.Contains("no screenshot written"));
}

// The region is the smallest rectangle around the changed pixels, both ends included: x 10 to 12
// is 3 wide, y 20 to 25 is 6 high. However many pixels changed, one Apply raises the version by
// one.
TEST(TextureTest, SetPixelWidensTheRegionThatApplyPublishes) {
  Texture t(100, 100, {0, 0, 0, 255});
  const uint64_t v = t.version();
  t.Apply();
  EXPECT_EQ(t.version(), v);  // nothing changed: nothing to upload
  t.SetPixel(10, 20, Rgba8{0, 0, 0, 0});
  t.SetPixel(12, 25, Rgba8{0, 0, 0, 0});
  t.SetPixel(10, 20, Rgba8{0, 0, 0, 0});   // the same value again changes nothing more
  t.SetPixel(-1, 200, Rgba8{1, 1, 1, 1});  // outside: ignored
  t.Apply();
  EXPECT_EQ(t.version(), v + 1);
  EXPECT_EQ(t.appliedRegion().x, 10);
  EXPECT_EQ(t.appliedRegion().y, 20);
  EXPECT_EQ(t.appliedRegion().width, 3);
  EXPECT_EQ(t.appliedRegion().height, 6);
  EXPECT_EQ(t.GetPixel(12, 25).a, 0);
  EXPECT_EQ(t.GetPixel(-5, 0), Rgba8{});
  auto copy = t.Copy();
  copy->SetPixel(50, 50, Rgba8{255, 0, 0, 255});
  EXPECT_EQ(t.GetPixel(50, 50), (Rgba8{0, 0, 0, 255}));  // the copy is separate
}

// Three numbers leave alpha at 1, and hex 80 is 128, so it reads as 128 / 255. A wrong count of
// numbers or digits, a number above 1, a colour name and a bare number all throw.
TEST(ColorField, ReadsArraysAndHexAndRefusesTheRest) {
  const struct {
    const char* json;
    bool ok;
    Color want;
  } cases[] = {{"[1, 0, 0]", true, {1, 0, 0, 1}},
               {"[0.5, 0.5, 0.5, 0.25]", true, {0.5f, 0.5f, 0.5f, 0.25f}},
               {"\"#ff8000\"", true, {1, 128 / 255.0f, 0, 1}},
               {"\"#00000080\"", true, {0, 0, 0, 128 / 255.0f}},
               {"[1, 0]", false, {}},
               {"[2, 0, 0]", false, {}},
               {"\"red\"", false, {}},
               {"\"#12345\"", false, {}},
               {"7", false, {}}};
  for (const auto& c : cases) {
    Color got;
    const auto j = nlohmann::json::parse(c.json);
    if (c.ok) {
      ASSERT_NO_THROW(ReadField(j, got)) << c.json;
      EXPECT_EQ(got, c.want) << c.json;
    } else {
      EXPECT_THROW(ReadField(j, got), std::invalid_argument) << c.json;
    }
  }
  Material m;
  ReadField(
      nlohmann::json::parse(R"({"color": [0, 1, 0], "transparent": true, "texture": "white"})"), m);
  EXPECT_EQ(m.color, (Color{0, 1, 0, 1}));
  EXPECT_TRUE(m.transparent);
  // An unknown key throws, so a misspelt material field cannot pass unnoticed.
  EXPECT_THROW(ReadField(nlohmann::json::parse(R"({"shine": 1})"), m), std::invalid_argument);
}

}  // namespace
}  // namespace vorkan::engine
