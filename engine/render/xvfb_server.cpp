#include "engine/render/xvfb_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vorkan::engine {

namespace {

bool Exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// snprintf rather than string concatenation: GCC 12 at -O3 warns falsely (-Wrestrict) on
// `":" + std::to_string(n)`.
std::string Format(const char* pattern, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, n);
  return buf;
}

}  // namespace

XvfbServer::XvfbServer() {
  for (int n = 90; n < 190 && pid_ < 0; ++n) {
    if (Exists(Format("/tmp/.X11-unix/X%d", n).c_str()) ||
        Exists(Format("/tmp/.X%d-lock", n).c_str())) {
      continue;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
      error_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
      error_ = std::string("fork: ") + std::strerror(errno);
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid == 0) {
      ::close(fds[0]);
      // The server goes with its test even when the test dies without running destructors.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // Xvfb writes the display number to this descriptor once it accepts connections.
      const std::string display = Format(":%d", n);
      const std::string fd = Format("%d", fds[1]);
      const int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-displayfd", fd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Wait up to 10 s for the ready line; an early end means the display was taken meanwhile.
    std::string got;
    pollfd p{fds[0], POLLIN, 0};
    bool ready = false;
    for (int waited = 0; waited < 100 && !ready; ++waited) {
      if (::poll(&p, 1, 100) > 0) {
        char buf[32];
        const ssize_t r = ::read(fds[0], buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
        if (got.find('\n') != std::string::npos) ready = true;
      }
      int status = 0;
      if (!ready && ::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    ::close(fds[0]);
    if (ready) {
      pid_ = pid;
      display_ = n;
      ::setenv("DISPLAY", Format(":%d", n).c_str(), 1);
      ::setenv("SDL_VIDEODRIVER", "x11", 1);
      error_.clear();
      return;
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    error_ = Format("Xvfb did not start on :%d (is the xvfb package installed?)", n);
  }
  if (error_.empty()) error_ = "no free X display between :90 and :189";
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace vorkan::engine
