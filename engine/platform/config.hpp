#pragma once
// The player's optional configuration file, <data dir>/vorkan.toml. Every key is optional;
// a missing file gives every default. A value of the wrong type or out of range is logged
// with the file and the key and that key keeps its default; a file that does not parse is
// logged with its line and column and gives every default; an unknown key is a warning.
// Loading never throws. Main thread, at start-up.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace vorkan::engine {

struct Config {
  static constexpr const char* kFileName = "vorkan.toml";

  // Base address of the game service, an http(s) URL ending in "/" (a missing final "/" is
  // added). Empty: the game starts its embedded local service.
  std::string service_url;
  // App store pages offered by the update button; empty when not set.
  std::string store_page_android;
  std::string store_page_ios;
  std::string store_page_desktop;
  // Identifiers of the game at the advertising service.
  std::string ads_game_id_android;
  std::string ads_game_id_ios;
  // [ads] video_between_battles: the house video between base visits (the rewarded video on
  // the player's own request stays).
  bool ads_video_between_battles = true;
  // Window size in pixels, each 320..16384.
  int window_width = 1280;
  int window_height = 720;
  bool fullscreen = false;
  // Volumes, 0 (silent) .. 1 (full).
  float sound_volume = 1.0f;
  float music_volume = 1.0f;
  // Graphics preset: 1 (fast) or 2 (full).
  int graphics_quality = 2;
  // [keys]: action name -> key name, both as written; the input layer gives them meaning.
  std::map<std::string, std::string> keys;

  // Reads <dataDir>/vorkan.toml.
  static Config Load(const std::filesystem::path& dataDir);
  // Parses TOML text; `source` names it in log lines.
  static Config Parse(std::string_view text, std::string_view source);
};

}  // namespace vorkan::engine
