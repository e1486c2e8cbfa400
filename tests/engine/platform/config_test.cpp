/*
 * Checks how the text of vorkan.toml becomes a Config, and what is logged on the way. A syntax
 * error or an unreadable file costs every setting, while a bad value costs only its own key. Tests
 * about the file write it into a temporary folder and go through Config::Load; tests about single
 * values hand text to Config::Parse, with a name that the messages repeat. A log::Capture has to
 * exist before the call whose messages are checked.
 */
#include "engine/platform/config.hpp"

#include <gtest/gtest.h>

#include "engine/core/log.hpp"
#include "tests/engine/platform/temp_dir.hpp"

namespace vorkan::engine {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// Compares with literals, so a changed default in Config fails here until the number is changed
// too.
void ExpectDefaults(const Config& c) {
  const Config d;
  EXPECT_EQ(c.service_url, "");
  EXPECT_EQ(c.store_page_android, "");
  EXPECT_EQ(c.ads_game_id_ios, "");
  EXPECT_EQ(c.window_width, 1280);
  EXPECT_EQ(c.window_height, 720);
  EXPECT_FALSE(c.fullscreen);
  EXPECT_EQ(c.sound_volume, 1.0f);
  EXPECT_EQ(c.music_volume, 1.0f);
  EXPECT_EQ(c.graphics_quality, 2);
  EXPECT_TRUE(c.keys.empty());
}

// Each key in the file gets a value other than its default, so a key that is not read shows up.
TEST(ConfigTest, FullFile) {
  TempDir dir;
  WriteBytes(dir / "vorkan.toml", R"(
service_url = "https://play.example.com/rts/"
store_page_android = "https://store.example/android"
store_page_ios = "https://store.example/ios"
store_page_desktop = "https://store.example/desktop"
ads_game_id_android = "1234567"
ads_game_id_ios = "7654321"
window_width = 1920
window_height = 1080
fullscreen = true
sound_volume = 0.25
music_volume = 0
graphics_quality = 1

[keys]
camera_left = "A"
pause = "Escape"
)");
  log::Capture capture;
  Config c = Config::Load(dir.path());
  EXPECT_EQ(c.service_url, "https://play.example.com/rts/");
  EXPECT_EQ(c.store_page_android, "https://store.example/android");
  EXPECT_EQ(c.store_page_ios, "https://store.example/ios");
  EXPECT_EQ(c.store_page_desktop, "https://store.example/desktop");
  EXPECT_EQ(c.ads_game_id_android, "1234567");
  EXPECT_EQ(c.ads_game_id_ios, "7654321");
  EXPECT_EQ(c.window_width, 1920);
  EXPECT_EQ(c.window_height, 1080);
  EXPECT_TRUE(c.fullscreen);
  EXPECT_EQ(c.sound_volume, 0.25f);
  // Written in the file as the integer 0, so a volume must accept whole numbers as well as
  // fractions, and the lower end of its range.
  EXPECT_EQ(c.music_volume, 0.0f);
  EXPECT_EQ(c.graphics_quality, 1);
  EXPECT_EQ(c.keys,
            (std::map<std::string, std::string>{{"camera_left", "A"}, {"pause", "Escape"}}));
  // This needs the final slash on service_url above: an address without one is completed and
  // logged.
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(ConfigTest, MissingOrEmptyFileGivesDefaultsQuietly) {
  TempDir dir;
  {
    // The inner scope ends this capture before the empty file is loaded, which must log nothing at
    // all.
    log::Capture capture;
    ExpectDefaults(Config::Load(dir.path()));
    EXPECT_EQ(capture.Count("config"), 1u);  // one informational line
  }
  WriteBytes(dir / "vorkan.toml", "");
  log::Capture capture;
  ExpectDefaults(Config::Load(dir.path()));
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(ConfigTest, MalformedFileGivesEveryDefault) {
  TempDir dir;
  WriteBytes(dir / "vorkan.toml", "window_width = 1920\nfullscreen = tru\n");
  log::Capture capture;
  ExpectDefaults(Config::Load(dir.path()));
  EXPECT_TRUE(capture.Contains("config " + (dir / "vorkan.toml").string() + ": line 2"));
}

TEST(ConfigTest, UnreadableFileGivesEveryDefault) {
  TempDir dir;
  // A folder under the file's name cannot be read as a file by anyone, whereas removed permissions
  // would not stop root.
  std::filesystem::create_directory(dir / "vorkan.toml");
  log::Capture capture;
  ExpectDefaults(Config::Load(dir.path()));
  EXPECT_TRUE(capture.Contains("cannot read it"));
}

// Each bad line sits beside a good one: only the bad key falls back.
TEST(ConfigTest, BadValueFallsBackForThatKeyOnly) {
  struct Case {
    const char* line;
    const char* key;
  };
  // Covers wrong types, wrong address schemes and values out of range. 99999999999 does not fit a
  // 32-bit int, and nan compares false with both limits, so a check that only rejects "below" or
  // "above" would let it in.
  const Case cases[] = {
      {"service_url = 5", "service_url"},
      {"service_url = \"ftp://files.example\"", "service_url"},
      {"store_page_ios = \"javascript:alert(1)\"", "store_page_ios"},
      {"store_page_desktop = [\"https://a.b\"]", "store_page_desktop"},
      {"ads_game_id_android = 1234567", "ads_game_id_android"},
      {"window_width = \"wide\"", "window_width"},
      {"window_width = 100", "window_width"},
      {"window_width = 99999999999", "window_width"},
      {"window_width = 1280.5", "window_width"},
      {"fullscreen = 1", "fullscreen"},
      {"sound_volume = 1.5", "sound_volume"},
      {"sound_volume = -0.1", "sound_volume"},
      {"music_volume = nan", "music_volume"},
      {"music_volume = \"loud\"", "music_volume"},
      {"graphics_quality = 3", "graphics_quality"},
      {"graphics_quality = 0", "graphics_quality"},
      {"keys = \"WASD\"", "keys"},
      {"ads = true", "ads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    log::Capture capture;
    // The good line comes after the bad one, so it also shows that reading goes on past the
    // problem.
    Config config = Config::Parse(std::string(c.line) + "\nwindow_height = 900\n", "test.toml");
    EXPECT_EQ(config.window_height, 900);
    // Put back to the default so that ExpectDefaults can check the remaining settings.
    config.window_height = 720;
    ExpectDefaults(config);
    EXPECT_TRUE(capture.Contains(std::string("config test.toml: key '") + c.key + "'"));
  }
}

TEST(ConfigTest, BadKeyBindingIsSkipped) {
  log::Capture capture;
  // An integer and an empty string are both refused as bindings, and the message names them with
  // their table, as in keys.jump.
  Config c = Config::Parse("[keys]\nfire = \"Space\"\njump = 5\nduck = \"\"\n", "test.toml");
  EXPECT_EQ(c.keys, (std::map<std::string, std::string>{{"fire", "Space"}}));
  EXPECT_TRUE(capture.Contains("key 'keys.jump'"));
  EXPECT_TRUE(capture.Contains("key 'keys.duck'"));
}

TEST(ConfigTest, AdsTableTurnsTheVideoBetweenBattlesOff) {
  EXPECT_TRUE(Config::Parse("", "t").ads_video_between_battles);
  EXPECT_FALSE(
      Config::Parse("[ads]\nvideo_between_battles = false\n", "t").ads_video_between_battles);
  log::Capture capture;
  // The string "no" is not a boolean, so the setting falls back to true and is not read as false.
  const Config c = Config::Parse("[ads]\nvideo_between_battles = \"no\"\nbanner = 1\n", "t");
  EXPECT_TRUE(c.ads_video_between_battles);
  EXPECT_TRUE(capture.Contains("key 'ads.video_between_battles'"));
  EXPECT_TRUE(capture.Contains("unknown key 'ads.banner'"));
}

TEST(ConfigTest, UnknownKeysAreNamed) {
  log::Capture capture;
  // An unknown table is named once, as audio, without its entries. fullscreen has to stand above
  // [audio], since in TOML it would otherwise belong to that table.
  Config c =
      Config::Parse("windowwidth = 5\nfullscreen = true\n[audio]\nvolume = 1\n", "test.toml");
  EXPECT_TRUE(c.fullscreen);
  EXPECT_TRUE(capture.Contains("unknown key 'windowwidth'"));
  EXPECT_TRUE(capture.Contains("unknown key 'audio'"));
}

TEST(ConfigTest, ServiceUrlGetsItsFinalSlash) {
  log::Capture capture;
  // The address is still used: the slash is added and the change is logged.
  EXPECT_EQ(Config::Parse("service_url = \"http://127.0.0.1:8080\"", "t").service_url,
            "http://127.0.0.1:8080/");
  EXPECT_TRUE(capture.Contains("final '/'"));
}

}  // namespace
}  // namespace vorkan::engine
