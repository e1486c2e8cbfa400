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
//
// Following the game: an event may also have "after", a non-empty text, to wait for the first
// line of the platform log that contains it, matched against "level message" as in
// "info Z.tutorial:11" (the levels are "debug", "info", "warning" and "error"):
//       { "after": "info Z.tutorial:11", "frame": 30, "type": "down", "x": 400, "y": 280 },
// The gate opens in the first frame whose input step comes after that line (a line written by
// a worker thread counts too); "frame" and "time" then count from that frame: "frame": 0 is
// that frame itself, "frame": 30 the 30th frame after it, "time": 0.5 the first frame at least
// half a second (unscaled) after it. The script watches the log from the moment it is read, so
// a line written before the first frame opens its gate at the first frame. An event whose line
// never comes is never delivered (and the script never finishes).
#include <filesystem>
#include <memory>
#include <optional>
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
    std::string after;  // the log text that opens the event's gate; empty: counted from start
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
  // The last frame that a frame-numbered event without a gate names (0 when none).
  int64_t lastFrame() const;
  const std::vector<Event>& events() const { return events_; }

 private:
  struct Gates;  // the gate texts and which of them the log has shown, shared with the listener
  struct Opened {
    int64_t frame;
    double time;
  };
  void OpenGates(const Input& input);

  std::vector<Event> events_;
  std::vector<int> gateOf_;  // per event: index into the gate texts, -1 for none
  std::shared_ptr<Gates> gates_;
  std::vector<std::optional<Opened>> opened_;  // per gate text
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
