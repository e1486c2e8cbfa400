/*
 * Answers questions about the machine and its player, and passes web addresses and clipboard text
 * on. The identifier and model are worked out at the first call and then cached in mutable
 * members, while the language is read from the environment each time. Addresses and the clipboard
 * use a built-in path unless a callback has been set. The free functions at the end take their
 * inputs as parameters, and the Device methods supply the real environment variables and file
 * path.
 */
#include "engine/platform/device.hpp"

#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "engine/core/clock.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/detached_process.hpp"
#include "engine/platform/stored_file.hpp"
#include "engine/platform/web_address.hpp"

namespace vorkan::engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDeviceIdFile = "device-id";
constexpr const char* kFallbackModel = "Linux PC";
constexpr const char* kFallbackLanguage = "en";
constexpr const char* kProductNameFile = "/sys/devices/virtual/dmi/id/product_name";

// Returns a view into the caller's buffer, which must outlive it. NUL bytes are stripped like
// white space. The cast is needed because isspace is undefined for negative char values.
std::string_view Trim(std::string_view text) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\0'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A log-safe excerpt of untrusted text: at most 120 bytes, control bytes as "?".
std::string Excerpt(std::string_view text) {
  std::string out(text.substr(0, 120));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  // Tests the original length, so 120 bytes come back whole and 121 become 120 plus "...", at most
  // 123 in all.
  if (text.size() > 120) out += "...";
  return out;
}

// Moves the caller's state on and returns a mixed copy of it, so repeated calls draw a series of
// values from one seed.
uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::string NewDeviceId() {
  std::array<uint32_t, 4> words{};
  // Both the constructor and the draws can throw. The handler refills all four words, so a failure
  // halfway leaves no mixture.
  try {
    std::random_device entropy;  // the kernel's random source on Linux
    for (auto& w : words) w = entropy();
  } catch (const std::exception& e) {
    // No kernel randomness: time, process and address still make a clash unlikely.
    log::Warn("device: no random source ({}); deriving the identifier from time and process",
              e.what());
    uint64_t state =
        static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
        (static_cast<uint64_t>(::getpid()) << 32) ^ reinterpret_cast<uintptr_t>(&words);
    for (auto& w : words) w = static_cast<uint32_t>(SplitMix64(state));
  }
  // Zero padding makes four words exactly 32 digits, the form IsDeviceId accepts. Without it a
  // word of 0x1f would print as "1f" and the stored file would count as damaged at the next start.
  return fmt::format("{:08x}{:08x}{:08x}{:08x}", words[0], words[1], words[2], words[3]);
}

}  // namespace

Device::Device(fs::path dataDir, const Clock* clock)
    : data_dir_(std::move(dataDir)), clock_(clock) {}

int Device::processorCount() const {
  if (processor_override_ > 0) return processor_override_;
  // The library may return 0 when the count is unknown; callers are still given at least 1.
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

void Device::SetProcessorCount(int count) {
  // Negative counts are stored as 0, which processorCount reads as "no override".
  processor_override_ = count > 0 ? count : 0;
}

std::string Device::deviceUniqueIdentifier() const {
  if (unique_id_) return *unique_id_;
  const fs::path file = data_dir_ / kDeviceIdFile;
  std::error_code error;
  auto text = ReadSmallFile(file, 4096, error);
  bool damaged = false;
  if (text) {
    // The file is written with a final newline, so it must be trimmed before the exact length
    // check.
    std::string_view id = Trim(*text);
    if (IsDeviceId(id)) {
      unique_id_ = std::string(id);
      return *unique_id_;
    }
    log::Error("device: {} does not hold a device identifier ('{}'); making a new one",
               file.string(), Excerpt(id));
    // A file that exists but cannot be used counts as damaged, whether its content or the read
    // failed. A missing file is just a first run and skips the set-aside.
    damaged = true;
  } else if (error != std::errc::no_such_file_or_directory) {
    log::Error("device: cannot read {}: {}; making a new identifier", file.string(),
               error.message());
    damaged = true;
  }
  // This comes before the write below, which puts the new identifier under the same name and would
  // replace the old content.
  if (damaged) {
    const int64_t now = clock_ ? clock_->UtcTicks() : SystemClock().UtcTicks();
    SetAside(file, UtcStamp(now));  // logs; the replacement below is tried either way
  }
  std::string id = NewDeviceId();
  // Whoever reads the identifier can play as this player: owner only.
  if (WriteFileAtomically(file, id + "\n", 0600)) {
    log::Info("device: new device identifier kept in {}", file.string());
  } else {
    log::Error("device: the new identifier could not be kept in {}; it holds for this run only",
               file.string());
  }
  // Cached even when the write failed, so every later call in this run gives the same identifier.
  unique_id_ = std::move(id);
  return *unique_id_;
}

std::string Device::deviceModel() const {
  // The fallback name is cached too, so the file is tried once per Device.
  if (!model_) model_ = DeviceModelFromFile(kProductNameFile);
  return *model_;
}

std::string Device::systemLanguage() const {
  return LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

void Device::SetScreenSize(int width, int height) {
  // Both sizes change together or not at all: 1280x0 leaves the previous pair in place.
  if (width <= 0 || height <= 0) {
    log::Warn("device: ignored screen size {}x{}", width, height);
    return;
  }
  screen_width_ = width;
  screen_height_ = height;
}

bool Device::OpenURL(std::string_view url) {
  if (!IsWebAddress(url)) {
    log::Warn("device: refused to open '{}': only http and https addresses are opened",
              Excerpt(url));
    return false;
  }
  std::string address(url);
  if (url_opener_) return url_opener_(address);
  // The address is an argument of its own, so characters such as "&" need no quoting. The result
  // tells that xdg-open started, not that a page appeared.
  return SpawnDetached({"xdg-open", address});
}

void Device::SetUrlOpener(std::function<bool(const std::string&)> opener) {
  url_opener_ = std::move(opener);
}

void Device::SetClipboard(std::string_view text) {
  // GetClipboard makes the same test for both functions, so text is read from where it was
  // written. With only one function set, both methods use clipboard_.
  if (clipboard_backend_.set && clipboard_backend_.get) {
    clipboard_backend_.set(text);
  } else {
    clipboard_ = std::string(text);
  }
}

std::string Device::GetClipboard() const {
  if (clipboard_backend_.set && clipboard_backend_.get) return clipboard_backend_.get();
  return clipboard_;
}

void Device::SetClipboardBackend(ClipboardBackend backend) {
  clipboard_backend_ = std::move(backend);
}

std::string LanguageFromLocale(const char* lc_all, const char* lc_messages, const char* lang) {
  // POSIX order: LC_ALL overrides LC_MESSAGES, which overrides LANG; an empty one is unset.
  const char* chosen = nullptr;
  // The first non-empty variable decides even if it proves unusable: LC_ALL="C" with LANG="fr_FR"
  // gives "en", not "fr".
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value && *value) {
      chosen = value;
      break;
    }
  }
  if (!chosen) return kFallbackLanguage;
  std::string_view name(chosen);
  // Cuts at the territory, encoding or modifier: "pt_BR.UTF-8" gives "pt", and "C.UTF-8" gives
  // "C", which the length check then refuses.
  name = name.substr(0, name.find_first_of("_.@-"));
  if (name.size() < 2 || name.size() > 3) return kFallbackLanguage;  // also "C" and "POSIX"
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return kFallbackLanguage;
  }
  return Lower(name);
}

std::string DeviceModelFromFile(const fs::path& file) {
  std::error_code error;
  auto text = ReadSmallFile(file, 4096, error);
  if (!text) return kFallbackModel;
  std::string_view name = Trim(*text);
  // Boards that nobody named carry one of these instead of a product name.
  static constexpr std::array<std::string_view, 9> kPlaceholders = {"to be filled by o.e.m.",
                                                                    "default string",
                                                                    "system product name",
                                                                    "none",
                                                                    "not applicable",
                                                                    "not specified",
                                                                    "system name",
                                                                    "unknown",
                                                                    "o.e.m."};
  // Placeholders are matched whole and without regard to case: "Default String" is replaced, but a
  // longer name containing it is kept.
  std::string lowered = Lower(name);
  for (auto placeholder : kPlaceholders) {
    if (lowered == placeholder) return kFallbackModel;
  }
  if (name.empty()) return kFallbackModel;
  std::string model = Excerpt(name);
  return model;
}

bool IsDeviceId(std::string_view text) {
  // Upper-case digits are refused as well, since NewDeviceId writes only lower case.
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vorkan::engine
