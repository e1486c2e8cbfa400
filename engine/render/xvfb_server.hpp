#pragma once
// A private X server for tests and benchmarks: starts `Xvfb :N -screen 0 1024x768x24
// -nolisten tcp` on the first free display from :90 upwards, waits until it accepts clients,
// sets DISPLAY (and SDL_VIDEODRIVER=x11) for this process, and stops the server when it goes
// out of scope. Never uses an X server that was already running.
#include <sys/types.h>
#include <string>

namespace vorkan::engine {

class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return pid_ > 0; }
  // Why the server could not be started (empty when ok()).
  const std::string& error() const { return error_; }
  int display() const { return display_; }

 private:
  pid_t pid_ = -1;
  int display_ = -1;
  std::string error_;
};

}  // namespace vorkan::engine
