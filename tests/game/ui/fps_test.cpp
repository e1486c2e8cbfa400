#include "game/ui/fps.hpp"

#include <gtest/gtest.h>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/render/null_renderer.hpp"
#include "engine/ui/widgets.hpp"

namespace vorkan {
namespace {

TEST(FrameRateMeter, FirstFrameReadsTenTimesTheRateThenSettles) {
  FrameRateMeter m;
  m.Frame(1.0f / 60);
  EXPECT_FLOAT_EQ(m.fps, 600);
  for (int i = 1; i < 60; ++i) m.Frame(1.0f / 60);
  EXPECT_NEAR(m.fps, 60, 60 * 0.002);
  EXPECT_EQ(m.lowFPS, 60);  // never below 60 after the first ten frames at a steady 60
}

TEST(FrameRateMeter, LowIgnoresTheFirstTenFrames) {
  FrameRateMeter m;
  for (int i = 0; i < 10; ++i) m.Frame(1.0f);  // 10 slow frames
  EXPECT_EQ(m.lowFPS, 60);
  m.Frame(1.0f);
  EXPECT_LT(m.lowFPS, 60);
  EXPECT_FLOAT_EQ(m.lowFPS, m.fps);
}

// Quality presets: phases of (frames, frame time) and the preset requested at the end of each.
TEST(FrameRateMeter, QualityDropsBelowTwentyAndReturnsAboveThirty) {
  struct Phase {
    int frames;
    float dt;
    std::optional<int> quality;  // what the last frame of the phase requests
  };
  const Phase phases[] = {
      {10, 1.0f / 60, std::nullopt},  // the first ten frames select nothing
      {200, 1.0f / 60, 2},
      {3000, 1.0f / 10, 1},  // the mean falls below 20
      {100, 1.0f / 60, 1},   // climbing, still below 30 for a while: stays 1 (requested again)
  };
  FrameRateMeter m;
  std::optional<int> selected;
  std::optional<int> last;
  for (const auto& p : phases) {
    for (int i = 0; i < p.frames; ++i) {
      last = m.Frame(p.dt).quality;
      if (last) selected = last;
    }
    EXPECT_EQ(last, p.quality) << "after " << m.nbFPS << " frames, mean " << m.avgFPS;
  }
  // Between 20 and 30 no request; above 30 level 2 again.
  while (m.avgFPS <= 30) {
    const float mean = m.avgFPS;  // the selection reads the mean before this frame joins it
    auto q = m.Frame(1.0f / 60).quality;
    if (mean >= 20 && mean <= 30) {
      EXPECT_FALSE(q.has_value()) << mean;
    }
    if (q) selected = q;
  }
  EXPECT_EQ(m.Frame(1.0f / 60).quality, 2);
}

TEST(FrameRateMeter, StartUpFrameOfNoTimeIsNotCounted) {
  FrameRateMeter m;
  EXPECT_FALSE(m.Frame(0.00001f).label);
  EXPECT_EQ(m.nbFPS, 0);
  m.Frame(1.0f / 60);
  EXPECT_EQ(m.nbFPS, 1);
  EXPECT_FLOAT_EQ(m.fps, 600);
}

TEST(FrameRateMeter, LabelOnEverySixtiethFrameOnly) {
  FrameRateMeter m;
  std::vector<int> labelled;
  for (int f = 1; f <= 200; ++f) {
    if (m.Frame(1.0f / 60).label) labelled.push_back(f);
  }
  EXPECT_EQ(labelled, (std::vector<int>{60, 120, 180}));
}

TEST(FrameRateMeter, LabelRounding) {
  struct Case {
    float fps, low, avg;
    const char* text;
  };
  const Case cases[] = {
      {59.5f, 20.5f, 42.5f, "60 FPS LOW:21 AVG:42"},  // the mean rounds half to even
      {59.4f, 20.4f, 43.5f, "59 FPS LOW:20 AVG:44"},
      {600, 60, 61.2f, "600 FPS LOW:60 AVG:61"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFrameRate(c.fps, c.low, c.avg), c.text);
}

TEST(FPS, PublishesFiguresSetsPresetAndLabel) {
  engine::ManualClock clock;
  engine::Engine eng(clock);
  engine::NullRenderer renderer;
  renderer.Attach(eng);
  renderer.SetQualityLevel(1);
  eng.RegisterScene(0, "s", [](engine::Scene&) {});
  eng.LoadSceneNow(0);
  auto obj = eng.activeScene().CreateGameObject("FPS");
  auto text = obj->AddComponent<engine::Text>();
  obj->AddComponent<FPS>();
  eng.Frame(1.0f / 60);
  EXPECT_EQ(eng.time().targetFrameRate, 60);
  EXPECT_EQ(renderer.qualityLevel(), 2);
  EXPECT_FLOAT_EQ(FPS::fps, 600);
  for (int i = 1; i < 60; ++i) eng.Frame(1.0f / 60);
  EXPECT_NEAR(FPS::fps, 60, 0.2);
  EXPECT_EQ(text->text.substr(0, 7), "60 FPS ");
  EXPECT_GT(FPS::avgFPS, 60);  // the first frames' high readings are still in the mean
}

}  // namespace
}  // namespace vorkan
