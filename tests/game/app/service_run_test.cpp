// The whole game, headless, against its built-in service: a first start on a fresh data
// directory reaches the own base with the service's figures in its labels and the army record
// loaded, a second start finds the same account, and SIGINT and SIGTERM leave through the
// quit path. Real processes: the game is started as the player starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/sqlite_settings_store.hpp"
#include "server/identity.hpp"
#include "server/store.hpp"
#include "tests/game/app/game_process.hpp"

namespace {

namespace fs = std::filesystem;

using vorkan::test::ReadFile;

// A scripted timeline that presses the menu's Play button (the centre of the 800 x 480
// reference screen's lower half) again and again: whenever the menu is up, one press lands.
fs::path ClickScript(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path file = dir / "play.json";
  std::ofstream out(file);
  out << "{ \"events\": [\n";
  for (int frame = 30; frame < 6000; frame += 30) {
    out << "  { \"frame\": " << frame << ", \"type\": \"down\", \"button\": 0, \"x\": 400, "
        << "\"y\": 156 },\n  { \"frame\": " << frame + 2 << ", \"type\": \"up\", \"button\": 0 }"
        << (frame + 30 < 6000 ? ",\n" : "\n");
  }
  out << "] }\n";
  return file;
}

std::vector<std::string> GameArgs(const fs::path& data, const fs::path& script, int frames) {
  std::vector<std::string> args{std::string(VORKAN_BIN_DIR) + "/vorkan",
                                "--headless",
                                "--data",
                                data.string(),
                                "--script",
                                script.string()};
  if (frames > 0) {
    args.push_back("--frames");
    args.push_back(std::to_string(frames));
  }
  return args;
}

using vorkan::test::SpawnGame;
using vorkan::test::WaitGame;

int RunGame(const std::vector<std::string>& args, const fs::path& out) {
  return WaitGame(SpawnGame(args, out));
}

// The figures the quit line reports: "quit: labels gems G energy E metal M ...".
struct Labels {
  std::string gems, energy, metal;
  int army = -1;
};
Labels QuitLabels(const std::string& log) {
  std::smatch m;
  static const std::regex line(
      R"(quit: labels gems (\S+) energy (\S+) metal (\S+) "[^"]*", army of (\d+) units)");
  Labels l;
  if (std::regex_search(log, m, line)) l = {m[1], m[2], m[3], std::stoi(m[4])};
  return l;
}

std::optional<vorkan::server::Account> AccountOf(const fs::path& data) {
  std::string id = ReadFile(data / "device-id");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  auto store = vorkan::server::OpenStore("sqlite:" + (data / "service.db").string(), 1);
  auto tx = store->Begin(vorkan::server::TxMode::Read);
  return tx->FindAccount(vorkan::server::HashIdentity(id));
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ServiceRun : public ::testing::Test {
 protected:
  fs::path dir = fs::path(::testing::TempDir()) /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
  void SetUp() override { fs::remove_all(dir); }
};

TEST_F(ServiceRun, AFirstStartReachesTheOwnBaseWithTheServicesFigures) {
  const fs::path data = dir / "data";
  const std::string args_out = (dir / "out1.txt").string();
  ASSERT_EQ(RunGame(GameArgs(data, ClickScript(dir), 1800), args_out), 0) << ReadFile(args_out);
  const std::string log = ReadFile(args_out);
  EXPECT_NE(log.find("game service: built in"), std::string::npos) << log;
  EXPECT_NE(log.find("army record loaded"), std::string::npos) << log;
  const Labels labels = QuitLabels(log);
  ASSERT_FALSE(labels.gems.empty()) << log;
  const auto account = AccountOf(data);
  ASSERT_TRUE(account) << log;
  // The labels show what the service answered; gems change only by purchases.
  EXPECT_EQ(labels.gems, std::to_string(account->gems));
  EXPECT_GT(std::stod(labels.energy), 0);
  EXPECT_GT(std::stod(labels.metal), 0);
  // A new player's starting army (36 units) stood in the base and reached the service.
  EXPECT_EQ(labels.army, 36);
  EXPECT_EQ(Count(account->army, "*"), 36) << account->army;
}

TEST_F(ServiceRun, ASecondStartFindsTheSameAccount) {
  const fs::path data = dir / "data";
  const fs::path script = ClickScript(dir);
  ASSERT_EQ(RunGame(GameArgs(data, script, 900), dir / "out1.txt"), 0)
      << ReadFile(dir / "out1.txt");
  const std::string id = ReadFile(data / "device-id");
  const auto first = AccountOf(data);
  ASSERT_TRUE(first);
  ASSERT_EQ(RunGame(GameArgs(data, script, 900), dir / "out2.txt"), 0)
      << ReadFile(dir / "out2.txt");
  const std::string second_log = ReadFile(dir / "out2.txt");
  EXPECT_EQ(ReadFile(data / "device-id"), id);
  const auto again = AccountOf(data);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(second_log.find("new account"), std::string::npos) << second_log;
  // The stored settings counted both starts: the same player, not a first run again.
  EXPECT_EQ(vorkan::engine::SqliteSettingsStore::Open(data / "settings.db")->GetInt("counter"), 2);
}

TEST_F(ServiceRun, SigintAndSigtermTakeTheQuitPath) {
  for (int sig : {SIGTERM, SIGINT}) {
    const fs::path data = dir / ("data" + std::to_string(sig));
    const fs::path out = dir / ("out" + std::to_string(sig) + ".txt");
    const pid_t pid = SpawnGame(GameArgs(data, ClickScript(dir), -1), out);
    // A real process on real time: wait (bounded) until its army stands in the own base.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ReadFile(out).find("army on the battlefield") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(ReadFile(out).find("army on the battlefield"), std::string::npos) << ReadFile(out);
    kill(pid, sig);
    EXPECT_EQ(WaitGame(pid), 0) << sig;
    const std::string log = ReadFile(out);
    for (const char* step :
         {"quit: leaving the game", "quit: army record handed", "game service stopped",
          "quit: settings flushed, service link closed"}) {
      EXPECT_NE(log.find(step), std::string::npos) << sig << ": " << step << "\n" << log;
    }
    const auto account = AccountOf(data);
    ASSERT_TRUE(account);
    EXPECT_EQ(Count(account->army, "*"), 36) << sig;
  }
}

}  // namespace
