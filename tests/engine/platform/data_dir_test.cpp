/*
 * Checks where the data folder is placed and that it and the device-id file in it are open to
 * their owner alone. DataDirFrom is tested on plain strings, without touching the environment. The
 * other tests let PrepareDataDir, SecureDataDir and Device work on real files in a temporary
 * folder and read the modes back through ModeOf.
 */
#include "engine/platform/data_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/platform/device.hpp"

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
  // An absolute first path wins, then .local/share under the home folder, then a folder relative
  // to the working directory. Null and empty count alike.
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
  // The missing parents a and b are created too, and the trailing slash is dropped from the
  // returned path.
  fs::path made = PrepareDataDir(dir / "a/b/vorkan/");
  EXPECT_EQ(made, dir / "a/b/vorkan");
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_EQ(PrepareDataDir(made), made);  // already there
}

TEST(DataDirTest, PrepareLogsWhenItCannot) {
  TempDir dir;
  testing::WriteBytes(dir / "file", "");
  log::Capture capture;
  // A regular file is in the way, so no folder can be made. The path still comes back, and the log
  // is the only sign of trouble.
  EXPECT_EQ(PrepareDataDir(dir / "file"), dir / "file");
  EXPECT_TRUE(capture.Contains("data directory"));
}

unsigned ModeOf(const fs::path& p) {
  // lstat describes a link itself and not its target. The mask keeps the setuid, setgid and sticky
  // bits, so a stray one fails the comparison.
  struct stat info {};
  EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
  return info.st_mode & 07777;
}

// Sets the process umask for one scope (these tests run on one thread).
struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(DataDirTest, ANewFolderAndIdentityAreTheOwnersAlone) {
  TempDir dir;
  Umask open_umask(0);  // the modes must not rely on a strict umask
  const fs::path made = PrepareDataDir(dir / "parent/vorkan");
  EXPECT_EQ(ModeOf(made), 0700u);
  const std::string id = Device(made).deviceUniqueIdentifier();
  EXPECT_TRUE(IsDeviceId(id));
  EXPECT_EQ(ModeOf(made / "device-id"), 0600u);
}

TEST(DataDirTest, AnOpenFolderAndIdentityAreTightenedAtStart) {
  struct Case {
    unsigned dir_mode, id_mode;
    bool logged;
  };
  const Case cases[] = {
      {0755, 0644, true},   // world-readable, as an older game left them
      {0770, 0660, true},   // group only
      {0700, 0600, false},  // already right: nothing to say
      {0700, 0400, false},  // stricter than needed stays as it is
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path data = dir / "vorkan";
    fs::create_directory(data);
    // Written before the modes are set, as a file with mode 0400 would refuse the write.
    testing::WriteBytes(data / "device-id", "0123456789abcdef0123456789abcdef\n");
    ::chmod(data.c_str(), c.dir_mode);
    ::chmod((data / "device-id").c_str(), c.id_mode);
    log::Capture capture;
    EXPECT_EQ(PrepareDataDir(data), data);
    EXPECT_EQ(ModeOf(data), 0700u) << std::oct << c.dir_mode;
    // Only the rights of group and others are removed: 0644 becomes 0600, while 0400 stays 0400
    // and does not gain write permission.
    EXPECT_EQ(ModeOf(data / "device-id"), c.id_mode & 0700) << std::oct << c.id_mode;
    EXPECT_EQ(capture.Contains("readable by other users"), c.logged) << std::oct << c.id_mode;
    // The identity itself is kept.
    EXPECT_EQ(Device(data).deviceUniqueIdentifier(), "0123456789abcdef0123456789abcdef");
  }
}

TEST(DataDirTest, AnIdentityLinkIsNotFollowed) {
  TempDir dir;
  const fs::path data = dir / "vorkan";
  fs::create_directory(data);
  testing::WriteBytes(dir / "elsewhere", "x");
  ::chmod((dir / "elsewhere").c_str(), 0644);
  fs::create_symlink(dir / "elsewhere", data / "device-id");
  log::Capture capture;
  // chmod follows links, so tightening by name alone would change the file elsewhere. The link is
  // refused and reported instead.
  EXPECT_FALSE(SecureDataDir(data));
  EXPECT_EQ(ModeOf(dir / "elsewhere"), 0644u);  // the link's target is not touched
  EXPECT_TRUE(capture.Contains("device-id"));
}

}  // namespace
}  // namespace vorkan::engine
