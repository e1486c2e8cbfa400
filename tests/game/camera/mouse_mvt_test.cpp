/*
 * Runs the MouseMvt camera component against scripted mouse, touch and key events on a manual
 * clock, then reads its click flags, its target position and its pitch. Gestures builds the
 * engine, an empty battle scene, the camera and the component, and spends an idle second before a
 * test gets control. Script frames are shifted by that same second, so Until(f) stops right after
 * the frame in which the events of frame f were fed in. Input is prepared before the engine frame
 * on each step, so a check sees the effect of the latest events. The key map and the selection
 * outline are tested directly, without a scene.
 */
#include "game/camera/mouse_mvt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/core/transform.hpp"
#include "engine/input/input.hpp"
#include "engine/input/scripted_input.hpp"
#include "engine/platform/config.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/null_renderer.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/widgets.hpp"
#include "game/state/z.hpp"

namespace vorkan {
namespace {

using engine::ScriptedInput;
using engine::TouchPhase;
using engine::Vector2;
using engine::Vector3;
using Type = ScriptedInput::Type;

// Sixty frames make one second, so frame gaps in the scripts read as time: a press on frame 1
// released on frame 37 was held for 36 / 60 = 0.6 s.
constexpr float kDt = 1.0f / 60;
constexpr int kWarmUp = 60;  // one idle second first: the first release of a run is no double tap

// Frame numbers count from the end of the warm-up, so frame 1 becomes engine frame 61. Scroll and
// key events are marked as having no position, so their default (0, 0) is not presented as a
// pointer place.
ScriptedInput::Event At(int frame, Type type, float x = 0, float y = 0) {
  ScriptedInput::Event e;
  e.frame = kWarmUp + frame;
  e.type = type;
  e.hasPosition = type != Type::Scroll && type != Type::Key;
  e.position = {x, y};
  return e;
}
ScriptedInput::Event Scroll(int frame, float dy) {
  auto e = At(frame, Type::Scroll);
  e.scroll = {0, dy};
  return e;
}
ScriptedInput::Event Key(int frame, const char* key, bool down) {
  auto e = At(frame, Type::Key);
  e.key = key;
  e.down = down;
  return e;
}
ScriptedInput::Event TouchAt(int frame, int id, TouchPhase phase, float x, float y) {
  auto e = At(frame, Type::Touch, x, y);
  e.id = id;
  e.phase = phase;
  return e;
}

// A battle scene reduced to its camera and the gesture component, on a screen `width` pixels
// wide, driven frame by frame by a script on a manual clock.
struct Gestures {
  // Declared ahead of `eng`, whose initialiser takes it: members are built in declaration order.
  engine::ManualClock clock;
  engine::Engine eng{clock};
  engine::Input input;
  engine::NullRenderer renderer;
  engine::Config config;
  engine::Ref<MouseMvt> mvt;
  engine::Ref<engine::GameObject> cam;
  std::unique_ptr<ScriptedInput> script;

  // The screen height is width * 3 / 5, so the default 800 gives 480. `keys` stands for the [keys]
  // table of the configuration; left empty, the default bindings apply.
  explicit Gestures(std::vector<ScriptedInput::Event> events, int width = 800,
                    std::map<std::string, std::string> keys = {})
      : renderer(width, width * 3 / 5) {
    config.keys = std::move(keys);
    // The engine receives the addresses of members here, so a Gestures object has to stay where it
    // was built for as long as it runs.
    eng.SetService<engine::Input>(&input);
    eng.SetService<const engine::Config>(&config);
    renderer.Attach(eng);
    // The scene has to be registered before it can be loaded. Its builder is empty; the camera and
    // the component are added by hand below.
    eng.RegisterScene(2, "battle", [](engine::Scene&) {});
    eng.LoadSceneNow(2);
    cam = eng.activeScene().CreateGameObject("Main Camera");
    cam->tag = "MainCamera";
    cam->AddComponent<engine::Camera>();
    // The tagged camera stands at its home position before MouseMvt is added, so the component
    // finds it in place from its first frame.
    cam->transform().SetPosition(MouseMvt::kHome);
    mvt = eng.activeScene().CreateGameObject("GameControler")->AddComponent<MouseMvt>();
    script = std::make_unique<ScriptedInput>(std::move(events));
    // The warm-up runs inside the constructor. Whatever a test sets on the object afterwards, such
    // as timeScale or mouseDragSelects, acts only from script frame 1 on.
    Frames(kWarmUp);
  }
  void Frames(int n, float dt = kDt) {
    for (int i = 0; i < n; ++i) {
      // Has to come before Frame: the component reads the input during the engine frame, and in
      // the other order each event would be seen one frame late.
      engine::PrepareInputFrame(input, eng, dt, script.get());
      eng.Frame(dt);
    }
  }
  // Runs until frame `f` of the script (counted after the warm-up) has run.
  void Until(int f) { Frames(kWarmUp + f - static_cast<int>(eng.time().frameCount)); }
};

struct FlagCase {
  const char* what;
  std::vector<ScriptedInput::Event> events;
  int frames;  // script frames to run
  bool placing;
  // Values expected after the last frame. A long press that came and went in between is checked
  // separately, through sawLong.
  bool simple, dbl, longPress;
};

TEST(MouseMvtGestures, FlagTable) {
  // Cases with a release run two or three frames past it, so a tap flag has to outlast the frame
  // that raised it. The tap pair brackets the distance limit: 10 pixels from the press still
  // counts as a tap, 20 does not.
  const FlagCase cases[] = {
      // Held still 0.6 s, released: long press while held, then a tap on release.
      {"long press then release",
       {At(1, Type::Down, 400, 300), At(37, Type::Up, 405, 302)},
       40,
       false,
       true,
       false,
       false},
      // Two taps 0.2 s apart, far apart on the screen.
      {"double tap",
       {At(1, Type::Down, 400, 300), At(3, Type::Up, 400, 300), At(10, Type::Down, 700, 100),
        At(13, Type::Up, 700, 100)},
       16,
       false,
       true,
       true,
       false},
      // A drag of 25 pixels released after 1 s.
      {"drag",
       {At(1, Type::Down, 400, 300), At(2, Type::Move, 425, 300), At(61, Type::Up, 425, 300)},
       64,
       false,
       false,
       false,
       false},
      // A quick tap.
      {"tap",
       {At(1, Type::Down, 400, 300), At(4, Type::Up, 410, 300)},
       6,
       false,
       true,
       false,
       false},
      // A tap that ends 20 pixels away is a drag.
      {"tap too far",
       {At(1, Type::Down, 400, 300), At(4, Type::Up, 420, 300)},
       6,
       false,
       false,
       false,
       false},
      // While placing a building no long press starts.
      {"placing",
       {At(1, Type::Down, 400, 300), At(50, Type::Move, 401, 300)},
       50,
       true,
       false,
       false,
       false},
  };
  for (const auto& c : cases) {
    // This flag is static and outlives the case, so it is put back to false once the frames have
    // run; otherwise later tests would start in placing mode.
    Z::isPlacingBuilding = c.placing;
    Gestures g(c.events);
    bool sawLong = false;
    // Steps one frame at a time because longClic drops again on release. In the first case it is
    // already false at frame 40, and a single check there would miss it.
    for (int f = 1; f <= c.frames; ++f) {
      g.Until(f);
      sawLong |= g.mvt->longClic;
    }
    Z::isPlacingBuilding = false;
    EXPECT_EQ(g.mvt->simpleClic, c.simple) << c.what;
    EXPECT_EQ(g.mvt->doubleClic, c.dbl) << c.what;
    EXPECT_EQ(g.mvt->longClic, c.longPress) << c.what;
    if (std::string(c.what) == "long press then release") {
      EXPECT_TRUE(sawLong) << c.what;
    } else {
      EXPECT_FALSE(sawLong) << c.what;
    }
  }
}

TEST(MouseMvtGestures, LongPressStartsAfterHalfASecondOfGameTime) {
  struct Case {
    float timeScale;
    // Frames after the press frame (which counts too) still short of / past the threshold.
    int framesBefore, framesAfter;
  };
  // The press frame counts, so at normal speed the checks fall after 29 frames (0.483 s) and 31
  // frames (0.517 s). At double speed they fall after 14 and 16 frames, which are 0.467 s and
  // 0.533 s of game time.
  for (const Case c : {Case{1, 28, 30}, Case{2, 13, 15}}) {
    Gestures g({At(1, Type::Down, 400, 300)});
    g.eng.time().timeScale = c.timeScale;
    g.Until(1 + c.framesBefore);
    EXPECT_FALSE(g.mvt->longClic) << c.timeScale;
    g.Until(1 + c.framesAfter);
    EXPECT_TRUE(g.mvt->longClic) << c.timeScale;
  }
}

TEST(MouseMvtGestures, DoubleTapWindowFollowsTheGameSpeed) {
  // Releases 0.45 s apart: a double tap at double speed only.
  for (float scale : {1.0f, 2.0f}) {
    // The releases are on frames 2 and 29, so 27 frames apart. That gap is too long at scale 1 and
    // accepted at scale 2, which means the unscaled time allowed between taps grows with the game
    // speed.
    Gestures g({At(1, Type::Down, 400, 300), At(2, Type::Up, 400, 300),
                At(27, Type::Down, 400, 300), At(29, Type::Up, 400, 300)});
    g.eng.time().timeScale = scale;
    g.Until(30);
    EXPECT_EQ(g.mvt->doubleClic, scale == 2.0f) << scale;
  }
}

TEST(MouseMvtGestures, MinimapTapMovesTheCameraAndNeverReachesTheField) {
  // On a screen 1600 wide the minimap square is 332 pixels, so (166, 166) is its middle. The side
  // scales with the width: at 800 the same pixel would be the square's corner.
  Gestures g({At(1, Type::Down, 166, 166), At(3, Type::Up, 166, 166)}, 1600);
  EXPECT_EQ(MouseMvt::MinimapSide(1600), 332);
  EXPECT_EQ(MouseMvt::MinimapSide(800), 166);
  // Stops on the release frame itself: the target position has to be set by then, while the camera
  // may still be on its way.
  g.Until(3);
  EXPECT_FALSE(g.mvt->simpleClic);
  EXPECT_FALSE(g.mvt->doubleClic);
  EXPECT_NEAR(g.mvt->desiredPos.x, 4.3, 0.01);
  EXPECT_NEAR(g.mvt->desiredPos.z, -45.7, 0.01);
}

// The minimap square as the interface lays it out (a 1280 x 720 screen scales the 166-unit
// square to 249 pixels) takes taps although it is an interface element: the camera goes where
// the tapped point of the map is, standing back by what its pitch looks ahead. A press that
// ends off the square, or a drag on it, moves nothing.
TEST(MouseMvtGestures, ATapOnTheLaidOutMinimapJumpsTheCameraThere) {
  struct Case {
    const char* what;
    Vector2 down, up;  // pixels from the lower-left corner
    bool jumps;
    // The ground point is twelve times the distance from the middle of the 166-unit square. For
    // the marker at (141, 25) that is (141 - 83) * 12 = 696 and (25 - 83) * 12 = -696.
    Vector2 ground;      // the map's ground point under `up` (when it jumps)
    bool touch = false;  // a finger instead of the mouse
  };
  // The factor is 1.5, so the marker at (141, 25) is pressed at pixel (211.5, 37.5).
  const float px = 249.0f / 166;  // pixels per reference unit
  const Case cases[] = {
      {"the enemy corner's marker", {141 * px, 25 * px}, {141 * px, 25 * px}, true, {696, -696}},
      {"the middle", {83 * px, 83 * px}, {83 * px, 83 * px}, true, {0, 0}},
      {"the marker, tapped with a finger",
       {141 * px, 25 * px},
       {141 * px, 25 * px},
       true,
       {696, -696},
       true},
      {"the upper-left corner, past the limits", {1, 247}, {1, 247}, true, {-988, 988}},
      {"a drag across the square", {20, 20}, {200, 200}, false, {}},
      {"a press that leaves the square", {200, 200}, {600, 400}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<ScriptedInput::Event> events{At(1, Type::Down, c.down.x, c.down.y),
                                             At(2, Type::Move, c.up.x, c.up.y),
                                             At(3, Type::Up, c.up.x, c.up.y)};
    if (c.touch) {
      events = {TouchAt(1, 0, TouchPhase::Began, c.down.x, c.down.y),
                TouchAt(2, 0, TouchPhase::Moved, c.up.x, c.up.y),
                TouchAt(3, 0, TouchPhase::Ended, c.up.x, c.up.y)};
    }
    Gestures g(std::move(events), 1280);
    engine::Ui ui(g.eng);
    ui.SetScreenSize(1280, 720);
    g.eng.SetService<engine::Ui>(&ui);
    auto hud = g.eng.activeScene().CreateGameObject("HUD");
    hud->AddComponent<engine::Canvas>();
    auto map = g.eng.activeScene().CreateGameObject("minimap", &hud->transform());
    auto rect = map->AddComponent<engine::RectTransform>();
    // Anchors and pivot at the lower-left corner put the square's origin at pixel (0, 0), so the
    // pixel positions in the table are also positions inside the square.
    rect->anchorMin = rect->anchorMax = rect->pivot = {0, 0};
    rect->sizeDelta = {166, 166};
    map->AddComponent<engine::Image>()->raycastTarget = true;
    // The layout is computed by hand because no frame has run since the square was created, and
    // the hit test below needs its final rectangle.
    ui.Layout();
    g.mvt->minimap = map;
    // A precondition: if the square did not count as interface, the case would not show that a tap
    // gets through in spite of that.
    ASSERT_TRUE(ui.IsPointerOverUi({10, 10})) << "the square is an interface element";
    const Vector3 before = g.mvt->desiredPos;
    g.Until(3);
    EXPECT_FALSE(g.mvt->simpleClic) << c.what;
    if (c.jumps) {
      const float h = g.mvt->desiredPos.y;
      // The distance at which the view axis meets the ground. At height 60 the pitch is 60 / 6 +
      // 40 = 50 degrees and the distance about 50.3, so the marker at z = -696 puts the camera
      // near z = -746.
      const float ahead = h / std::tan((h / 6 + 40) * 3.14159265f / 180);
      // The battlefield's limits hold for a jump as for a pan.
      EXPECT_NEAR(g.mvt->desiredPos.x, std::clamp(c.ground.x, MouseMvt::kMinX, MouseMvt::kMaxX), 1)
          << c.what;
      EXPECT_NEAR(g.mvt->desiredPos.z,
                  std::clamp(c.ground.y - ahead, MouseMvt::kMinZ, MouseMvt::kMaxZ), 1)
          << c.what;
    } else {
      EXPECT_EQ(g.mvt->desiredPos.x, before.x) << c.what;
      EXPECT_EQ(g.mvt->desiredPos.z, before.z) << c.what;
    }
    // `ui` is declared after `g` and so is destroyed first. The service is cleared while both
    // still exist, so the engine is not left with a pointer to a dead object.
    g.eng.SetService<engine::Ui>(nullptr);
  }
}

// Each script pushes far beyond what is needed to reach its limit, so the final value has to be
// the limit itself and not merely lie near it.
TEST(MouseMvtGestures, ZoomAndPanStopAtTheLimits) {
  struct Case {
    const char* what;
    std::vector<ScriptedInput::Event> events;
    int frames;
    // Selects the coordinate to compare, so one loop can check x, y and z limits.
    float Vector3::*axis;
    float limit;
  };
  std::vector<ScriptedInput::Event> out, in, left, right, fwd, back, pinchIn;
  for (int f = 1; f <= 100; ++f) {
    out.push_back(Scroll(f, -1));
    in.push_back(Scroll(f, 1));
  }
  // The pointer leaves the screen: at 100 pixels per frame it ends 20000 pixels from the press.
  // The button is not released, so the pan lasts through the run. The camera moves against the
  // drag, hence the negative dx for "pan right".
  auto drag = [](float dx, float dy) {
    std::vector<ScriptedInput::Event> e{At(1, Type::Down, 400, 240)};
    for (int f = 2; f <= 200; ++f) {
      const float k = static_cast<float>(f);  // a steady drag of (dx, dy) pixels per frame
      e.push_back(At(f, Type::Move, 400 + dx * k, 240 + dy * k));
    }
    return e;
  };
  // The fingers start 40 pixels apart and each moves outward one pixel per frame, so the gap
  // reaches 620 - 180 = 440 pixels by frame 200.
  std::vector<ScriptedInput::Event> pinch{TouchAt(1, 0, TouchPhase::Began, 380, 240),
                                          TouchAt(1, 1, TouchPhase::Began, 420, 240)};
  for (int f = 2; f <= 200; ++f) {
    pinch.push_back(TouchAt(f, 0, TouchPhase::Moved, 380.0f - f, 240));
    pinch.push_back(TouchAt(f, 1, TouchPhase::Moved, 420.0f + f, 240));
  }
  const Case cases[] = {
      {"wheel out", out, 100, &Vector3::y, 300},
      {"wheel in", in, 100, &Vector3::y, 30},
      {"pan right", drag(-100, 0), 200, &Vector3::x, 900},
      {"pan left", drag(100, 0), 200, &Vector3::x, -900},
      {"pan forward", drag(0, -100), 200, &Vector3::z, 820},
      {"pan back", drag(0, 100), 200, &Vector3::z, -1000},
      {"pinch apart", pinch, 200, &Vector3::y, 30},
  };
  for (const auto& c : cases) {
    Gestures g(c.events);
    g.Until(c.frames);
    EXPECT_FLOAT_EQ(g.mvt->desiredPos.*c.axis, c.limit) << c.what;
  }
}

TEST(MouseMvtGestures, PinchSuspendsTapsAndLiftingTheSecondFingerDoesNotPan) {
  Gestures g(
      {TouchAt(1, 0, TouchPhase::Began, 380, 240), TouchAt(1, 1, TouchPhase::Began, 420, 240),
       TouchAt(5, 1, TouchPhase::Moved, 470, 240), TouchAt(8, 1, TouchPhase::Ended, 470, 240),
       TouchAt(9, 0, TouchPhase::Moved, 300, 240), TouchAt(10, 0, TouchPhase::Moved, 300, 240)});
  // Frame 7 lies between the spread on frame 5 (gap 40 to 90 pixels) and the lift on frame 8, so
  // the position saved below already contains the zoom and both fingers are still down.
  g.Until(7);
  EXPECT_LT(g.mvt->desiredPos.y, 60);  // fingers apart lower the camera
  EXPECT_EQ(g.mvt->count, 2);
  const Vector3 before = g.mvt->desiredPos;
  g.Until(10);  // the remaining finger jumped 80 px within the guard: no pan
  EXPECT_FLOAT_EQ(g.mvt->desiredPos.x, before.x);
  EXPECT_FLOAT_EQ(g.mvt->desiredPos.z, before.z);
  EXPECT_FALSE(g.mvt->longClic);
}

TEST(MouseMvtGestures, BtnCenterGlidesATenthPerFrameWithPitchFifty) {
  Gestures g({});
  // The camera and its target are set to the same point, so no other movement is under way when
  // BtnCenter starts the glide.
  g.cam->transform().SetPosition({200, 60, 300});
  g.mvt->desiredPos = {200, 60, 300};
  g.Frames(1);
  g.mvt->BtnCenter();
  Vector3 p = g.cam->transform().position();
  for (int i = 0; i < 30; ++i) {
    g.Frames(1);
    // Each step is taken from the previous position, not from the start, so the distance shrinks
    // geometrically: 100 units become 90, then 81.
    const Vector3 expected = p + (MouseMvt::kHome - p) * 0.1f;
    const Vector3 now = g.cam->transform().position();
    EXPECT_NEAR(now.x, expected.x, 1e-3);
    EXPECT_NEAR(now.z, expected.z, 1e-3);
    p = now;
  }
  EXPECT_FLOAT_EQ(g.mvt->camAngle, 50);
  EXPECT_NEAR(g.cam->transform().eulerAngles().x, 50, 1e-3);
  EXPECT_NEAR(g.cam->transform().eulerAngles().y, 0, 1e-3);
  // About 4% of the way is left after the first 30 steps (0.9^30 = 0.042) and next to nothing
  // after 130. The bound of one unit allows a glide that ends slightly short of home.
  g.Frames(100);
  EXPECT_LE((g.cam->transform().position() - MouseMvt::kHome).magnitude(), 1.0f);
}

TEST(MouseMvtGestures, PitchSteepensWithHeightUpToNinety) {
  // The pairs follow height / 6 + 40: 60 gives 50, 120 gives 60, and 300, the highest the wheel
  // can zoom out, gives 90.
  for (auto [height, pitch] : {std::pair{60.0f, 50.0f}, {120.0f, 60.0f}, {300.0f, 90.0f}}) {
    Gestures g({});
    // Camera and target differ in z but not in height, so the pitch is checked on a frame that has
    // a move to make while the height stays known.
    g.cam->transform().SetPosition({0, height, 100});
    g.mvt->desiredPos = {0, height, -60};
    g.Frames(1);
    EXPECT_FLOAT_EQ(g.mvt->camAngle, pitch) << height;
  }
}

TEST(MouseMvtKeys, WasdArrowsAndTheConfigKeymap) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> keys;
    const char* key;
    // Expected changes, with the height last: the columns are x, z, y.
    float dx, dz, dy;
  };
  // A configured action replaces its default keys instead of adding to them, which is why "d" goes
  // dead in the remapped case. The value is a comma-separated list; "l, K" matches the key "k", so
  // spaces and case do not count.
  const Case cases[] = {
      {"d pans right", {}, "d", 60, 0, 0},  // one camera height (60) per second
      {"left arrow", {}, "left", -60, 0, 0},
      {"w forward", {}, "w", 0, 60, 0},
      {"down arrow", {}, "down", 0, -60, 0},
      {"q zooms out", {}, "q", 0, 0, 150},
      {"remapped: d does nothing", {{"pan_right", "l, k"}}, "d", 0, 0, 0},
      {"remapped: k pans right", {{"pan_right", "l, K"}}, "k", 60, 0, 0},
  };
  for (const auto& c : cases) {
    // The key goes down on frame 1 and up on frame 61, so it is held for 60 frames, one second,
    // and the expected changes are also speeds per second.
    Gestures g({Key(1, c.key, true), Key(61, c.key, false)}, 800, c.keys);
    const Vector3 start = g.mvt->desiredPos;
    g.Until(61);
    const Vector3 d = g.mvt->desiredPos - start;
    // Heights move as the camera glides; one second of keys is within a few percent.
    EXPECT_NEAR(d.x, c.dx, 3) << c.what;
    EXPECT_NEAR(d.z, c.dz, 3) << c.what;
    EXPECT_NEAR(d.y, c.dy, 3) << c.what;
  }
}

TEST(MouseMvtKeys, BadKeymapEntriesAreLoggedAndKeepDefaults) {
  engine::log::Capture log;
  KeyMap m;
  // An unknown action is reported and skipped. The value " , " holds only blank entries, so it
  // names no key and must not wipe out the defaults "a" and "left".
  m.Apply({{"jump", "space"}, {"pan_left", " , "}}, "vorkan.toml");
  EXPECT_TRUE(log.Contains("[keys].jump is not a key action"));
  EXPECT_TRUE(log.Contains("[keys].pan_left names no key"));
  EXPECT_EQ(m.Keys("pan_left"), (std::vector<std::string>{"a", "left"}));
}

TEST(MouseMvtSelection, ThreeLinesPerSideBetweenTheCorners) {
  // Three lines for each of four sides make the 12 expected. They stack inward a pixel at a time:
  // the third top line is at 300 - 2 = 298, and x = 102 and x = 248 lie two pixels inside the left
  // and right edges.
  const auto lines = MouseMvt::SelectionLines({100, 300, 0}, {250, 180, 0});
  ASSERT_EQ(lines.size(), 12u);
  using L = std::pair<Vector2, Vector2>;
  // Both ends have to match exactly and in the same order; a line stored from its other end would
  // not be found.
  auto has = [&](L l) {
    for (const auto& x : lines) {
      if (x.first == l.first && x.second == l.second) return true;
    }
    return false;
  };
  EXPECT_TRUE(has({{100, 298}, {250, 298}}));  // top, third line
  EXPECT_TRUE(has({{102, 299}, {102, 180}}));  // left
  EXPECT_TRUE(has({{100, 181}, {250, 181}}));  // bottom
  EXPECT_TRUE(has({{248, 300}, {248, 180}}));  // right
}

}  // namespace
}  // namespace vorkan

namespace vorkan {
namespace {

TEST(MouseMvtDesktop, RightClickRaisesItsFlagOnlyNearItsPress) {
  // Makes the event with At and then sets button 1, the right button. The release 10 pixels from
  // the press counts as a click, the one 50 pixels away does not.
  auto right = [](int frame, Type t, float x, float y = 300) {
    auto e = At(frame, t, x, y);
    e.button = 1;
    return e;
  };
  Gestures near({right(1, Type::Down, 400), right(3, Type::Up, 410)});
  near.Until(3);
  EXPECT_TRUE(near.mvt->rightClic);
  EXPECT_FALSE(near.mvt->simpleClic);
  Gestures far({right(1, Type::Down, 400), right(3, Type::Up, 450)});
  far.Until(3);
  EXPECT_FALSE(far.mvt->rightClic);
  // At a width of 800 the minimap square is 166 pixels, so (50, 50) lies inside it.
  Gestures minimap({right(2, Type::Down, 50, 50), right(3, Type::Up, 50, 50)});
  minimap.Until(3);
  EXPECT_FALSE(minimap.mvt->rightClic) << "the minimap takes no orders";
}

TEST(MouseMvtDesktop, MouseDragDrawsTheSelectionAtOnceAndTheMiddleButtonPans) {
  Gestures g({At(1, Type::Down, 400, 300), At(3, Type::Move, 430, 280), At(6, Type::Up, 430, 280)});
  g.mvt->mouseDragSelects = true;
  const Vector3 start = g.mvt->desiredPos;
  // Only two frames have passed since the press, far short of the half second of a long press, so
  // it is the movement that raises longClic here.
  g.Until(3);
  EXPECT_TRUE(g.mvt->longClic) << "no long-press wait";
  EXPECT_EQ(g.mvt->desiredPos.x, start.x) << "a selecting drag does not pan";
  g.Until(6);
  EXPECT_FALSE(g.mvt->longClic);
  EXPECT_FALSE(g.mvt->simpleClic);

  // Only the press and the release carry button 2. The moves between them are plain At events,
  // since which button is held is known from the press.
  auto middle = [](int frame, Type t, float x) {
    auto e = At(frame, t, x, 300);
    e.button = 2;
    return e;
  };
  Gestures m({middle(1, Type::Down, 400), At(2, Type::Move, 300, 300), At(3, Type::Move, 200, 300),
              middle(4, Type::Up, 200)});
  m.mvt->mouseDragSelects = true;
  const float x0 = m.mvt->desiredPos.x;
  m.Until(4);
  EXPECT_GT(m.mvt->desiredPos.x, x0) << "dragging left with the middle button pans right";
  EXPECT_FALSE(m.mvt->longClic);

  // A finger on a touch screen still pans.
  Gestures t({TouchAt(1, 0, TouchPhase::Began, 400, 300),
              TouchAt(2, 0, TouchPhase::Moved, 300, 300),
              TouchAt(3, 0, TouchPhase::Moved, 200, 300)});
  t.mvt->mouseDragSelects = true;
  const float tx0 = t.mvt->desiredPos.x;
  t.Until(3);
  EXPECT_GT(t.mvt->desiredPos.x, tx0);
  EXPECT_FALSE(t.mvt->longClic);
}

TEST(MouseMvtDesktop, PressesOnTheInterfaceMakeNoGestureAndTypingDoesNotPan) {
  // Two quick clicks on a panel: neither a tap nor a double tap reaches the battlefield.
  Gestures g({At(1, Type::Down, 400, 240), At(3, Type::Up, 400, 240), At(8, Type::Down, 400, 240),
              At(10, Type::Up, 400, 240)});
  engine::Ui ui(g.eng);
  ui.SetScreenSize(800, 480);
  auto canvas = g.eng.activeScene().CreateGameObject("Canvas");
  // Canvas and panel are added after the warm-up but before script frame 1, so both clicks at
  // (400, 240), the middle of the 800 x 480 screen, meet the panel.
  canvas->AddComponent<engine::Canvas>();
  auto panel = g.eng.activeScene().CreateGameObject("panel", &canvas->transform());
  panel->AddComponent<engine::RectTransform>()->sizeDelta = {200, 200};
  panel->AddComponent<engine::Image>();
  g.Until(3);
  EXPECT_FALSE(g.mvt->simpleClic);
  g.Until(10);
  EXPECT_FALSE(g.mvt->doubleClic);
  EXPECT_FALSE(g.mvt->simpleClic);

  auto field = g.eng.activeScene().CreateGameObject("field", &canvas->transform());
  field->AddComponent<engine::RectTransform>()->sizeDelta = {100, 30};
  field->AddComponent<engine::Image>();
  field->AddComponent<engine::InputField>();
  // A press and release on the field gives it the keyboard focus. The assertion below guards the
  // rest: without focus, the key would be an ordinary pan key.
  ui.HandlePointer({400, 240}, true);
  ui.HandlePointer({400, 240}, false);
  ASSERT_NE(ui.focusedField(), nullptr);
  // The key goes straight into the input and the next frame is run on the engine directly, so
  // neither the script nor PrepareInputFrame comes between them.
  g.input.OnKey("d", true);
  const Vector3 before = g.mvt->desiredPos;
  g.eng.Frame(kDt);
  EXPECT_EQ(g.mvt->desiredPos.x, before.x) << "typing a d does not pan";
}

TEST(MouseMvtKeys, SelectionAndGroupActionsAreBindable) {
  KeyMap m;
  EXPECT_EQ(m.Keys("add_to_selection"), (std::vector<std::string>{"left shift", "right shift"}));
  EXPECT_EQ(m.Keys("store_group"), (std::vector<std::string>{"left ctrl", "right ctrl"}));
  EXPECT_EQ(m.Keys("group_7"), (std::vector<std::string>{"7"}));
  EXPECT_EQ(m.Keys("cancel"), (std::vector<std::string>{"escape"}));
  // The result is exactly "f1": binding an action drops its default key.
  m.Apply({{"group_1", "f1"}}, "vorkan.toml");
  EXPECT_EQ(m.Keys("group_1"), (std::vector<std::string>{"f1"}));
}

}  // namespace
}  // namespace vorkan
