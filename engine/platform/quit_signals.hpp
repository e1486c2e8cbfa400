#pragma once
// SIGINT and SIGTERM ask the game to quit the way closing its window does: the handler only
// raises the device's quit flag (an atomic store, safe in a signal handler), and the frame
// loop then ends through the program's one quit path (army uploaded, settings flushed, the
// built-in service closed). A second signal of either kind ends the process at once, for a
// quit path that hangs. Main thread, at start-up.
#include <csignal>

namespace vorkan::engine {

class Device;

// Routes SIGINT and SIGTERM to `device.Quit()` until RestoreQuitSignals. `device` must outlive
// that. Returns false (logged) when a handler cannot be installed.
bool InstallQuitSignals(Device& device);
// Back to the default actions.
void RestoreQuitSignals();

}  // namespace vorkan::engine
