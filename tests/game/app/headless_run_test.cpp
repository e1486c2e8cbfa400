/*
 * Runs the built game program through the shell and judges it by its exit status, its printed
 * output and the settings it leaves on disk. Each test gives its runs a directory under the test
 * temp folder and a small frame limit, so a run ends by itself. The tests cover both good starts
 * and refused ones, where the message has to name the faulty item.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/platform/sqlite_settings_store.hpp"

namespace {

// Standard error is merged into the returned text, so refusals can be searched too. The pipe is
// read to its end before pclose waits for the program. The status is pclose's wait status rather
// than a plain exit code, so callers compare it only with zero. The shell splits args at spaces,
// so paths in it must contain none.
std::string RunGame(const std::string& args, int* status) {
  const std::string cmd = std::string(VORKAN_BIN_DIR) + "/vorkan " + args + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  *status = pclose(p);
  return out;
}

TEST(HeadlessRun, CountsStartsInTheStoredSettings) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "headless_data";
  // Cleared once before the loop and not between starts, so the counter has to go from 1 to 2
  // through the file alone.
  std::filesystem::remove_all(dir);
  for (int start = 1; start <= 2; ++start) {
    int status = -1;
    const std::string out = RunGame("--headless --frames 120 --data " + dir.string(), &status);
    ASSERT_EQ(status, 0) << out;
    // Opened after the program has exited and closed at the end of each pass, before the next
    // start uses the same file.
    auto store = vorkan::engine::SqliteSettingsStore::Open(dir / "settings.db");
    EXPECT_EQ(store->GetInt("counter"), start) << out;
  }
}

TEST(HeadlessRun, HelpListsEveryOption) {
  int status = -1;
  const std::string out = RunGame("--help", &status);
  EXPECT_EQ(status, 0);
  for (const char* opt : {"--headless", "--frames", "--fixed-dt", "--seed", "--data", "--scene",
                          "--script", "--screenshot"}) {
    EXPECT_NE(out.find(opt), std::string::npos) << opt;
  }
}

TEST(HeadlessRun, BrokenContentRefusesToStart) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "broken_content";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "scenes");
  FILE* f = std::fopen((dir / "scenes" / "loading.json").c_str(), "w");
  // Valid JSON whose only fault is an unregistered component type. The output must name both the
  // type and the file, so that a content author can find the mistake.
  std::fputs(R"({"buildIndex": 0, "objects": [{"components": [{"type": "NoSuchThing"}]}]})", f);
  std::fclose(f);
  int status = -1;
  const std::string out =
      RunGame("--headless --frames 1 --content " + dir.string() + " --data " + (dir / "d").string(),
              &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("NoSuchThing"), std::string::npos) << out;
  EXPECT_NE(out.find("loading.json"), std::string::npos) << out;
}

TEST(HeadlessRun, AScriptedTimelineDrivesTheScene) {
  const std::string fixture = std::string(VORKAN_SOURCE_DIR) + "/tests/game/app/fixtures/gestures";
  const auto data = std::filesystem::path(testing::TempDir()) / "gesture_data";
  int status = -1;
  const std::string out = RunGame("--headless --frames 12 --content " + fixture + " --script " +
                                      fixture + "/script.json --data " + data.string(),
                                  &status);
  ASSERT_EQ(status, 0) << out;
  // Twelve frames cover the last expected event, at frame 9. The lines follow a drag from x 100 to
  // 140, then a scroll and a key press.
  for (const char* line :
       {"frame 3 button 0 down at (100, 200)", "frame 5 touch 0 moved at (140, 200)",
        "frame 6 button 0 up at (140, 200)", "frame 8 scroll (0, 1)", "frame 9 key w down"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

TEST(HeadlessRun, ABrokenScriptIsRefusedWithItsKey) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "bad_script";
  std::filesystem::create_directories(dir);
  FILE* f = std::fopen((dir / "script.json").c_str(), "w");
  // The x coordinate is text where a number belongs. The refusal must give the path to the value,
  // events[0].x, counting events from zero.
  std::fputs(R"({"events": [{"frame": 1, "type": "down", "x": "left"}]})", f);
  std::fclose(f);
  int status = -1;
  const std::string out =
      RunGame("--headless --frames 2 --script " + (dir / "script.json").string() + " --data " +
                  (dir / "d").string(),
              &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("events[0].x"), std::string::npos) << out;
}

}  // namespace
