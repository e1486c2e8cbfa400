#pragma once
// The scripted input backend: a timeline of events replayed into Input, so headless runs and
// tests drive the game exactly (vorkan --headless --script FILE).
//
// File format (JSON):
//   { "events": [
//       { "frame": 3, "type": "move", "x": 100, "y": 200 },
//       { "frame": 3, "type": "down", "button": 0 },          // x, y optional: move first
//       { "time": 1.5, "type": "up", "button": 0, "x": 120, "y": 200 },
//       { "frame": 9, "type": "touch", "id": 1, "phase": "began", "x": 50, "y": 60 },
//       { "frame": 10, "type": "scroll", "dx": 0, "dy": 1 },
//       { "frame": 11, "type": "key", "key": "w", "down": true }
//   ] }
// Each event has exactly one of "frame" (the engine frame number it is delivered in: Time's
// frameCount during that frame, counted from 1) or "time" (unscaled seconds since start; the
// first frame whose time has reached it). Positions are pixels from the lower-left corner.
// "button" defaults to 0 (left), "dx"/"dy" to 0. Touch phases: "began", "moved",
// "stationary", "ended", "canceled". Keys are lower-case names ("w", "space", "escape").
// Events due in the same frame are delivered in file order. An unknown key, a missing or
// wrong-typed value is a ContentError naming the file and the key ("events[2].x").
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/math.hpp"
#include "engine/input/input.hpp"

namespace vorkan::engine {

class ScriptedInput {
 public:
  enum class Type { Move, Down, Up, Touch, Scroll, Key };
  struct Event {
    bool byTime = false;
    int64_t frame = 0;
    double time = 0;
    Type type = Type::Move;
    bool hasPosition = false;
    Vector2 position;
    int button = 0;
    int id = 0;
    TouchPhase phase = TouchPhase::Began;
    Vector2 scroll;
    std::string key;
    bool down = false;
  };

  ScriptedInput() = default;
  explicit ScriptedInput(std::vector<Event> events);

  // Throws ContentError naming `source` (or the file) and the key.
  static ScriptedInput FromJson(const nlohmann::json& j, const std::string& source);
  static ScriptedInput Load(const std::filesystem::path& file);

  // Delivers every event due at input.frame() / input.time() not yet delivered. Call it right
  // after input.BeginFrame.
  void Pump(Input& input);
  // True once every event has been delivered.
  bool finished() const { return remaining_ == 0; }
  // The last frame that a frame-numbered event names (0 when none).
  int64_t lastFrame() const;
  const std::vector<Event>& events() const { return events_; }

 private:
  std::vector<Event> events_;
  std::vector<bool> delivered_;
  size_t next_ = 0;       // first event not yet delivered
  size_t remaining_ = 0;  // events not yet delivered
};

class Engine;
// The app loop's per-frame input step: BeginFrame for the frame about to run (numbered as the
// engine will number it, at the time it will have), then the script's events, if any.
void PrepareInputFrame(Input& input, const Engine& engine, float unscaled_dt,
                       ScriptedInput* script);

}  // namespace vorkan::engine
