#include "engine/platform/quit_signals.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "engine/core/log.hpp"
#include "engine/platform/device.hpp"

namespace vorkan::engine {

namespace {
std::atomic<Device*> g_device{nullptr};
static_assert(std::atomic<Device*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);  // Device::Quit's flag

extern "C" void OnQuitSignal(int) {
  // SA_RESETHAND has put the default action back: a second signal ends the process.
  if (Device* d = g_device.load(std::memory_order_relaxed)) d->Quit();
}

constexpr int kSignals[] = {SIGINT, SIGTERM};
}  // namespace

bool InstallQuitSignals(Device& device) {
  g_device.store(&device, std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a read or write the signal interrupts goes on rather than failing.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  bool ok = true;
  for (int s : kSignals) {
    if (::sigaction(s, &action, nullptr) != 0) {
      log::Error("cannot route signal {} to the quit path: {}", s, std::strerror(errno));
      ok = false;
    }
  }
  return ok;
}

void RestoreQuitSignals() {
  for (int s : kSignals) std::signal(s, SIG_DFL);
  g_device.store(nullptr, std::memory_order_relaxed);
}

}  // namespace vorkan::engine
