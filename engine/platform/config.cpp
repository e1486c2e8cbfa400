/*
 * Turns TOML text into a Config whose members start at their defaults and change only when a value
 * passes its check. Load reads the file under a size cap and hands the text to Parse, which walks
 * the top-level keys and passes each known one, with the member to fill, to a Reader method. That
 * method either assigns the member or logs and leaves it alone, so one bad key does not spoil the
 * others.
 */
#include "engine/platform/config.hpp"

#include <cmath>
#include <optional>

#include <toml++/toml.h>

#include "engine/core/log.hpp"
#include "engine/platform/stored_file.hpp"
#include "engine/platform/web_address.hpp"

namespace vorkan::engine {
namespace fs = std::filesystem;

namespace {

// Load passes this cap, 1,048,576 bytes, to ReadSmallFile; Parse has no limit of its own.
constexpr size_t kMaxFileBytes = 1 << 20;  // a hand-written config is a few hundred bytes
// Both bounds serve width and height alike and are inclusive: 320 is accepted, 319 is refused.
constexpr int64_t kMinWindow = 320;
constexpr int64_t kMaxWindow = 16384;

// Reads one key into a member, logging why a bad value is left at the default.
class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  void Reject(std::string_view key, std::string_view problem) const {
    log::Error("config {}: key '{}' {}; using the default", source_, key, problem);
  }

  void Text(const toml::node& node, std::string_view key, std::string& out) const {
    if (const auto* value = node.as_string()) {
      out = value->get();
    } else {
      Reject(key, "must be a text");
    }
  }

  // An empty text or an http(s) address.
  void Address(const toml::node& node, std::string_view key, std::string& out) const {
    std::string text;
    if (!node.is_string()) return Reject(key, "must be a text");
    text = node.as_string()->get();
    if (!text.empty() && !IsWebAddress(text)) {
      return Reject(key, "must be an http:// or https:// address");
    }
    // Assigned only after both checks, so a refused address leaves the member as it was.
    out = std::move(text);
  }

  void Integer(const toml::node& node, std::string_view key, int64_t min, int64_t max,
               int& out) const {
    const auto* value = node.as_integer();
    // The pointer is null for any other TOML type, so 1280.0 and "1280" are both refused. The
    // range is checked in 64 bits before the cast: 4294968576 is refused here, where narrowing it
    // first would wrap it to 1280.
    if (!value || value->get() < min || value->get() > max) {
      return Reject(key, fmt::format("must be an integer from {} to {}", min, max));
    }
    out = static_cast<int>(value->get());
  }

  void Flag(const toml::node& node, std::string_view key, bool& out) const {
    if (const auto* value = node.as_boolean()) {
      out = value->get();
    } else {
      Reject(key, "must be true or false");
    }
  }

  // A number 0..1; an integer (0 or 1) is accepted as well as a float.
  void Volume(const toml::node& node, std::string_view key, float& out) const {
    std::optional<double> number;
    if (const auto* f = node.as_floating_point()) number = f->get();
    if (const auto* i = node.as_integer()) number = static_cast<double>(i->get());
    // Text or any other type leaves the optional empty and is refused. The range test is negated
    // because comparisons with nan are false: "below 0 or above 1" would let nan through.
    if (!number || !(*number >= 0.0 && *number <= 1.0)) {  // also refuses nan
      return Reject(key, "must be a number from 0 to 1");
    }
    out = static_cast<float>(*number);
  }

  void Keys(const toml::node& node, std::map<std::string, std::string>& out) const {
    const auto* table = node.as_table();
    // A value that is not a table is refused whole, while inside a table each binding stands
    // alone: a bad one is logged under its dotted name and skipped, and the rest are still stored.
    if (!table) return Reject("keys", "must be a table of action = \"key name\"");
    for (auto&& [action, binding] : *table) {
      std::string name = "keys." + std::string(action.str());
      const auto* key_name = binding.as_string();
      if (!key_name || key_name->get().empty()) {
        Reject(name, "must be a non-empty text naming a key");
        continue;
      }
      out.insert_or_assign(std::string(action.str()), key_name->get());
    }
  }

  // [ads]: video_between_battles = true | false.
  void Ads(const toml::node& node, Config& config) const {
    const auto* table = node.as_table();
    if (!table) return Reject("ads", "must be a table");
    for (auto&& [name, value] : *table) {
      if (name.str() == "video_between_battles") {
        // The dotted name is given in full because Flag sees only the inner value and could not
        // tell the log which table it came from.
        Flag(value, "ads.video_between_battles", config.ads_video_between_battles);
      } else {
        Unknown("ads." + std::string(name.str()));
      }
    }
  }

  void Unknown(std::string_view key) const {
    log::Warn("config {}: unknown key '{}' ignored", source_, key);
  }

 private:
  // A view, not a copy: the text given to the constructor must outlive the Reader. Parse meets
  // this by keeping its Reader local.
  std::string_view source_;
};

}  // namespace

Config Config::Parse(std::string_view text, std::string_view source) {
  Config config;
  toml::table root;
  // A syntax error throws before any key is read, so the config returned from the handler is still
  // all defaults. TOML also forbids repeated keys, so the loop below meets each key once.
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& error) {
    log::Error("config {}: line {}, column {}: {}; using every default", source,
               error.source().begin.line, error.source().begin.column, error.description());
    return config;
  }

  const Reader read(source);
  for (auto&& [key_name, node] : root) {
    const std::string_view key = key_name.str();
    if (key == "service_url") {
      read.Address(node, key, config.service_url);
      // The empty test matters: an unset or refused address must stay empty to select the embedded
      // local service, and without the test it would become "/".
      if (!config.service_url.empty() && !config.service_url.ends_with('/')) {
        log::Warn("config {}: key 'service_url' gets its final '/' added", source);
        config.service_url += '/';
      }
    } else if (key == "store_page_android") {
      read.Address(node, key, config.store_page_android);
    } else if (key == "store_page_ios") {
      read.Address(node, key, config.store_page_ios);
    } else if (key == "store_page_desktop") {
      read.Address(node, key, config.store_page_desktop);
    } else if (key == "ads_game_id_android") {
      read.Text(node, key, config.ads_game_id_android);
    } else if (key == "ads_game_id_ios") {
      read.Text(node, key, config.ads_game_id_ios);
    } else if (key == "window_width") {
      read.Integer(node, key, kMinWindow, kMaxWindow, config.window_width);
    } else if (key == "window_height") {
      read.Integer(node, key, kMinWindow, kMaxWindow, config.window_height);
    } else if (key == "fullscreen") {
      read.Flag(node, key, config.fullscreen);
    } else if (key == "sound_volume") {
      read.Volume(node, key, config.sound_volume);
    } else if (key == "music_volume") {
      read.Volume(node, key, config.music_volume);
    } else if (key == "graphics_quality") {
      read.Integer(node, key, 1, 2, config.graphics_quality);
    } else if (key == "keys") {
      read.Keys(node, config.keys);
    } else if (key == "ads") {
      read.Ads(node, config);
    } else {
      read.Unknown(key);
    }
  }
  return config;
}

Config Config::Load(const fs::path& dataDir) {
  const fs::path file = dataDir / kFileName;
  std::error_code error;
  auto text = ReadSmallFile(file, kMaxFileBytes, error);
  if (!text) {
    // A missing file is the normal case for an optional configuration, so it is logged as
    // information; other read failures are errors.
    if (error == std::errc::no_such_file_or_directory) {
      log::Info("config: no {}; using the defaults", file.string());
    } else {
      log::Error("config {}: cannot read it: {}; using every default", file.string(),
                 error.message());
    }
    return Config{};
  }
  // The temporary string from file.string() lives until Parse returns, so the views of it held
  // there stay valid.
  return Parse(*text, file.string());
}

}  // namespace vorkan::engine
