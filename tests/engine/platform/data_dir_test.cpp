#include "engine/platform/data_dir.hpp"

#include <gtest/gtest.h>

#include "engine/core/log.hpp"
#include "tests/engine/platform/temp_dir.hpp"

namespace vorkan::engine {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(DataDirTest, DefaultFollowsTheBaseDirectoryRules) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/data", "/home/p", "/data/vorkan"},
      {nullptr, "/home/p", "/home/p/.local/share/vorkan"},
      {"", "/home/p", "/home/p/.local/share/vorkan"},
      {"relative/dir", "/home/p", "/home/p/.local/share/vorkan"},  // relative ones are ignored
      {nullptr, nullptr, "vorkan-data"},
      {nullptr, "", "vorkan-data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataDirFrom(c.xdg, c.home), fs::path(c.expected))
        << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
}

TEST(DataDirTest, PrepareCreatesTheFolder) {
  TempDir dir;
  fs::path made = PrepareDataDir(dir / "a/b/vorkan/");
  EXPECT_EQ(made, dir / "a/b/vorkan");
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_EQ(PrepareDataDir(made), made);  // already there
}

TEST(DataDirTest, PrepareLogsWhenItCannot) {
  TempDir dir;
  testing::WriteBytes(dir / "file", "");
  log::Capture capture;
  EXPECT_EQ(PrepareDataDir(dir / "file"), dir / "file");
  EXPECT_TRUE(capture.Contains("data directory"));
}

}  // namespace
}  // namespace vorkan::engine
