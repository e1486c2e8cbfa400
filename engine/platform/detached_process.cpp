#include "engine/platform/detached_process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "engine/core/log.hpp"

namespace vorkan::engine {
namespace fs = std::filesystem;

namespace {

bool IsExecutableFile(const fs::path& p) {
  struct stat info {};
  return ::stat(p.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Only async-signal-safe calls from here on (we are a child of a possibly threaded process).
[[noreturn]] void ReportAndExit(int pipe_fd, int error) {
  ssize_t ignored = ::write(pipe_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

std::optional<fs::path> FindProgram(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    return IsExecutableFile(program) ? std::optional<fs::path>(program) : std::nullopt;
  }
  const char* path_env = std::getenv("PATH");
  std::string_view dirs = path_env && *path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / program;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  auto program = FindProgram(argv[0]);
  if (!program) {
    log::Error("cannot start {}: not found in PATH", argv[0]);
    return false;
  }
  // Everything the children need is built before fork.
  const std::string program_text = program->string();
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The grandchild writes its exec failure here; a successful exec closes the pipe (cloexec),
  // so the parent reading end-of-file knows the program runs.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    log::Error("cannot start {}: pipe: {}", argv[0], std::strerror(errno));
    return false;
  }

  pid_t middle = ::fork();
  if (middle < 0) {
    int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    log::Error("cannot start {}: fork: {}", argv[0], std::strerror(error));
    return false;
  }
  if (middle == 0) {
    ::close(report[0]);
    ::setsid();  // no signals from the game's terminal
    pid_t grandchild = ::fork();
    if (grandchild < 0) ReportAndExit(report[1], errno);
    if (grandchild > 0) ::_exit(0);  // the grandchild is handed to init, which reaps it
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      if (null_fd > 2) ::close(null_fd);
    }
    ::execv(program_text.c_str(), args.data());
    ReportAndExit(report[1], errno);
  }

  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n > 0) {
    log::Error("cannot start {}: {}", program_text, std::strerror(child_error));
    return false;
  }
  return true;
}

}  // namespace vorkan::engine
