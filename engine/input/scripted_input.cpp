/*
 * Replays a JSON timeline into Input, one frame at a time. Parsing checks the whole script up
 * front and yields a flat list of events; the constructor then collects their distinct "after"
 * texts into gates and starts a log listener if there are any. The listener may run on another
 * thread and just sets flags under a mutex. Pump turns those flags into opening frames and times,
 * then delivers what is due in list order, so it has to follow BeginFrame, which would wipe the
 * edges it produces.
 */
#include "engine/input/scripted_input.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

// Lives on the heap behind a shared_ptr so that its address stays the same when a ScriptedInput is
// moved, because the listener's callback keeps a raw pointer to it. Copies of a script share these
// flags but keep their own opened_ and delivered_ state.
struct ScriptedInput::Gates {
  std::vector<std::string> texts;  // fixed once the listener runs
  std::mutex mutex;
  std::vector<bool> seen;  // guarded by mutex
  std::unique_ptr<log::Listener> listener;
};

namespace {

using json = nlohmann::json;

// Typed access to one event's keys. It holds references to the JSON and the source name, so it
// must not outlive them; "where" is the prefix that turns key "x" into "events[2].x" in an error.
struct Reader {
  const json& e;
  const std::string& source;
  std::string where;

  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    throw ContentError(source, where + (key.empty() ? "" : "." + key), what);
  }
  const json* Find(const char* key) const {
    auto it = e.find(key);
    return it == e.end() ? nullptr : &*it;
  }
  double Number(const char* key, std::optional<double> fallback = std::nullopt) const {
    const json* v = Find(key);
    if (!v) {
      // The fallback covers a missing key alone; a value of the wrong type, null included, still
      // fails below.
      if (fallback) return *fallback;
      Fail(key, "missing (expected a number)");
    }
    if (!v->is_number()) Fail(key, "expected a number");
    return v->get<double>();
  }
  int Integer(const char* key, std::optional<int> fallback = std::nullopt) const {
    const json* v = Find(key);
    if (!v) {
      if (fallback) return *fallback;
      Fail(key, "missing (expected an integer)");
    }
    // A number written as 3.0 is a float to the JSON library and is refused here.
    if (!v->is_number_integer()) Fail(key, "expected an integer");
    const auto i = v->get<int64_t>();
    // Checked while still 64 bits wide; a billion either way fits an int, so the cast below loses
    // nothing.
    if (i < -1000000000 || i > 1000000000) Fail(key, "out of range");
    return static_cast<int>(i);
  }
  std::string String(const char* key) const {
    const json* v = Find(key);
    if (!v) Fail(key, "missing (expected a text)");
    if (!v->is_string() || v->get<std::string>().empty()) Fail(key, "expected a non-empty text");
    return v->get<std::string>();
  }
  bool Bool(const char* key) const {
    const json* v = Find(key);
    if (!v) Fail(key, "missing (expected true or false)");
    if (!v->is_boolean()) Fail(key, "expected true or false");
    return v->get<bool>();
  }
  Vector2 Position(bool required) const {
    const bool has_x = Find("x") != nullptr, has_y = Find("y") != nullptr;
    // Leaving out both coordinates is allowed when they are optional, but a lone "x" falls through
    // and fails on the missing "y".
    if (!required && !has_x && !has_y) return {};
    return {static_cast<float>(Number("x")), static_cast<float>(Number("y"))};
  }
};

ScriptedInput::Event ParseEvent(const json& e, const std::string& source, size_t index) {
  Reader r{e, source, "events[" + std::to_string(index) + "]"};
  if (!e.is_object()) r.Fail("", "expected an object");
  ScriptedInput::Event ev;
  const std::string type = r.String("type");
  // Grows with the keys that the event's type accepts and is compared with the actual keys at the
  // end, once the type is known, so a misspelled optional key fails instead of silently taking its
  // default.
  std::set<std::string> allowed{"type", "frame", "time", "after"};
  if (r.Find("after")) ev.after = r.String("after");
  if (type == "move" || type == "down" || type == "up") {
    ev.type = type == "move"   ? ScriptedInput::Type::Move
              : type == "down" ? ScriptedInput::Type::Down
                               : ScriptedInput::Type::Up;
    ev.hasPosition = type == "move" || r.Find("x") || r.Find("y");
    ev.position = r.Position(type == "move");
    allowed.insert({"x", "y"});
    if (type != "move") {
      ev.button = r.Integer("button", 0);
      if (ev.button < 0 || ev.button >= Input::kButtons) r.Fail("button", "expected 0 to 7");
      allowed.insert("button");
    }
  } else if (type == "touch") {
    ev.type = ScriptedInput::Type::Touch;
    ev.id = r.Integer("id");
    ev.hasPosition = true;
    ev.position = r.Position(true);
    const std::string phase = r.String("phase");
    if (phase == "began")
      ev.phase = TouchPhase::Began;
    else if (phase == "moved")
      ev.phase = TouchPhase::Moved;
    else if (phase == "stationary")
      ev.phase = TouchPhase::Stationary;
    else if (phase == "ended")
      ev.phase = TouchPhase::Ended;
    else if (phase == "canceled")
      ev.phase = TouchPhase::Canceled;
    else
      r.Fail("phase", "expected began, moved, stationary, ended or canceled");
    allowed.insert({"id", "x", "y", "phase"});
  } else if (type == "scroll") {
    ev.type = ScriptedInput::Type::Scroll;
    ev.scroll = {static_cast<float>(r.Number("dx", 0.0)), static_cast<float>(r.Number("dy", 0.0))};
    allowed.insert({"dx", "dy"});
  } else if (type == "key") {
    ev.type = ScriptedInput::Type::Key;
    ev.key = r.String("key");
    ev.down = r.Bool("down");
    allowed.insert({"key", "down"});
  } else {
    r.Fail("type", "unknown event type \"" + type + "\" (move, down, up, touch, scroll, key)");
  }
  const bool has_frame = r.Find("frame") != nullptr, has_time = r.Find("time") != nullptr;
  // Equal flags mean both keys or neither: with both the error points at "time", with neither at
  // "frame".
  if (has_frame == has_time)
    r.Fail(has_frame ? "time" : "frame", "give exactly one of frame and time");
  if (has_frame) {
    ev.frame = r.Integer("frame");
    if (ev.frame < 0) r.Fail("frame", "expected a frame number of 0 or more");
  } else {
    ev.byTime = true;
    ev.time = r.Number("time");
    // Written as a negation so that NaN, which compares false with everything, is refused too.
    if (!(ev.time >= 0)) r.Fail("time", "expected seconds of 0 or more");
  }
  for (const auto& [key, value] : e.items()) {
    if (!allowed.count(key)) r.Fail(key, "unknown key for a \"" + type + "\" event");
  }
  return ev;
}

}  // namespace

// The initializers read events_.size() after the move, which works because events_ is declared
// before the other members and so is already filled.
ScriptedInput::ScriptedInput(std::vector<Event> events)
    : events_(std::move(events)),
      gateOf_(events_.size(), -1),
      delivered_(events_.size(), false),
      remaining_(events_.size()) {
  std::map<std::string, int> index;
  std::vector<std::string> texts;
  for (size_t i = 0; i < events_.size(); ++i) {
    const std::string& after = events_[i].after;
    if (after.empty()) continue;
    // Equal texts share a gate: "A", "B", "A" give two texts and gateOf_ 0, 1, 0. emplace leaves
    // an existing entry alone and returns it.
    auto [it, added] = index.emplace(after, static_cast<int>(texts.size()));
    if (added) texts.push_back(after);
    gateOf_[i] = it->second;
  }
  if (texts.empty()) return;
  gates_ = std::make_shared<Gates>();
  // Texts and flags are complete before the listener exists, since its callback may run as soon as
  // it is created and reads the texts without expecting them to change.
  gates_->texts = std::move(texts);
  gates_->seen.assign(gates_->texts.size(), false);
  opened_.assign(gates_->texts.size(), std::nullopt);
  // The callback points at the gates without owning them: the listener is their last member,
  // so it is gone before the rest of them.
  Gates* g = gates_.get();
  gates_->listener = std::make_unique<log::Listener>([g](std::string_view line) {
    std::lock_guard lock(g->mutex);
    for (size_t i = 0; i < g->texts.size(); ++i) {
      // Flags are set and not cleared, so later matching lines change nothing, and one line can
      // set several gates' flags.
      if (!g->seen[i] && line.find(g->texts[i]) != std::string_view::npos) g->seen[i] = true;
    }
  });
}

void ScriptedInput::OpenGates(const Input& input) {
  if (!gates_) return;
  // Held just for this copy and released on return, before Pump makes Input calls that may log and
  // so bring the listener back to the same mutex.
  std::lock_guard lock(gates_->mutex);
  for (size_t i = 0; i < opened_.size(); ++i) {
    // Stamped once with the current frame: a line logged while frame 12 runs is picked up by the
    // Pump of frame 13, and the gate's events count from 13.
    if (!opened_[i] && gates_->seen[i]) opened_[i] = Opened{input.frame(), input.time()};
  }
}

ScriptedInput ScriptedInput::FromJson(const nlohmann::json& j, const std::string& source) {
  if (!j.is_object()) throw ContentError(source, "", "expected an object with \"events\"");
  for (const auto& [key, value] : j.items()) {
    if (key != "events" && key != "description") throw ContentError(source, key, "unknown key");
  }
  auto it = j.find("events");
  if (it == j.end() || !it->is_array()) {
    throw ContentError(source, "events", "expected an array of events");
  }
  std::vector<Event> events;
  events.reserve(it->size());
  for (size_t i = 0; i < it->size(); ++i) events.push_back(ParseEvent((*it)[i], source, i));
  return ScriptedInput(std::move(events));
}

ScriptedInput ScriptedInput::Load(const std::filesystem::path& file) {
  return FromJson(ReadJsonFile(file), file.string());
}

void ScriptedInput::Pump(Input& input) {
  // Time events fire at the first frame whose time has reached theirs (a hair of slack for
  // frame times summed in floating point).
  OpenGates(input);
  const double now = input.time() + 1e-9;
  // Events may fall due out of list order. If 0 and 2 are delivered while 1 waits, next_ stops at
  // 1 and the scan has to step over 2.
  for (size_t i = next_; i < events_.size(); ++i) {
    if (delivered_[i]) continue;
    const Event& e = events_[i];
    // Without a gate the event's own numbers are absolute, counted from zero.
    Opened from{0, 0};
    if (gateOf_[i] >= 0) {
      const auto& opened = opened_[static_cast<size_t>(gateOf_[i])];
      if (!opened) continue;
      from = *opened;
    }
    // A gate opened in frame 40 makes "frame": 30 due in frame 70. Because the test is "reached"
    // and not "equal", an event whose frame was skipped is still delivered at the next Pump.
    const bool due = e.byTime ? from.time + e.time <= now : from.frame + e.frame <= input.frame();
    if (!due) continue;
    delivered_[i] = true;
    --remaining_;
    switch (e.type) {
      case Type::Move:
        input.OnPointerMove(e.position);
        break;
      case Type::Down:
      case Type::Up:
        // The pointer moves first so that the press, and the touch a left press starts, begins at
        // the given position; without one it uses wherever the pointer is.
        if (e.hasPosition) input.OnPointerMove(e.position);
        input.OnMouseButton(e.button, e.type == Type::Down);
        break;
      case Type::Touch:
        input.OnTouch(e.id, e.phase, e.position);
        break;
      case Type::Scroll:
        input.OnScroll(e.scroll);
        break;
      case Type::Key:
        input.OnKey(e.key, e.down);
        break;
    }
  }
  while (next_ < events_.size() && delivered_[next_]) ++next_;
}

int64_t ScriptedInput::lastFrame() const {
  int64_t last = 0;
  for (const Event& e : events_) {
    // Timed and gated events have no frame number known in advance, so they are left out. The list
    // need not be sorted, hence the maximum.
    if (!e.byTime && e.after.empty()) last = std::max(last, e.frame);
  }
  return last;
}

void PrepareInputFrame(Input& input, const Engine& engine, float unscaled_dt,
                       ScriptedInput* script) {
  const Time& t = engine.time();
  // The engine has not advanced its clock yet, so the coming frame is one past frameCount: with a
  // count of 0, input for frame 1 is prepared.
  input.BeginFrame(t.frameCount + 1, t.unscaledTime + unscaled_dt);
  if (script) script->Pump(input);
}

}  // namespace vorkan::engine
