#pragma once
// Device facts the game asks for: processor count, the device's unique identifier (the
// player's identity at the game service), model name, platform, system language, screen
// size, opening a web page, quitting, and the clipboard.
//
// Main thread only, except quitRequested()/Quit(), which any thread (or a signal path that
// the app loop sets up) may call.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorkan::engine {

class Clock;

class Device {
 public:
  // `dataDir` holds "device-id". `clock` dates the name of a damaged id file kept aside
  // (system clock when null).
  explicit Device(std::filesystem::path dataDir, const Clock* clock = nullptr);

  // Logical processors; std::thread::hardware_concurrency() (at least 1) unless overridden.
  int processorCount() const;
  // Overrides processorCount() (tests, `--threads`); 0 or less returns to the real count.
  void SetProcessorCount(int count);

  // A random 128-bit identifier as 32 lowercase hex digits, made at the first call and kept
  // in <data dir>/device-id from then on. A damaged id file is kept aside as
  // "device-id.corrupt-<stamp>" and replaced by a new id. If the id cannot be written, it is
  // used for this run only (logged).
  std::string deviceUniqueIdentifier() const;
  // The machine's product name from the firmware tables, else "Linux PC".
  std::string deviceModel() const;
  std::string platform() const { return "Linux"; }
  // Two- or three-letter language code of the user's locale ("en", "fr"), else "en".
  std::string systemLanguage() const;

  // Window size in pixels; the window sets it on creation and resize. Default 800x480.
  int screenWidth() const { return screen_width_; }
  int screenHeight() const { return screen_height_; }
  void SetScreenSize(int width, int height);

  // Opens an http:// or https:// address in the desktop's browser (xdg-open, run without a
  // shell). Anything else (see IsWebAddress) is refused and logged. True when the opener was
  // started.
  bool OpenURL(std::string_view url);
  // Replaces the way addresses are opened (the window's own opener; tests). Only addresses
  // that passed the check above reach it. An empty function restores xdg-open.
  void SetUrlOpener(std::function<bool(const std::string& url)> opener);

  // Asks the app loop to end after the current frame.
  void Quit() { quit_requested_.store(true, std::memory_order_relaxed); }
  bool quitRequested() const { return quit_requested_.load(std::memory_order_relaxed); }

  // Clipboard text. In-process until the window routes it to the desktop's clipboard through
  // SetClipboardBackend.
  void SetClipboard(std::string_view text);
  std::string GetClipboard() const;
  struct ClipboardBackend {
    std::function<void(std::string_view)> set;
    std::function<std::string()> get;
  };
  // Both functions set: the clipboard goes through them; otherwise back to in-process text.
  void SetClipboardBackend(ClipboardBackend backend);

  const std::filesystem::path& dataDir() const { return data_dir_; }

 private:
  std::filesystem::path data_dir_;
  const Clock* clock_;
  int processor_override_ = 0;
  mutable std::optional<std::string> unique_id_;  // made or read on first use
  mutable std::optional<std::string> model_;
  int screen_width_ = 800;
  int screen_height_ = 480;
  std::function<bool(const std::string&)> url_opener_;
  std::atomic<bool> quit_requested_{false};
  std::string clipboard_;
  ClipboardBackend clipboard_backend_;
};

// The language code of the locale that governs messages: the first set of LC_ALL,
// LC_MESSAGES and LANG ("fr_FR.UTF-8" -> "fr"); "C", "POSIX", unset or malformed give "en".
// Null pointers stand for unset variables.
std::string LanguageFromLocale(const char* lc_all, const char* lc_messages, const char* lang);

// The product name in a firmware table file such as /sys/devices/virtual/dmi/id/product_name,
// trimmed; "Linux PC" when missing, empty or a vendor placeholder.
std::string DeviceModelFromFile(const std::filesystem::path& file);

// True for text of exactly 32 lowercase hex digits.
bool IsDeviceId(std::string_view text);

}  // namespace vorkan::engine
