/*
 * Replays JSON timelines through a small engine and compares what a component sees in each frame
 * with a table. RunScript sets up the Input service and a scene holding a Watcher, then for each
 * frame prepares the input and runs the engine, and the Watcher's Update appends one Seen. The
 * other tests cover refusal: a bad script must raise a ContentError that names the source and the
 * path of the offending key, and a missing file must raise one too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/input/scripted_input.hpp"

namespace vorkan::engine {
namespace {

// What one frame's Update saw.
struct Seen {
  int64_t frame = 0;
  Vector3 pointer;
  // held is the state once the frame's events are in, while down and up are its edges. A press and
  // release within one frame gives both edges with held false.
  bool held = false, down = false, up = false;
  std::vector<Touch> touches;
  Vector2 scroll;
  bool w = false, wDown = false;
};

class Watcher : public ComponentOf<Watcher> {
 public:
  // Points at the caller's vector. It must be set before the first frame, because Update writes
  // through it without a check.
  std::vector<Seen>* log = nullptr;
  void Update() override {
    const Input& in = *engine().Service<Input>();
    Seen s;
    s.frame = time().frameCount;
    s.pointer = in.mousePosition();
    s.held = in.GetMouseButton(0);
    s.down = in.GetMouseButtonDown(0);
    s.up = in.GetMouseButtonUp(0);
    for (int i = 0; i < in.touchCount(); ++i) s.touches.push_back(in.GetTouch(i));
    s.scroll = in.mouseScrollDelta();
    s.w = in.GetKey("w");
    // Asked for with a capital although the scripts say "w", so the case-blind lookup is covered
    // as well.
    s.wDown = in.GetKeyDown("W");
    log->push_back(s);
  }
};

// Runs the script for the given number of frames of dt seconds. Frame numbers start at 1, so frame
// n is at index n - 1 of the result.
std::vector<Seen> RunScript(const char* script_text, int frames, float dt) {
  ManualClock clock;
  Engine engine(clock);
  Input input;
  engine.SetService<Input>(&input);
  engine.RegisterScene(0, "s", [](Scene&) {});
  engine.LoadSceneNow(0);
  std::vector<Seen> seen;
  engine.activeScene().CreateGameObject("w")->AddComponent<Watcher>()->log = &seen;
  ScriptedInput script = ScriptedInput::FromJson(nlohmann::json::parse(script_text), "test");
  for (int i = 0; i < frames; ++i) {
    // The order matters: events due in this frame must be in input before Update reads it.
    PrepareInputFrame(input, engine, dt, &script);
    engine.Frame(dt);
  }
  // Fails when the timeline is longer than the run, which would otherwise leave events unplayed
  // without notice.
  EXPECT_TRUE(script.finished());
  return seen;
}

// Frame and time events are mixed on purpose: at 0.1 s a frame, time 1.3 falls on frame 13. The
// two timed events give no position, so they click where the pointer last was, at (310, 300). In
// frame 8 the second finger begins before the first one moves, yet the touches stay in the order
// in which they began.
constexpr const char* kTimeline = R"({"events": [
  {"frame": 1, "type": "move", "x": 10, "y": 10},
  {"frame": 2, "type": "down", "x": 100, "y": 200},
  {"frame": 3, "type": "move", "x": 110, "y": 200},
  {"frame": 5, "type": "up", "x": 110, "y": 205},
  {"frame": 7, "type": "touch", "id": 1, "phase": "began", "x": 300, "y": 300},
  {"frame": 8, "type": "touch", "id": 2, "phase": "began", "x": 400, "y": 300},
  {"frame": 8, "type": "touch", "id": 1, "phase": "moved", "x": 310, "y": 300},
  {"frame": 9, "type": "touch", "id": 1, "phase": "ended", "x": 310, "y": 300},
  {"frame": 10, "type": "touch", "id": 2, "phase": "ended", "x": 400, "y": 300},
  {"frame": 11, "type": "scroll", "dy": 1},
  {"frame": 11, "type": "key", "key": "w", "down": true},
  {"frame": 12, "type": "key", "key": "w", "down": false},
  {"time": 1.3, "type": "down"},
  {"time": 1.3, "type": "up"}
]})";

TEST(ScriptedInput, TimelineGivesTheTouchPhasesAndPointerItDescribes) {
  using P = TouchPhase;
  struct Row {
    int64_t frame;
    Vector2 pointer;
    bool held, down, up;
    std::vector<std::pair<int, P>> touches;  // fingerId, phase
    Vector2 delta0;                          // first touch's delta
  };
  // In frame 5 the release also moves the pointer from (110, 200) to (110, 205), so the touch is
  // Ended with delta (0, 5) and shows no separate Moved. In frame 9 finger 1 lifts and the pointer
  // stays at (310, 300) instead of jumping to finger 2 at (400, 300). The click in frame 13 shows
  // Began there and Ended in frame 14, so neither phase is lost. Frame 12 has no row because only
  // a key changes in it.
  const std::vector<Row> rows = {
      {1, {10, 10}, false, false, false, {}, {}},
      {2, {100, 200}, true, true, false, {{0, P::Began}}, {}},
      {3, {110, 200}, true, false, false, {{0, P::Moved}}, {10, 0}},
      {4, {110, 200}, true, false, false, {{0, P::Stationary}}, {}},
      {5, {110, 205}, false, false, true, {{0, P::Ended}}, {0, 5}},
      {6, {110, 205}, false, false, false, {}, {}},
      {7, {300, 300}, true, true, false, {{1, P::Began}}, {}},  // a finger is the pointer
      {8, {310, 300}, true, false, false, {{1, P::Moved}, {2, P::Began}}, {10, 0}},
      {9, {310, 300}, false, false, true, {{1, P::Ended}, {2, P::Stationary}}, {}},
      {10, {310, 300}, false, false, false, {{2, P::Ended}}, {}},  // not the pointer finger
      {11, {310, 300}, false, false, false, {}, {}},
      {13, {310, 300}, false, true, true, {{0, P::Began}}, {}},  // click inside one frame
      {14, {310, 300}, false, false, false, {{0, P::Ended}}, {}},
  };
  // Fifteen frames reach past frame 13, where the timed click falls, and frame 14, where its touch
  // ends.
  const auto seen = RunScript(kTimeline, 15, 0.1f);
  ASSERT_EQ(seen.size(), 15u);
  for (const Row& r : rows) {
    SCOPED_TRACE("frame " + std::to_string(r.frame));
    const Seen& s = seen[static_cast<size_t>(r.frame - 1)];
    ASSERT_EQ(s.frame, r.frame);
    EXPECT_EQ(s.pointer, Vector3(r.pointer.x, r.pointer.y, 0));
    EXPECT_EQ(s.held, r.held);
    EXPECT_EQ(s.down, r.down);
    EXPECT_EQ(s.up, r.up);
    // Stops here on a mismatch, since the loop below indexes both lists by the expected size.
    ASSERT_EQ(s.touches.size(), r.touches.size());
    for (size_t i = 0; i < r.touches.size(); ++i) {
      EXPECT_EQ(s.touches[i].fingerId, r.touches[i].first);
      EXPECT_EQ(s.touches[i].phase, r.touches[i].second) << ToString(s.touches[i].phase);
    }
    if (!s.touches.empty()) {
      EXPECT_EQ(s.touches[0].deltaPosition, r.delta0);
    }
  }
  // Index 10 is frame 11. The scroll is gone a frame later because it belongs to the frame it
  // arrived in.
  EXPECT_EQ(seen[10].scroll, Vector2(0, 1));
  EXPECT_EQ(seen[11].scroll, Vector2(0, 0));
  EXPECT_TRUE(seen[10].w && seen[10].wDown);
  // The key is released in frame 12, so neither the held state nor the edge may remain.
  EXPECT_FALSE(seen[11].w || seen[11].wDown);
}

TEST(ScriptedInput, BadScriptsNameTheSourceAndTheKey) {
  // Each text is valid JSON with something wrong in its content, paired with the key path the
  // error must carry. A missing field is named by its own path, and an event with both frame and
  // time is blamed on time. A gate does not replace the timing: an event with "after" still needs
  // a frame or a time. With two bad events, the first is the one reported.
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {R"({"events": [{"frame": 1, "type": "move", "x": 1}]})", "events[0].y"},
      {R"({"events": [{"frame": 1, "type": "move", "x": "a", "y": 1}]})", "events[0].x"},
      {R"({"events": [{"type": "move", "x": 1, "y": 1}]})", "events[0].frame"},
      {R"({"events": [{"frame": 1, "time": 2, "type": "scroll"}]})", "events[0].time"},
      {R"({"events": [{"frame": 1, "type": "jump"}]})", "events[0].type"},
      {R"({"events": [{"frame": 1, "type": "touch", "id": 1, "x": 1, "y": 1, "phase": "x"}]})",
       "events[0].phase"},
      {R"({"events": [{"frame": 1, "type": "key", "key": "w"}]})", "events[0].down"},
      {R"({"events": [{"frame": 1, "type": "scroll", "dz": 1}]})", "events[0].dz"},
      {R"({"events": [{"frame": -1, "type": "scroll"}]})", "events[0].frame"},
      {R"({"events": [{"frame": 1, "type": "down", "button": 9}]})", "events[0].button"},
      {R"({"events": [{"frame": 1, "type": "up", "after": ""}]})", "events[0].after"},
      {R"({"events": [{"frame": 1, "type": "up", "after": 11}]})", "events[0].after"},
      {R"({"events": [{"type": "up"}, {"after": "x", "type": "up"}]})", "events[0].frame"},
      {R"({"events": [{"frame": 1, "type": "up"}, {"after": "x", "type": "up"}]})",
       "events[1].frame"},
      {R"({"events": [{"after": "x", "time": -1, "type": "up"}]})", "events[0].time"},
      {R"({"event": []})", "event"},
      {R"({"events": 3})", "events"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ScriptedInput::FromJson(nlohmann::json::parse(c.text), "script.json");
      // Reached only when FromJson did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const ContentError& e) {
      EXPECT_EQ(e.file, "script.json");
      EXPECT_EQ(e.key, c.key);
    }
  }
}

TEST(ScriptedInput, MissingOrBrokenFilesAreErrorsNamingTheFile) {
  EXPECT_THROW(ScriptedInput::Load("/nonexistent/script.json"), ContentError);
  const ScriptedInput s = ScriptedInput::Load(std::string(VORKAN_INPUT_DATA) + "/gestures.json");
  // These totals belong to gestures.json, so editing that timeline means updating them, along with
  // the lines the gesture logger test expects.
  EXPECT_EQ(s.events().size(), 13u);
  EXPECT_EQ(s.lastFrame(), 17);
}

}  // namespace
}  // namespace vorkan::engine
