/*
 * Hands one delayed desktop notification to the user's systemd manager, so it can appear after the
 * game has exited. At its first frame the component takes the session tools and the device
 * language from the engine; the scheduler then checks for a session, clears the old units and
 * starts a transient timer. Each command is a child process that is waited for, so the calling
 * thread blocks meanwhile.
 */
#include "game/ads/notif.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/detached_process.hpp"
#include "engine/platform/device.hpp"

extern char** environ;

namespace vorkan {

ReminderText ReminderFor(std::string_view language) {
  if (language == "fr") return {"Besoin de déstresser?", "Jouez 5 minutes"};
  return {"Need to de-stress?", "Play 5 minutes"};
}

bool SystemSessionTools::HasUserSession() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty value counts as unset; it would otherwise give the relative path systemd/private,
  // looked up in the working directory.
  if (!runtime || !*runtime) return false;
  std::error_code ec;
  // The user's service manager listens here while the session lives.
  if (!std::filesystem::exists(std::filesystem::path(runtime) / "systemd" / "private", ec)) {
    return false;
  }
  return engine::FindProgram("systemd-run") && engine::FindProgram("notify-send") &&
         engine::FindProgram("systemctl");
}

int SystemSessionTools::Run(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The pointers borrow argv's own strings, which outlive the spawn; the list must end in a null
  // pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait (EINTR); waiting again still collects the child and its
  // status.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // An exit status of 3 comes back as 3; a child killed by a signal gives -1, like one that never
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ScheduleReminder(SessionTools& tools, std::string_view language, int delaySeconds) {
  if (!tools.HasUserSession()) {
    engine::log::Info("reminder: no user session to hold it; not scheduled");
    return false;
  }
  const std::string unit = kReminderUnit;
  // The reminder an earlier start left goes first: one reminder, 24 h after the last start.
  // Either may be absent; their status does not matter.
  tools.Run({"systemctl", "--user", "stop", unit + ".timer", unit + ".service"});
  // A failed unit can stay loaded under its name, and systemd-run would then refuse to reuse that
  // name.
  tools.Run({"systemctl", "--user", "reset-failed", unit + ".timer", unit + ".service"});
  const ReminderText r = ReminderFor(language);
  // The default delay gives --on-active=86400s. Title and text are separate arguments, so their
  // spaces need no quoting.
  const int rc =
      tools.Run({"systemd-run", "--user", "--unit=" + unit, "--description=Vorkan RTS reminder",
                 "--on-active=" + std::to_string(delaySeconds) + "s",
                 "--timer-property=AccuracySec=60s", "notify-send", "--app-name=Vorkan RTS",
                 "--urgency=normal", "--icon=applications-games", r.title, r.text});
  if (rc != 0) {
    engine::log::Warn("reminder: systemd-run answered {}; not scheduled", rc);
    return false;
  }
  engine::log::Info("reminder: \"{}\" in {} s", r.title, delaySeconds);
  return true;
}

void Notif::Start() {
  auto* tools = engine().Service<SessionTools>();
  if (!tools) return;  // headless runs and tests without a stand-in schedule nothing
  const auto* device = engine().Service<engine::Device>();
  scheduled_ = ScheduleReminder(*tools, device ? device->systemLanguage() : "en");
}

}  // namespace vorkan
