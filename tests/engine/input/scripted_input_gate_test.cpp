// Script events gated on a line of the platform log: their frames and times count from the
// frame after the line, whichever thread wrote it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/input/scripted_input.hpp"

namespace vorkan::engine {
namespace {

// Writes its lines in the frames they are due and records what input each frame saw.
class Beacon : public ComponentOf<Beacon> {
 public:
  struct Line {
    log::Level level;
    std::string text;
    bool fromWorker = false;
  };
  std::multimap<int64_t, Line> lines;
  std::vector<std::string>* seen = nullptr;  // one text per frame
  void Update() override {
    const Input& in = *engine().Service<Input>();
    std::string s;
    if (in.GetMouseButtonDown(0)) s += "down ";
    if (in.GetMouseButtonUp(0)) s += "up ";
    if (in.mouseScrollDelta().y != 0) s += "scroll ";
    if (in.GetKeyDown("w")) s += "w ";
    seen->push_back(s);
    auto [from, to] = lines.equal_range(time().frameCount);
    for (auto it = from; it != to; ++it) {
      const Line& l = it->second;
      if (l.fromWorker) {
        std::thread([&l] { log::Write(l.level, l.text); }).join();
      } else {
        log::Write(l.level, l.text);
      }
    }
  }
};

TEST(ScriptedInputGates, EventsCountFromTheFrameAfterTheirLogLine) {
  ManualClock clock;
  Engine engine(clock);
  Input input;
  engine.SetService<Input>(&input);
  engine.RegisterScene(0, "s", [](Scene&) {});
  engine.LoadSceneNow(0);
  std::vector<std::string> seen;
  auto beacon = engine.activeScene().CreateGameObject("b")->AddComponent<Beacon>();
  beacon->seen = &seen;
  beacon->lines = {
      {2, {log::Level::Info, "beacon:b"}},     // wrong level for the warning gate
      {4, {log::Level::Info, "beacon:a up"}},  // opens "beacon:a" at frame 5
      {6, {log::Level::Warn, "beacon:b"}},     // opens "warning beacon:b" at frame 7
      {8, {log::Level::Info, "worker done", true}},
      {9, {log::Level::Info, "beacon:a again"}},  // a gate opens once
  };
  ScriptedInput script = ScriptedInput::FromJson(nlohmann::json::parse(R"({"events": [
    {"after": "info beacon:a", "frame": 2, "type": "up"},
    {"after": "info beacon:a", "frame": 0, "type": "down"},
    {"after": "warning beacon:b", "time": 0.25, "type": "scroll", "dy": 1},
    {"after": "worker done", "frame": 0, "type": "key", "key": "w", "down": true},
    {"after": "before the first frame", "frame": 1, "type": "down"},
    {"frame": 3, "type": "up"},
    {"after": "never written", "frame": 0, "type": "down"}
  ]})"),
                                                 "test");
  log::Info("before the first frame");
  const float dt = 0.1f;
  for (int i = 0; i < 12; ++i) {
    PrepareInputFrame(input, engine, dt, &script);
    engine.Frame(dt);
  }
  // Frame n's text is seen[n - 1]. The warning opens its gate at frame 7 (time 0.7); 0.25 s on
  // is frame 10 (time 1.0).
  const std::vector<std::string> expected = {
      "", "down ", "up ", "", "down ", "", "up ", "", "w ", "scroll ", "", "",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(script.finished());  // the never-written line holds its event back
  EXPECT_EQ(script.lastFrame(), 3);
}

}  // namespace
}  // namespace vorkan::engine
