// The watched battle under a private Xvfb: the simulator's battlefield with the battle view,
// stepped inline (deterministic) and photographed at fixed frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/content.hpp"
#include "engine/input/scripted_input.hpp"
#include "engine/render/texture.hpp"
#include "engine/render/xvfb_server.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/camera/mouse_mvt.hpp"
#include "game/ui/battle_view.hpp"
#include "game/ui/sound_controler.hpp"
#include "game/ui/watch_loop.hpp"
#include "tools/sim/battle_sim.hpp"

namespace vorkan {
namespace {

namespace fs = std::filesystem;
using engine::Rgba8;

fs::path Scratch(const std::string& name) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  fs::path dir = fs::path(tmp ? tmp : "/tmp") / "watch";
  fs::create_directories(dir);
  return dir / name;
}

struct Shot {
  std::shared_ptr<engine::Texture> image;
  int width() const { return image->width(); }
  int height() const { return image->height(); }
  // Top-left origin, as one reads a picture (the texture keeps rows bottom-up).
  Rgba8 At(int x, int y) const { return image->GetPixel(x, height() - 1 - y); }
};

// Runs a battle for `frames` frames in a 800 x 480 window and loads the last frame.
Shot Watch(const SimOptions& base, int frames, engine::ScriptedInput* script, const char* name,
           std::function<void(BattleSim&)> tweak = {}) {
  SimOptions o = base;
  o.headless = false;
  o.threads = false;
  BattleSim sim(o);
  if (tweak) tweak(sim);
  WatchOptions w;
  w.width = 800;
  w.height = 480;
  w.frames = frames;
  w.screenshot = Scratch(name);
  w.script = script;
  w.contentDir = VORKAN_CONTENT_DIR;
  InterfaceLibrary ui(sim.engine(), VORKAN_CONTENT_DIR);
  w.beforeFirstFrame = [&] {
    DressBattleView(sim.scene(), &ui.library(), BattleViewOptions{});
    // The units and the controller take their sound player at their first frame: the view's.
    EXPECT_TRUE(SoundControler::singleton);
    EXPECT_EQ(sim.engine().Service<SoundCues>(), SoundControler::singleton.get());
  };
  const int code = RunWatchLoop(sim.engine(), w, [&](float) {
    sim.Step();
    return true;
  });
  EXPECT_EQ(code, 0);
  SoundControler::singleton.reset();
  Shot s{engine::Texture::Load(*w.screenshot)};
  EXPECT_NE(s.image, nullptr) << *w.screenshot;
  return s;
}

bool Bluish(Rgba8 c) {
  return c.b > c.r + 40 && c.b > c.g + 10;
}
bool Reddish(Rgba8 c) {
  return c.r > c.g + 50 && c.r > c.b + 50;
}
bool Yellow(Rgba8 c) {
  return c.r > 200 && c.g > 200 && c.b < 80;
}
int Count(const Shot& s, int x0, int y0, int x1, int y1, bool (*pred)(Rgba8)) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += pred(s.At(x, y)) ? 1 : 0;
  }
  return n;
}

struct WatchTest : ::testing::Test {
  engine::XvfbServer xvfb;
  void SetUp() override {
    if (!xvfb.ok()) GTEST_SKIP() << "no Xvfb: " << xvfb.error();
  }
};

// Fogged ground: dark and nearly grey.
bool Dark(Rgba8 c) {
  const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
  return c.r < 75 && c.g < 80 && c.b < 85 && hi - lo < 30;
}
// The minimap frame: a light grey line over the dark map.
bool Light(Rgba8 c) {
  return c.r > 110 && c.g > 120 && c.b > 125 && c.b - c.r < 40;
}

// One run, one picture at frame 150 (2.5 s): the armies face each other across the start
// area, a long press held since frame 100 drags a selection rectangle.
TEST_F(WatchTest, ArmiesMinimapSelectionAndFogAtFrame150) {
  SimOptions o;
  o.blue = "3;-20;-20*3;0;-20*3;20;-20*0;-10;-30*0;10;-30*";
  o.red = "3;-20;20*3;0;20*3;20;20*0;0;30*";
  // Pointer positions from the lower-left corner of the 800 x 480 window.
  std::vector<engine::ScriptedInput::Event> events;
  auto add = [&](int frame, engine::ScriptedInput::Type type, float x, float y) {
    engine::ScriptedInput::Event e;
    e.frame = frame;
    e.type = type;
    e.hasPosition = true;
    e.position = {x, y};
    events.push_back(e);
  };
  add(100, engine::ScriptedInput::Type::Down, 520, 330);
  add(140, engine::ScriptedInput::Type::Move, 600, 380);  // after the long press began
  add(145, engine::ScriptedInput::Type::Move, 700, 420);
  engine::ScriptedInput script(events);
  Shot s = Watch(o, 150, &script, "frame150.png");
  ASSERT_TRUE(s.image);
  ASSERT_EQ(s.width(), 800);
  ASSERT_EQ(s.height(), 480);

  // Blue units nearer the camera (lower half), red ones beyond them (upper half), each side
  // where the records put it: left, middle and right thirds.
  for (int third = 0; third < 3; ++third) {
    const int x0 = 230 + third * 115;
    EXPECT_GT(Count(s, x0, 250, x0 + 115, 320, Bluish), 30) << "blue, third " << third;
    EXPECT_GT(Count(s, x0, 110, x0 + 115, 170, Reddish), 30) << "red, third " << third;
  }
  EXPECT_LT(Count(s, 200, 250, 600, 330, Reddish), 10);

  // The minimap: a framed square of 166 pixels in the lower-left corner (scale 1 at 800 x 480).
  EXPECT_GT(Count(s, 0, 313, 166, 316, Light), 100) << "top edge of the frame";
  EXPECT_GT(Count(s, 164, 318, 167, 478, Light), 100) << "right edge of the frame";
  EXPECT_LT(Count(s, 172, 318, 174, 480, Light), 5) << "nothing framed beyond 166 pixels";
  EXPECT_GT(Count(s, 70, 380, 100, 410, Bluish), 2) << "blue icons near the map centre";

  // The selection rectangle from (520, 330) to (700, 420), three yellow lines per side.
  const int top = 480 - 420, bottom = 480 - 330;  // picture rows
  EXPECT_GT(Count(s, 530, bottom - 3, 690, bottom + 1, Yellow), 300) << "side at the press";
  EXPECT_GT(Count(s, 530, top - 4, 690, top + 2, Yellow), 300) << "side at the pointer";
  EXPECT_GT(Count(s, 519, top + 5, 523, bottom - 5, Yellow), 150) << "left side";
  EXPECT_GT(Count(s, 697, top + 5, 701, bottom - 5, Yellow), 150) << "right side";
  EXPECT_LT(Count(s, 540, top + 10, 680, bottom - 10, Yellow), 20) << "only an outline";

  // Fog: unexplored ground far beyond the start area (upper corners) is covered and dark;
  // the start area round the armies is clear.
  EXPECT_GT(Count(s, 0, 0, 60, 60, Dark), 3000) << "fog over unexplored ground, upper left";
  EXPECT_GT(Count(s, 770, 0, 800, 30, Dark), 800) << "fog, upper right";
  EXPECT_EQ(Count(s, 300, 200, 500, 240, Dark), 0) << "revealed start area";
}

// The command itself: real threads, real time, frame N saved, the result printed.
TEST_F(WatchTest, SimWatchSavesFrameNAndExits) {
  const fs::path shot = Scratch("cli.png");
  const fs::path out = Scratch("cli.txt");
  fs::remove(shot);
  const std::string cmd = std::string(VORKAN_BIN_DIR) +
                          "/vorkan-sim --watch --blue '3;0;-20*0;10;-25*' --red '3;0;40*' "
                          "--red-base '0;0;150*' --frames 20 --screenshot " +
                          shot.string() + " --data " + Scratch("data").string() + " > " +
                          out.string() + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Shot s{engine::Texture::Load(shot)};
  ASSERT_TRUE(s.image);
  EXPECT_EQ(s.width(), 1280);  // the configuration's default window
  std::ifstream text(out);
  std::stringstream all;
  all << text.rdbuf();
  EXPECT_NE(all.str().find("battle time:"), std::string::npos) << all.str();
  // Watch-only options without --watch are refused.
  EXPECT_NE(std::system((std::string(VORKAN_BIN_DIR) +
                         "/vorkan-sim --blue '3;0;0*' --red '3;0;9*' --frames 3 > /dev/null 2>&1")
                            .c_str()),
            0);
}

// Not run by the suite: pictures of a larger battle at several moments, for looking at
// (--gtest_also_run_disabled_tests; frames in VORKAN_WATCH_FRAMES, default "300 900 1500").
TEST_F(WatchTest, DISABLED_Moments) {
  SimOptions o;
  o.blue = "3;-30;-90*4;0;-95*3;30;-90*0;-20;-70*0;0;-70*0;20;-70*1;-40;-80*1;40;-80*8;0;-110*";
  o.red = "3;-30;90*5;0;95*3;30;90*2;-20;70*2;0;70*2;20;70*1;40;80*9;0;120*";
  o.redBase = "0;-60;160*6;0;140*7;60;160*";
  const char* env = std::getenv("VORKAN_WATCH_FRAMES");
  std::stringstream frames(env ? env : "300 900 1500");
  for (int f; frames >> f;) Watch(o, f, nullptr, ("moment" + std::to_string(f) + ".png").c_str());
}

}  // namespace
}  // namespace vorkan
