#pragma once
// Notif: the come-back reminder. Each start of the game schedules one desktop notification
// 24 hours later, in the player's language, through the user's session manager (a transient
// systemd user timer that runs notify-send). There is only ever one: scheduling replaces the
// reminder an earlier start left. Without a user session it is logged and skipped.
//
// The session tools are an engine service (SessionTools), so tests record the commands instead
// of running them; a run without the service (headless, tests) schedules nothing.
// Main thread, at the first frame of the scene that holds the component.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.hpp"

namespace vorkan {

struct ReminderText {
  std::string title;
  std::string text;
};
// French for a French system language, English for every other.
ReminderText ReminderFor(std::string_view language);

class SessionTools {
 public:
  virtual ~SessionTools() = default;
  // A user session manager is there to hold a timer.
  virtual bool HasUserSession() = 0;
  // Runs argv (never through a shell) and waits; the exit status, or -1 when it cannot start.
  virtual int Run(const std::vector<std::string>& argv) = 0;
};

// The real tools: systemctl, systemd-run and notify-send of the user's session.
class SystemSessionTools final : public SessionTools {
 public:
  bool HasUserSession() override;
  int Run(const std::vector<std::string>& argv) override;
};

inline constexpr const char* kReminderUnit = "vorkan-reminder";
inline constexpr int kReminderDelaySeconds = 24 * 60 * 60;

// Replaces any scheduled reminder with one `delaySeconds` from now. False (logged) when there
// is no user session or the timer could not be made.
bool ScheduleReminder(SessionTools& tools, std::string_view language,
                      int delaySeconds = kReminderDelaySeconds);

class Notif : public engine::ComponentOf<Notif> {
 public:
  void Start() override;
  bool scheduled() const { return scheduled_; }

 private:
  bool scheduled_ = false;
};

}  // namespace vorkan
