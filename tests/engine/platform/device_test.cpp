/*
 * Checks what Device tells about the machine and what it does for the game: a lasting identifier,
 * the language, opening web addresses, the clipboard and the screen size. The identifier lives in
 * a device-id file in the folder given to Device, so a second Device on the same folder shows
 * whether it was kept. Parsing rules are tested through free functions on plain strings, and the
 * tests that need the environment change it through ScopedEnv.
 */
#include "engine/platform/device.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>

#include "engine/core/clock.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/detached_process.hpp"
#include "engine/platform/web_address.hpp"
#include "tests/engine/platform/temp_dir.hpp"

namespace vorkan::engine {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Sets an environment variable for one scope and restores it after.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied because setenv may invalidate the
  // pointer that getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  // Empty when the variable was not set, which differs from set to an empty string: the destructor
  // then unsets it again.
  std::optional<std::string> old_;
};

TEST(DeviceIdTest, MadeOnceAndKept) {
  TempDir dir;
  std::string id;
  {
    log::Capture capture;
    Device first(dir.path());
    id = first.deviceUniqueIdentifier();
    EXPECT_TRUE(IsDeviceId(id)) << id;
    EXPECT_EQ(first.deviceUniqueIdentifier(), id);
    EXPECT_TRUE(capture.Contains("new device identifier"));
  }
  EXPECT_EQ(ReadBytes(dir / "device-id"), id + "\n");
  // A new object has no memory of the first, so an equal identifier must have come from the file.
  Device second(dir.path());
  EXPECT_EQ(second.deviceUniqueIdentifier(), id);

  TempDir other;
  // Another folder on the same machine gives another identifier, so it is not derived from the
  // hardware.
  EXPECT_NE(Device(other.path()).deviceUniqueIdentifier(), id);
}

TEST(DeviceIdTest, AcceptsTheIdWithOrWithoutLineEnd) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  for (const std::string& content : {id, id + "\n", id + "\r\n", "  " + id + "  \n"}) {
    TempDir dir;
    WriteBytes(dir / "device-id", content);
    EXPECT_EQ(Device(dir.path()).deviceUniqueIdentifier(), id);
    EXPECT_EQ(ReadBytes(dir / "device-id"), content);  // left untouched
  }
}

TEST(DeviceIdTest, DamagedFileIsKeptAsideAndReplaced) {
  // Valid content is exactly 32 lowercase hex digits. The last entry has 16 digits, a zero byte
  // and 15 digits, 32 bytes in all; its length is passed because the string would otherwise end at
  // the zero byte. The literal is split there so that the digits after \0 are not read as part of
  // the escape.
  const std::string damaged[] = {
      "",
      "garbage",
      "0123456789abcdef0123456789abcde",    // 31 digits
      "0123456789abcdef0123456789abcdef0",  // 33
      "0123456789ABCDEF0123456789ABCDEF",   // not ours: we write lowercase
      "0123456789abcdef 0123456789abcdef",
      std::string("0123456789abcdef\0"
                  "0123456789abcde",
                  32),
  };
  for (const auto& content : damaged) {
    SCOPED_TRACE(content);
    TempDir dir;
    WriteBytes(dir / "device-id", content);
    // Never advanced, so its starting time fixes the stamp in the name of the file kept aside.
    ManualClock clock;
    log::Capture capture;
    std::string id = Device(dir.path(), &clock).deviceUniqueIdentifier();
    EXPECT_TRUE(IsDeviceId(id));
    EXPECT_TRUE(capture.Contains("does not hold a device identifier"));
    EXPECT_EQ(ReadBytes(dir / "device-id"), id + "\n");
    EXPECT_EQ(ReadBytes(dir / "device-id.corrupt-20210101T000000Z"), content);
    EXPECT_EQ(Device(dir.path()).deviceUniqueIdentifier(), id);
  }
}

TEST(DeviceIdTest, FifoUnderTheNameDoesNotHang) {
  TempDir dir;
  // Opening a FIFO for reading normally blocks until someone writes, so a plain open would hang
  // here. The FIFO must end up replaced by a regular file.
  ASSERT_EQ(mkfifo((dir / "device-id").c_str(), 0600), 0);
  log::Capture capture;
  EXPECT_TRUE(IsDeviceId(Device(dir.path()).deviceUniqueIdentifier()));
  EXPECT_TRUE(capture.Contains("cannot read"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "device-id"));
}

TEST(DeviceIdTest, UnwritableFolderGivesAnIdForThisRun) {
  TempDir dir;
  WriteBytes(dir / "file", "");
  // Nothing can be created below a regular file, even by root. The capture starts after the
  // constructor, so the message it finds comes from asking for the identifier.
  Device device(dir / "file");  // a "folder" that is a file
  log::Capture capture;
  std::string id = device.deviceUniqueIdentifier();
  EXPECT_TRUE(IsDeviceId(id));
  // With no file to read back, the object itself must remember the identifier.
  EXPECT_EQ(device.deviceUniqueIdentifier(), id);
  EXPECT_TRUE(capture.Contains("holds for this run only"));
}

TEST(DeviceTest, LanguageFromLocale) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  // The first non-empty value wins, in the order LC_ALL, LC_MESSAGES, LANG. The part before '_',
  // '.' or '@' is taken in lowercase; a single letter, a digit or non-ASCII bytes in it give "en".
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, "fr_FR.UTF-8", "fr"},
      {nullptr, "de_DE@euro", "fr_FR.UTF-8", "de"},
      {"es_ES", "de_DE", "fr_FR", "es"},
      {"", "", "pt_BR.UTF-8", "pt"},  // empty counts as unset
      {nullptr, nullptr, "C", "en"},
      {nullptr, nullptr, "C.UTF-8", "en"},
      {nullptr, nullptr, "POSIX", "en"},
      {nullptr, nullptr, "FR", "fr"},
      {nullptr, nullptr, "fil_PH", "fil"},
      {nullptr, nullptr, "sr_RS@latin", "sr"},
      {nullptr, nullptr, "x", "en"},
      {nullptr, nullptr, "e1_XX", "en"},
      {nullptr, nullptr, "\xC3\xA9\xC3\xA9", "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + "/" + (c.lcMessages ? c.lcMessages : "-") +
                 "/" + (c.lang ? c.lang : "-"));
    EXPECT_EQ(LanguageFromLocale(c.lcAll, c.lcMessages, c.lang), c.expected);
  }
  // LC_ALL is cleared because a value from the user's own session would win over the other two.
  ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", "it_IT.UTF-8"), lang("LANG", "en_US");
  TempDir dir;
  EXPECT_EQ(Device(dir.path()).systemLanguage(), "it");
}

TEST(DeviceTest, WebAddressCheck) {
  const char* refused[] = {
      "",
      "ftp://example.com/",
      "file:///etc/passwd",
      "javascript:alert(1)",
      "xdg-open",
      "--help",
      "http://",
      "https:///path",
      "http:/example.com",
      "http://exa mple.com",
      "http://example.com/\n--x",
      "https://example.com/\x7f",
      "https://ex\xC3\xA9mple.com",
  };
  for (const char* url : refused) EXPECT_FALSE(IsWebAddress(url)) << url;
  // Well formed but 2062 characters long, so only its length can get it refused.
  EXPECT_FALSE(IsWebAddress("https://e.com/" + std::string(2048, 'a')));
  // Shell characters are allowed, as the address is passed on as plain text, and the scheme may be
  // in capitals.
  for (const char* url :
       {"http://example.com", "https://example.com/game?id=1&x=$(rm);y", "HTTPS://A.B/"}) {
    EXPECT_TRUE(IsWebAddress(url)) << url;
  }
}

TEST(DeviceTest, OpenURLPassesOnlyWebAddressesToTheOpener) {
  TempDir dir;
  Device device(dir.path());
  std::vector<std::string> opened;
  // Takes the place of the real opener, so no browser starts and each address that gets through is
  // recorded.
  device.SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  log::Capture capture;
  EXPECT_FALSE(device.OpenURL("file:///etc/passwd"));
  EXPECT_FALSE(device.OpenURL("-x https://a.b"));
  EXPECT_TRUE(capture.Contains("refused to open"));
  EXPECT_TRUE(device.OpenURL("https://store.example/app?id=7"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://store.example/app?id=7"});
}

// The real opener path: a stand-in xdg-open in PATH writes its first argument into a FIFO,
// and the test blocks on the FIFO rather than sleeping. The shell metacharacters arrive as
// plain text, and no file named by them appears.
TEST(DeviceTest, OpenURLRunsXdgOpenWithoutAShell) {
  TempDir dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteBytes(dir / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$VORKAN_TEST_FIFO\"\n");
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  ScopedEnv path("PATH", dir.path().c_str()), target("VORKAN_TEST_FIFO", fifo.c_str());
  // ${IFS} takes the place of a space, because an address with a real space would be refused
  // before reaching the opener.
  const std::string url =
      "https://example.com/?a=$(touch${IFS}" + (dir / "pwned").string() + ");b=`id`&c='\"";

  Device device(dir.path());
  // Must stop the test on failure: with no program started, the open below would wait for a writer
  // forever.
  ASSERT_TRUE(device.OpenURL(url));
  int in = open(fifo.c_str(), O_RDONLY);  // returns once the stand-in opened it for writing
  ASSERT_GE(in, 0);
  std::string received;
  char buffer[512];
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<size_t>(n));
  close(in);
  EXPECT_EQ(received, url);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(DeviceTest, SpawnDetachedReportsAMissingProgram) {
  log::Capture capture;
  EXPECT_FALSE(SpawnDetached({"vorkan-no-such-program"}));
  EXPECT_TRUE(capture.Contains("not found in PATH"));
  EXPECT_TRUE(SpawnDetached({"true"}));
}

TEST(DeviceTest, FactsAndOverrides) {
  TempDir dir;
  Device device(dir.path());
  EXPECT_GE(device.processorCount(), 1);
  device.SetProcessorCount(5);
  EXPECT_EQ(device.processorCount(), 5);
  // Zero removes the override and brings the real count back. hardware_concurrency may itself
  // return 0 when unknown, hence the minimum of 1.
  device.SetProcessorCount(0);
  EXPECT_EQ(device.processorCount(),
            static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));

  EXPECT_EQ(device.platform(), "Linux");
  EXPECT_FALSE(device.deviceModel().empty());

  EXPECT_EQ(device.screenWidth(), 800);
  EXPECT_EQ(device.screenHeight(), 480);
  device.SetScreenSize(1920, 1080);
  // A zero width rejects the pair as a whole, so the valid height of 100 is not taken either.
  device.SetScreenSize(0, 100);  // ignored
  EXPECT_EQ(device.screenWidth(), 1920);
  EXPECT_EQ(device.screenHeight(), 1080);

  EXPECT_FALSE(device.quitRequested());
  // Returns to the caller: quitting is a request that can be read afterwards, not an immediate
  // exit.
  device.Quit();
  EXPECT_TRUE(device.quitRequested());
}

TEST(DeviceTest, ClipboardInProcessOrThroughBackend) {
  TempDir dir;
  Device device(dir.path());
  device.SetClipboard("abc");
  EXPECT_EQ(device.GetClipboard(), "abc");
  std::string desktop = "from desktop";
  // From here both directions go through the desktop string, and the "abc" held in the process is
  // neither read nor overwritten. That is why it comes back once the backend is removed.
  device.SetClipboardBackend({[&](std::string_view t) { desktop = t; }, [&] { return desktop; }});
  EXPECT_EQ(device.GetClipboard(), "from desktop");
  device.SetClipboard("xyz");
  EXPECT_EQ(desktop, "xyz");
  device.SetClipboardBackend({});
  EXPECT_EQ(device.GetClipboard(), "abc");
}

TEST(DeviceTest, ModelFromFirmwareFile) {
  TempDir dir;
  struct Case {
    const char* content;
    const char* expected;
  };
  // Surrounding spaces are trimmed but inner ones kept. Filler text that names no model counts as
  // no answer, like an empty or missing file.
  const Case cases[] = {
      {"ThinkPad X13 Gen 2\n", "ThinkPad X13 Gen 2"},
      {"  Standard PC (Q35 + ICH9, 2009)  \n", "Standard PC (Q35 + ICH9, 2009)"},
      {"To Be Filled By O.E.M.\n", "Linux PC"},
      {"Default string\n", "Linux PC"},
      {"\n", "Linux PC"},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "product_name", c.content);
    EXPECT_EQ(DeviceModelFromFile(dir / "product_name"), c.expected) << c.content;
  }
  EXPECT_EQ(DeviceModelFromFile(dir / "missing"), "Linux PC");
}

}  // namespace
}  // namespace vorkan::engine
