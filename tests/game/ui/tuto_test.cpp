// The tutorial's display: texts from content (mouse words on a desktop), the pointer and the
// blinking button per step, the finger and the 5 s skip of step 3, the end of the tutorial,
// and the game speed put back whenever the step leaves the enemy wave's steps.
#include "game/ui/tuto.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/ui/widgets.hpp"
#include "game/state/z.hpp"
#include "game/ui/panel_controler.hpp"

namespace vorkan {
namespace {

// Builds the tutorial panel by hand, with its text, pointer and finger as children and the parking
// button outside it. The current step lives in the static Z::tutorial, so a test sets it before
// calling Make, and Z is reset both before and after each test.
struct TutoFixture : ::testing::Test {
  engine::ManualClock clock;
  engine::Engine eng{clock};
  engine::Ref<Tuto> tuto;
  engine::Ref<engine::Text> text;
  engine::Ref<engine::RectTransform> pointer, finger;
  engine::Ref<engine::Image> parking;

  void SetUp() override {
    Z::ResetForTests();
    PanelControler::contentRoot = VORKAN_CONTENT_DIR;
    eng.RegisterScene(0, "base", [](engine::Scene&) {});
    eng.LoadSceneNow(0);
  }
  void TearDown() override { Z::ResetForTests(); }
  // Pass 0 for mouse words and 1 for touch words. The component is created first and attached
  // afterwards so that touchInput is already set when it joins the panel. One frame has run by the
  // time this returns.
  void Make(int touch) {
    auto& s = eng.activeScene();
    parking = s.CreateGameObject("btnParking")->AddComponent<engine::Image>();
    auto panel = s.CreateGameObject("panelTuto");
    text = s.CreateGameObject("txtTuto", &panel->transform())->AddComponent<engine::Text>();
    pointer = s.CreateGameObject("imgPointer", &panel->transform())
                  ->AddComponent<engine::RectTransform>();
    finger =
        s.CreateGameObject("imgFinger", &panel->transform())->AddComponent<engine::RectTransform>();
    auto t = std::make_shared<Tuto>();
    t->touchInput = touch;
    panel->Attach(t);
    tuto = engine::Ref<Tuto>(t);
    Frame();
  }
  // The clock and the engine move by the same amount, so time read from either stays in step.
  void Frame(float dt = 1.0f / 60) {
    clock.Advance(dt);
    eng.Frame(dt);
  }
};

TEST(TutorialTexts, TheContentHasEveryStepAndMouseWordsForTheGestures) {
  const auto texts =
      LoadTutorialTexts(std::filesystem::path(VORKAN_CONTENT_DIR) / "tables/tutorial.json");
  // 29 entries cover steps 0 to 28; the assertion protects the indexing below.
  ASSERT_EQ(texts.size(), 29u);
  EXPECT_EQ(texts[0].touch, "Welcome");
  EXPECT_EQ(texts[27].touch, "Need more energy ? \n");
  EXPECT_EQ(texts[28].touch, "Great, good luck \n");
  for (int step : {1, 2, 3, 4, 5}) EXPECT_FALSE(texts[step].mouse.empty()) << step;
  EXPECT_EQ(texts[3].mouse, "Hold the left button and drag to select several units");
  // A broken file names what is wrong.
  const auto bad = std::filesystem::path(testing::TempDir()) / "tutorial_bad.json";
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the loader opens it.
  std::ofstream(bad) << R"({"steps": [{"step": 0, "touch": "Welcome"}]})";
  EXPECT_THROW(LoadTutorialTexts(bad), engine::ContentError);
}

TEST(TutorialLook, PointerAndBlinkingButtonByStep) {
  struct Case {
    int step;
    engine::Vector2 pointer;
    const char* button;
    // Last step at which the button still blinks, or -1 when there is no button. For step 9 it is
    // 10, so btnParking blinks at 9 and 10 and stops at 11.
    int until;
  };
  const Case cases[] = {{0, kPointerAway, "", -1},
                        {9, kPointerAway, "btnParking", 10},
                        {12, kPointerAway, "btnPower", 13},
                        {15, {0, 0}, "", -1},
                        {17, kPointerAway, "btnExtractor", 18},
                        {20, {0, 0}, "", -1},
                        {22, kPointerAway, "btnFactory", 23},
                        {27, kPointerAway, "btnBuyPower", 27},
                        {28, {-80, 40}, "", -1}};
  for (const Case& c : cases) {
    const TutoStepLook look = TutoLookAt(c.step);
    EXPECT_EQ(look.pointer.x, c.pointer.x) << c.step;
    EXPECT_EQ(look.pointer.y, c.pointer.y) << c.step;
    EXPECT_EQ(look.button, c.button) << c.step;
    EXPECT_EQ(look.blinkUntil, c.until) << c.step;
  }
}

TEST_F(TutoFixture, ADesktopReadsMouseWordsATouchScreenTouchWords) {
  for (int touch : {0, 1}) {
    Z::tutorial = 3;
    Make(touch);
    Frame();
    EXPECT_EQ(text->text,
              touch ? "Press your screen 0.5s then move your finger to select multiple units"
                    : "Hold the left button and drag to select several units");
    eng.activeScene().Destroy(tuto->gameObject());
    // Destruction completes during a frame, so one runs here before the next pass builds a new
    // panel.
    Frame();
  }
}

TEST_F(TutoFixture, StepThreeShowsTheFingerAndSkipsToSixAfterFiveSeconds) {
  Z::tutorial = 3;
  Make(0);
  Frame();
  EXPECT_TRUE(finger->gameObject().activeSelf());
  // With the two frames already run this makes 292 frames of 1/60 s, still short of the 300 that
  // add up to 5 s.
  for (int i = 0; i < 290; ++i) Frame();  // 4.85 s
  EXPECT_EQ(Z::tutorial, 3);
  // The total is now 312 frames, or 5.2 s, which is past the limit.
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(Z::tutorial, 6);
  // One more frame lets the finger and the text follow the new step.
  Frame();
  EXPECT_FALSE(finger->gameObject().activeSelf());
  EXPECT_EQ(text->text, "Good, you know how to control your units");
}

TEST_F(TutoFixture, ThePointerBobsTwentyUnitsUnderItsRest) {
  Z::tutorial = 15;
  Make(0);
  Frame();
  // The extremes start far outside the range, so the first frame replaces both.
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < 100; ++i) {
    Frame();
    lo = std::min(lo, pointer->anchoredPosition.y);
    hi = std::max(hi, pointer->anchoredPosition.y);
  }
  EXPECT_EQ(pointer->anchoredPosition.x, 0);
  // The rest position at step 15 is y = 0, so the swing runs from -20 to 0 with one unit of slack
  // at each end. The span check below fails for a pointer that stands still.
  EXPECT_GE(lo, -21);
  EXPECT_LE(hi, 1);
  EXPECT_GE(hi - lo, 19);
}

TEST_F(TutoFixture, TheButtonOfTheStepBlinksGreenUntilTheStepPasses) {
  Z::tutorial = 9;
  Make(0);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(parking->color.r, 0);
  EXPECT_EQ(parking->color.g, 1);
  EXPECT_LT(parking->color.a, 1);
  Z::tutorial = 10;  // the parking chosen: still blinking while it is placed
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(parking->color.r, 0);
  Z::tutorial = 11;
  // A single frame at step 11 has to restore the full colour, alpha included.
  Frame();
  EXPECT_EQ(parking->color, engine::Color::white());
}

TEST_F(TutoFixture, LeavingTheWaveStepsPutsTheGameBackToNormalSpeed) {
  struct Case {
    int from, to;
    float scale;
  };
  // A merge from the service may jump from the wave straight to the end.
  const Case cases[] = {{6, 7, 2}, {7, 8, 1}, {7, 28, 1}, {6, 30, 1}, {5, 6, 2}};
  for (const Case& c : cases) {
    Z::tutorial = c.from;
    Make(0);
    Frame();
    // The speed is set after frames at the starting step, so the component has already seen the
    // step it is about to leave.
    eng.time().timeScale = 2;
    Z::tutorial = c.to;
    Frame();
    EXPECT_EQ(eng.time().timeScale, c.scale) << c.from << " -> " << c.to;
    // A jump to the end of the tutorial can destroy the overlay by itself, so the reference is
    // tested before use.
    if (tuto) eng.activeScene().Destroy(tuto->gameObject());
    Frame();
  }
}

TEST_F(TutoFixture, StepTwentyEightSaysGoodLuckAndTheOverlayGoes) {
  // The overlay is built one step early so that it sees the change to 28 while running.
  Z::tutorial = 27;
  Make(0);
  Frame();
  Z::tutorial = 28;
  Frame();
  EXPECT_EQ(text->text, "Great, good luck \n");
  // The x comes from the (-80, 40) rest position of step 28.
  EXPECT_EQ(pointer->anchoredPosition.x, -80);
  Frame();
  EXPECT_FALSE(tuto);  // destroyed at the end of the frame that showed it
}

}  // namespace
}  // namespace vorkan
