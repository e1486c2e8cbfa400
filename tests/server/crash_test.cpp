// Crash safety: vorkan-server as a child process takes placements and battles from several
// threads, is killed with SIGKILL right after the 500th acknowledgement, and restarted on
// the same store: every acknowledged write must be there. Both backends.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "game/net/wire_form.hpp"
#include "game/net/wire_number.hpp"
#include "game/net/wire_records.hpp"
#include "tests/server/service_fixture.hpp"

namespace vorkan::test {
namespace {

// A vorkan-server child; the port comes from its "listening on" line.
class Child {
 public:
  // Forks the server with its stdout on a pipe and blocks until the port is announced, so a
  // constructed Child is already listening.
  explicit Child(const std::string& db) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string bin = std::string(VORKAN_BIN_DIR) + "/vorkan-server";
      execl(bin.c_str(), bin.c_str(), "--listen", "127.0.0.1:0", "--db", db.c_str(), "--bots", "5",
            "--threads", "8", static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the atexit handlers inherited from the test
      // process, such as the one PgCluster::Shared registers to stop its server.
      _exit(127);
    }
    // While the parent held this write end, fgets would never see end of file, and a child that
    // died before announcing its port would hang the test.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    // Other startup lines are skipped. sscanf returns 1 as soon as the port is converted; end of
    // file leaves port_ at 0, which is reported below.
    while (std::fgets(line, sizeof line, f)) {
      int port = 0;
      if (std::sscanf(line, "listening on http://127.0.0.1:%d/", &port) == 1) {
        port_ = port;
        break;
      }
    }
    std::fclose(f);
    if (port_ == 0) throw std::runtime_error("vorkan-server did not start");
  }
  ~Child() {
    if (pid_ > 0) Kill(SIGKILL);
  }
  // Sends `sig`, waits for the process and returns its wait status.
  int Kill(int sig) {
    kill(pid_, sig);
    int status = 0;
    // Waiting reaps the process, so its files and sockets are closed by the time Kill returns and
    // the next Child can open the same store.
    waitpid(pid_, &status, 0);
    // Marks the child as gone, so the destructor does not signal a pid the system may have given
    // to another process.
    pid_ = -1;
    return status;
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The id doubles as the nickname. SigtermStopsCleanly searches the encoded text for "buypower=0",
// so that key and value must keep this spelling.
std::string PollBody(const std::string& id) {
  return wire::EncodeForm({{"localID", id},
                           {"version", "20200408"},
                           {"nickname", id},
                           {"buypower", "0"},
                           {"buymetal", "0"},
                           {"buyunit", "-1"},
                           {"email", "e"},
                           {"tuto", "0"},
                           {"devicemodel", "d"},
                           {"playedTime", "0"},
                           {"fps", "60"}});
}

class CrashTest : public ::testing::TestWithParam<Backend> {};

TEST_P(CrashTest, EveryAcknowledgedWriteSurvivesSigkill) {
  std::filesystem::path dir;
  const std::string db = FreshStoreUrl(GetParam(), dir);
  // Builders can give at most 40 * 12 = 480 acknowledgements and attackers 100, so neither kind
  // reaches 500 alone: the kill always comes after a mix of both. The 80 to spare cover attackers
  // that find no usable target.
  constexpr int kBuilders = 40, kPerBuilder = 12, kAttackers = 100, kTarget = 500;

  // Guards placed and won, which all five threads share; acked and killed are atomics and need no
  // lock.
  std::mutex mu;
  std::map<std::string, std::set<int64_t>> placed;  // acknowledged building ids per player
  std::set<std::string> won;                        // attackers whose win was acknowledged
  std::atomic<int> acked{0};
  {
    Child child(db);
    std::atomic<bool> killed{false};
    // Each thread strides through the ids: with step 3, thread 1 takes builders 1, 4, 7 and so on,
    // so no two threads act for the same player. A request without an answer means the server is
    // gone, and the thread ends.
    auto builder = [&](int first, int step) {
      httplib::Client cl("127.0.0.1", child.port());
      cl.set_tcp_nodelay(true);
      for (int b = first; b < kBuilders; b += step) {
        const std::string id = "builder" + std::to_string(b);
        if (!cl.Post("/manageuser.php", PollBody(id), "application/x-www-form-urlencoded")) return;
        for (int k = 0; k < kPerBuilder; ++k) {
          // A grid 20 apart: k = 0 gives (-80, -80), k = 7 gives (-20, -60), k = 11 gives (-20,
          // -40). No position repeats within a base, which lets the answer be matched by position
          // below.
          const int64_t x = -80 + 20 * (k % 4), z = -80 + 20 * (k / 4) + (k / 4 >= 3 ? 40 : 0);
          auto r = cl.Post("/building.php",
                           wire::EncodeForm({{"localID", id},
                                             {"building", "B;5"},
                                             {"posx", wire::FormatInt(x)},
                                             {"posz", wire::FormatInt(z)}}),
                           "application/x-www-form-urlencoded");
          if (!r || r->status != 200) return;
          // The answer lists buildings, so the new one is picked out by its position; its id is
          // what must be found again after the restart.
          for (const auto& rec : wire::DecodeBuildingList(r->body)) {
            if (rec.x == x && rec.z == z) {
              std::lock_guard lock(mu);
              placed[id].insert(rec.id);
            }
          }
          // Counted only after the id is recorded, so the thread that reaches 500 has its own
          // write in the set. exchange lets a single thread call Kill, which changes pid_ without
          // a lock.
          if (++acked >= kTarget && !killed.exchange(true)) child.Kill(SIGKILL);
        }
      }
    };
    auto attacker = [&](int first, int step) {
      httplib::Client cl("127.0.0.1", child.port());
      cl.set_tcp_nodelay(true);
      for (int a = first; a < kAttackers; a += step) {
        const std::string id = "attacker" + std::to_string(a);
        if (!cl.Post("/manageuser.php", PollBody(id), "application/x-www-form-urlencoded")) return;
        // Two granted jeeps in range of the first building of a builder's base and of a
        // bot's, at any corner: the win is plausible at once.
        if (!cl.Post("/units.php",
                     wire::EncodeForm({{"units", "1;620;-780*1;660;-660*"}, {"localID", id}}),
                     "application/x-www-form-urlencoded"))
          return;
        auto m = cl.Post("/multi.php", wire::EncodeForm({{"localID", id}, {"version", "20200408"}}),
                         "application/x-www-form-urlencoded");
        if (!m) return;
        const auto base = wire::DecodeEnemyBase(m->body);
        // Such a target is skipped without counting, since the battle below claims 1 energy from
        // it.
        if (base.id == 0 || base.energy < 2) continue;
        auto r = cl.Post("/battle.php",
                         wire::EncodeForm({{"localID", id},
                                           {"enemyid", wire::FormatInt(base.id)},
                                           {"winenergy", "1"},
                                           {"winmetal", "0"}}),
                         "application/x-www-form-urlencoded");
        if (!r) return;
        // Only "ok" promises a stored win. Other answers still count towards the target below, and
        // the slack in the final check allows for a few of them.
        if (r->body == "ok") {
          std::lock_guard lock(mu);
          won.insert(id);
        }
        if (++acked >= kTarget && !killed.exchange(true)) child.Kill(SIGKILL);
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) threads.emplace_back(builder, t, 3);
    for (int t = 0; t < 2; ++t) threads.emplace_back(attacker, t, 2);
    // All threads must be joined before child leaves scope and before placed and won are read
    // without the lock.
    for (auto& t : threads) t.join();
    ASSERT_TRUE(killed.load()) << "fewer than " << kTarget << " acknowledgements";
  }

  Child again(db);
  httplib::Client cl("127.0.0.1", again.port());
  cl.set_tcp_nodelay(true);
  size_t checked = 0;
  for (const auto& [id, ids] : placed) {
    auto r = cl.Post(
        "/building.php",
        wire::EncodeForm({{"localID", id}, {"building", "L"}, {"posx", "0"}, {"posz", "0"}}),
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    std::set<int64_t> have;
    for (const auto& rec : wire::DecodeBuildingList(r->body)) have.insert(rec.id);
    // Only acknowledged ids are required. Extra buildings are fine: a write may have been stored
    // just before the kill without its answer getting out.
    for (int64_t b : ids) {
      EXPECT_TRUE(have.count(b)) << id << " lost building " << b;
      ++checked;
    }
  }
  for (const auto& id : won) {
    auto r = cl.Post("/manageuser.php", PollBody(id), "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    auto d = wire::DecodeUserData(r->body);
    ASSERT_TRUE(d);
    // An armed attacker is attackable too: what others looted from it is in its reports.
    int64_t looted = 0;
    // Each call yields one report, and an empty body means there are no more.
    for (;;) {
      auto a =
          cl.Post("/attacked.php",
                  wire::EncodeForm({{"localid", id}, {"version", "20200408"}, {"action", "0"}}),
                  "application/x-www-form-urlencoded");
      ASSERT_TRUE(a);
      if (a->body.empty()) break;
      const auto report = wire::DecodeAttackReport(a->body);
      ASSERT_TRUE(report) << a->body;
      looted += report->energy_lost;
    }
    // The 1 energy claimed in the battle is part of the 5001. With nothing looted the balance must
    // be 5001, with reports totalling 3 it must be 4998; a lost win would leave it 1 short.
    EXPECT_EQ(d->data.energy, 5001 - static_cast<double>(looted))
        << id << " lost its acknowledged loot";
    ++checked;
  }
  // Guards against passing with little verified: up to 5 of the 500 counted answers may have left
  // nothing to check.
  EXPECT_GE(checked + 5, static_cast<size_t>(kTarget)) << "acknowledged writes checked";
  if (!dir.empty()) std::filesystem::remove_all(dir);
}

// SIGTERM: requests in flight finish, the store is closed, the exit is clean, and what was
// written is there at the next start.
TEST_P(CrashTest, SigtermStopsCleanly) {
  std::filesystem::path dir;
  const std::string db = FreshStoreUrl(GetParam(), dir);
  {
    Child child(db);
    httplib::Client cl("127.0.0.1", child.port());
    std::string buy = PollBody("calm");
    // 10 is the length of "buypower=0".
    buy.replace(buy.find("buypower=0"), 10, "buypower=25000");
    auto r = cl.Post("/manageuser.php", buy, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(wire::DecodeUserData(r->body)->data.gem, 1700);
    const int status = child.Kill(SIGTERM);
    // A server that did not handle SIGTERM would be ended by the signal's default action, and
    // WIFEXITED would be false. The exit code below means something only when this holds.
    EXPECT_TRUE(WIFEXITED(status)) << "killed by a signal instead of exiting";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  Child again(db);
  httplib::Client cl("127.0.0.1", again.port());
  auto r = cl.Post("/units.php", wire::EncodeForm({{"localID", "calm"}, {"action", "1"}}),
                   "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // This poll buys nothing, so 1700 gems can only come from the purchase stored before the stop.
  auto tut = cl.Post("/manageuser.php", PollBody("calm"), "application/x-www-form-urlencoded");
  ASSERT_TRUE(tut);
  EXPECT_EQ(wire::DecodeUserData(tut->body)->data.gem, 1700) << "the purchase was kept";
  if (!dir.empty()) std::filesystem::remove_all(dir);
}

// TEST_P bodies run only through an instantiation; this one runs both tests once per backend.
INSTANTIATE_TEST_SUITE_P(Backends, CrashTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace vorkan::test
