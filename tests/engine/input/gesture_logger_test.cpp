// The gesture test scene from content data, driven by the scripted timeline as a headless run
// of the game does, checked from the log.
#include <gtest/gtest.h>

#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/input/gesture_logger.hpp"
#include "engine/input/scripted_input.hpp"

namespace vorkan::engine {
namespace {

// The script is replayed at a fixed 60 frames a second on a manual clock, so the frame numbers in
// the expected lines repeat exactly from run to run.
TEST(GestureLogger, LogsTheGesturesOfTheScriptedTimeline) {
  const std::string data = VORKAN_INPUT_DATA;
  ComponentRegistry registry;
  RegisterInputComponents(registry);
  ContentLibrary content(registry);
  content.LoadFolder(data + "/gesture_content");
  ManualClock clock;
  Engine engine(clock);
  Input input;
  engine.SetService<Input>(&input);
  content.RegisterScenes(engine);
  engine.LoadSceneNow(0);
  ScriptedInput script = ScriptedInput::Load(data + "/gestures.json");

  log::Capture capture;
  const float dt = 1.0f / 60.0f;
  // Twenty frames run past the last expected event, the key release in frame 17, so the script can
  // report itself finished.
  for (int i = 0; i < 20; ++i) {
    // This has to come before Frame: it puts the frame's scripted events into input, which the
    // components then read during that same frame.
    PrepareInputFrame(input, engine, dt, &script);
    engine.Frame(dt);
  }
  EXPECT_TRUE(script.finished());
  // Each line is looked up on its own, so the list order is not checked: the frame 3 tap stands
  // after frame 17. Deltas are against the previous position: (340, 100) with delta (40, 0) means
  // the finger came from (300, 100), where the drag line starts. The second finger's 50 px move
  // likewise widens the pinch from 100 to 150 px.
  const char* expected[] = {
      "GestureLogger: frame 2 button 0 down at (100, 200)",
      "GestureLogger: frame 2 touch 0 began at (100, 200)",
      "GestureLogger: frame 3 button 0 up at (100, 200)",
      "GestureLogger: frame 3 touch 0 ended at (100, 200)",
      "GestureLogger: frame 6 touch 0 moved at (340, 100) delta (40, 0)",
      "GestureLogger: frame 7 touch 0 stationary",
      "GestureLogger: frame 8 touch 0 ended at (360, 110)",
      "GestureLogger: frame 10 touch 1 began at (300, 200) delta (0, 0) of 2",
      "GestureLogger: frame 11 touch 1 moved at (350, 200) delta (50, 0) of 2",
      "GestureLogger: frame 13 touch 0 ended",
      "GestureLogger: frame 15 scroll (0, 1)",
      "GestureLogger: frame 16 key w down",
      "GestureLogger: frame 17 key w up",
      "GestureLogger: frame 3 tap at (100, 200)",
      "GestureLogger: frame 8 drag from (300, 100) to (360, 110)",
      "GestureLogger: frame 10 pinch began 100 px apart",
      "GestureLogger: frame 14 pinch ended 150 px apart",
  };
  for (const char* line : expected) EXPECT_TRUE(capture.Contains(line)) << line;
  EXPECT_EQ(capture.Count("touch 0 began"), 3u);  // the tap, the drag, the first finger
  EXPECT_EQ(capture.Count(" tap at "), 1u);       // lifting a pinch is no tap
}

// No Input service is set on this engine, so the component meets the missing service in each of
// three frames and must report it a single time.
TEST(GestureLogger, SaysOnceThatThereIsNoInput) {
  ManualClock clock;
  Engine engine(clock);
  engine.RegisterScene(0, "s", [](Scene&) {});
  engine.LoadSceneNow(0);
  engine.activeScene().CreateGameObject("g")->AddComponent<GestureLogger>();
  log::Capture capture;
  for (int i = 0; i < 3; ++i) engine.Frame(0.02f);
  EXPECT_EQ(capture.Count("no Input service"), 1u);
}

}  // namespace
}  // namespace vorkan::engine
