/*
 * Checks the reminder that invites the player back: its wording by language and the commands that
 * schedule it. ScheduleReminder reaches the system only through SessionTools, so the tests pass in
 * substitutes that record or refuse commands, and no real timer is created. The substitute's set
 * of units carries over between calls, which is how a repeated start is tested.
 */
#include "game/ads/notif.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/log.hpp"

namespace vorkan {
namespace {

TEST(Reminder, TextFollowsTheSystemLanguage) {
  struct Case {
    const char* language;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"fr", "Besoin de déstresser?", "Jouez 5 minutes"},
      {"en", "Need to de-stress?", "Play 5 minutes"},
      {"de", "Need to de-stress?", "Play 5 minutes"},
      {"", "Need to de-stress?", "Play 5 minutes"},
  };
  for (const auto& c : cases) {
    const ReminderText r = ReminderFor(c.language);
    EXPECT_EQ(r.title, c.title) << c.language;
    EXPECT_EQ(r.text, c.text) << c.language;
  }
}

// A stand-in for the user's service manager: it keeps the transient units the commands make,
// refusing a unit that exists already, as the real one does.
class SessionStandIn final : public SessionTools {
 public:
  bool session = true;
  std::set<std::string> units;
  std::vector<std::vector<std::string>> commands;

  bool HasUserSession() override { return session; }
  // Relies on the argument positions the scheduler uses: the verb third for systemctl with unit
  // names after it, and --unit= third for systemd-run. "--unit=vorkan-reminder" thus creates
  // vorkan-reminder.timer and vorkan-reminder.service. Stopping an absent unit succeeds, as on a
  // first start.
  int Run(const std::vector<std::string>& argv) override {
    commands.push_back(argv);
    if (argv[0] == "systemctl" && argv[2] == "stop") {
      for (size_t i = 3; i < argv.size(); ++i) units.erase(argv[i]);
      return 0;
    }
    if (argv[0] == "systemd-run") {
      const std::string unit = argv[2].substr(std::string("--unit=").size());
      if (units.count(unit + ".timer")) return 1;
      units.insert(unit + ".timer");
      units.insert(unit + ".service");
      return 0;
    }
    return 0;
  }
};

TEST(Reminder, EachStartLeavesExactlyOneReminderADayLater) {
  SessionStandIn tools;
  ASSERT_TRUE(ScheduleReminder(tools, "fr"));
  // The second call succeeds only if the old timer is stopped first; otherwise the name is taken
  // and systemd-run returns 1.
  ASSERT_TRUE(ScheduleReminder(tools, "fr"));
  EXPECT_EQ(tools.units,
            (std::set<std::string>{"vorkan-reminder.service", "vorkan-reminder.timer"}));
  const auto& run = tools.commands.back();
  ASSERT_EQ(run[0], "systemd-run");
  // One day is 24 x 60 x 60 = 86400 seconds.
  EXPECT_NE(std::find(run.begin(), run.end(), "--on-active=86400s"), run.end());
  EXPECT_NE(std::find(run.begin(), run.end(), "notify-send"), run.end());
  EXPECT_EQ(run[run.size() - 2], "Besoin de déstresser?");
  EXPECT_EQ(run.back(), "Jouez 5 minutes");
}

TEST(Reminder, WithoutAUserSessionNothingRunsAndItIsLogged) {
  SessionStandIn tools;
  tools.session = false;
  engine::log::Capture capture;
  EXPECT_FALSE(ScheduleReminder(tools, "en"));
  EXPECT_TRUE(tools.commands.empty());
  EXPECT_TRUE(capture.Contains("no user session"));
}

TEST(Reminder, ARefusedTimerIsReportedNotClaimed) {
  struct Refusing final : SessionTools {
    bool HasUserSession() override { return true; }
    int Run(const std::vector<std::string>& argv) override {
      // Stopping the old units succeeds and only creating the timer fails, so the false result
      // must come from systemd-run's exit code.
      return argv[0] == "systemd-run" ? 1 : 0;
    }
  } tools;
  engine::log::Capture capture;
  EXPECT_FALSE(ScheduleReminder(tools, "en"));
  EXPECT_TRUE(capture.Contains("not scheduled"));
}

}  // namespace
}  // namespace vorkan
