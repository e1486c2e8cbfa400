#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "engine/core/engine.hpp"

namespace vorkan::engine {
namespace {

class Waiter : public ComponentOf<Waiter> {
 public:
  std::vector<std::pair<std::string, int64_t>> marks;  // (what, frame)
  bool flag = false;
  void Mark(const std::string& m) { marks.emplace_back(m, time().frameCount); }

  Routine Timed() {
    Mark("begin");
    co_await Seconds(0.1);
    Mark("scaled");
    co_await RealSeconds(0.1);
    Mark("real");
    co_await Until([this] { return flag; });
    Mark("until");
  }
  Routine Forever(std::string name) {
    while (true) {
      Mark(name);
      co_await NextFrame();
    }
  }
};

class Routines : public testing::Test {
 protected:
  ManualClock clock;
  Engine engine{clock};
  Ref<Waiter> w;
  void SetUp() override {
    engine.RegisterScene(0, "a", [](Scene&) {});
    engine.LoadSceneNow(0);
    w = engine.activeScene().CreateGameObject("W")->AddComponent<Waiter>();
  }
  int Count(const std::string& m) const {
    return static_cast<int>(std::count_if(w->marks.begin(), w->marks.end(),
                                          [&](const auto& p) { return p.first == m; }));
  }
};

TEST_F(Routines, TimedWaitsUseScaledThenRealTime) {
  engine.time().timeScale = 0.5f;
  w->StartRoutine("Timed", w->Timed());
  EXPECT_EQ(Count("begin"), 1);                     // ran at once up to its first wait
  for (int i = 0; i < 9; ++i) engine.Frame(0.02f);  // 0.09 s of scaled time
  EXPECT_EQ(Count("scaled"), 0);
  for (int i = 0; i < 2; ++i) engine.Frame(0.1f);  // scaled time passes 0.1
  EXPECT_EQ(Count("scaled"), 1);
  for (int i = 0; i < 5; ++i) engine.Frame(0.02f);  // 0.1 s real
  EXPECT_EQ(Count("real"), 1);
  engine.Frame(0.02f);
  EXPECT_EQ(Count("until"), 0);
  w->flag = true;
  engine.Frame(0.02f);
  EXPECT_EQ(Count("until"), 1);
  EXPECT_EQ(w->RoutineCount(), 0);
}

TEST_F(Routines, ASecondStartUnderTheSameNameRunsTwiceAndStopEndsBoth) {
  w->StartRoutine("Loop", w->Forever("x"));
  w->StartRoutine("Loop", w->Forever("x"));
  EXPECT_EQ(Count("x"), 2);
  engine.Frame(0.02f);
  EXPECT_EQ(Count("x"), 4);
  w->StopRoutine("Loop");
  EXPECT_FALSE(w->IsRoutineRunning("Loop"));
  engine.Frame(0.02f);
  EXPECT_EQ(Count("x"), 4);
}

TEST_F(Routines, RoutinesEndWithTheirOwner) {
  w->StartRoutine("Loop", w->Forever("y"));
  engine.activeScene().Destroy(w->gameObject());
  engine.Frame(0.02f);
  const int after = Count("y");
  engine.Frame(0.02f);
  EXPECT_EQ(Count("y"), after);
  EXPECT_FALSE(w);
}

// Several owners with routines on every kind of wait, all due in the same frame: they resume
// by owner (in listing order), then by start, whatever their due times; a predicate made true
// by an earlier owner's routine is seen in the same phase.
class Journaled : public ComponentOf<Journaled> {
 public:
  std::vector<std::string>* journal = nullptr;
  bool* gate = nullptr;
  Routine After(std::string what, WaitKind kind, double amount) {
    switch (kind) {
      case WaitKind::Seconds:
        co_await Seconds(amount);
        break;
      case WaitKind::RealSeconds:
        co_await RealSeconds(amount);
        break;
      case WaitKind::NextFrame:
        co_await NextFrame();
        break;
      case WaitKind::EndOfFrame:
        co_await EndOfFrame();
        break;
      default:
        co_await Until([this] { return *gate; });
    }
    journal->push_back(what + "@" + std::to_string(time().frameCount));
  }
  Routine Open(std::string what) {
    co_await Seconds(0.05);
    *gate = true;
    journal->push_back(what + "@" + std::to_string(time().frameCount));
  }
};

class RoutineOrder : public testing::Test {
 protected:
  ManualClock clock;
  Engine engine{clock};
  std::vector<std::string> journal;
  bool gate = false;
  void SetUp() override {
    engine.RegisterScene(0, "a", [](Scene&) {});
    engine.LoadSceneNow(0);
  }
  Ref<Journaled> Owner(const std::string& name) {
    auto j = engine.activeScene().CreateGameObject(name)->AddComponent<Journaled>();
    j->journal = &journal;
    j->gate = &gate;
    return j;
  }
};

TEST_F(RoutineOrder, DueRoutinesResumeByOwnerThenByStartNotByDueTime) {
  auto a = Owner("a"), b = Owner("b"), c = Owner("c");
  engine.Frame(0.02f);  // clocks at 0.02
  a->StartRoutine("x", a->After("a.late", WaitKind::Seconds, 0.06));
  b->StartRoutine("x", b->After("b.next", WaitKind::NextFrame, 0));
  c->StartRoutine("x", c->After("c.until", WaitKind::Until, 0));
  a->StartRoutine("x", a->After("a.early", WaitKind::Seconds, 0.01));
  a->StartRoutine("x", a->After("a.real", WaitKind::RealSeconds, 0.0005));
  b->StartRoutine("x", b->Open("b.open"));  // opens c's gate in its own turn
  c->StartRoutine("x", c->After("c.end", WaitKind::EndOfFrame, 0));
  engine.Frame(0.001f);  // frame 2: a's real-time wait, b's NextFrame, c's EndOfFrame
  engine.Frame(0.1f);    // frame 3: both of a's scaled waits in start order, b opens, c sees it
  EXPECT_EQ(journal, (std::vector<std::string>{"a.real@2", "b.next@2", "c.end@2", "a.late@3",
                                               "a.early@3", "b.open@3", "c.until@3"}));
}

TEST_F(RoutineOrder, AnOwnerWhoseRoutinesAllEndedIsListedAgainAtTheEnd) {
  auto a = Owner("a"), b = Owner("b");
  a->StartRoutine("x", a->After("a1", WaitKind::NextFrame, 0));
  b->StartRoutine("x", b->After("b1", WaitKind::NextFrame, 0));
  engine.Frame(0.02f);  // both end; a is unlisted at the end of the frame
  a->StartRoutine("x", a->After("a2", WaitKind::NextFrame, 0));
  b->StartRoutine("x", b->After("b2", WaitKind::NextFrame, 0));
  b->StartRoutine("y", b->After("b3", WaitKind::Seconds, 1));  // keeps b listed
  engine.Frame(0.02f);
  a->StartRoutine("x", a->After("a3", WaitKind::NextFrame, 0));  // a is still listed: same frame
  engine.Frame(0.02f);
  EXPECT_EQ(journal, (std::vector<std::string>{"a1@1", "b1@1", "a2@2", "b2@2", "a3@3"}));
  b->StartRoutine("z", b->After("b4", WaitKind::NextFrame, 0));
  a->StartRoutine("z", a->After("a4", WaitKind::NextFrame, 0));
  engine.Frame(0.02f);
  // a ended all its routines in frame 3 and came back after b, which never did.
  EXPECT_EQ(journal.back(), "a4@4");
  EXPECT_EQ(journal[journal.size() - 2], "b4@4");
}

TEST_F(RoutineOrder, TimedWaitsOfAnInactiveObjectResumeWhenItIsActiveAgain) {
  auto a = Owner("a");
  a->StartRoutine("x", a->After("a.timed", WaitKind::Seconds, 0.05));
  a->StartRoutine("y", a->After("a.next", WaitKind::NextFrame, 0));
  a->gameObject().SetActive(false);
  for (int i = 0; i < 5; ++i) engine.Frame(0.02f);
  EXPECT_TRUE(journal.empty());
  a->gameObject().SetActive(true);
  engine.Frame(0.02f);
  EXPECT_EQ(journal, (std::vector<std::string>{"a.timed@6", "a.next@6"}));
}

// Many owners, many timed waits of seeded lengths, scaled time at half speed: each routine
// resumes in the first frame after the one it began in whose clock has reached its due time.
TEST_F(RoutineOrder, SeededTimedWaitsResumeAtTheirFirstDueFrame) {
  engine.time().timeScale = 0.5f;
  std::mt19937 rng(5);
  std::vector<Ref<Journaled>> owners;
  for (int i = 0; i < 20; ++i) owners.push_back(Owner("o" + std::to_string(i)));
  struct Expect {
    std::string name;
    int64_t began;
    double due;
    bool real;
  };
  std::vector<Expect> expects;
  std::vector<std::pair<double, double>> clocks{{0, 0}};  // (scaled, real) after each frame
  for (int frame = 1; frame <= 70; ++frame) {
    for (int k = 0; frame <= 30 && k < 4; ++k) {
      auto& o = owners[rng() % owners.size()];
      const bool real = rng() % 2;
      const double amount = (rng() % 12) * 0.01;
      const std::string name = "r" + std::to_string(expects.size());
      const Time& t = engine.time();
      expects.push_back({name, t.frameCount, (real ? t.unscaledTime : t.time) + amount, real});
      o->StartRoutine(name,
                      o->After(name, real ? WaitKind::RealSeconds : WaitKind::Seconds, amount));
    }
    engine.Frame(0.02f);
    clocks.emplace_back(engine.time().time, engine.time().unscaledTime);
  }
  std::map<int64_t, std::set<std::string>> got, want;
  for (const auto& entry : journal) {
    const size_t at = entry.find('@');
    got[std::stoll(entry.substr(at + 1))].insert(entry.substr(0, at));
  }
  for (const Expect& e : expects) {
    int64_t f = e.began + 1;
    while ((e.real ? clocks[f].second : clocks[f].first) < e.due) ++f;
    want[f].insert(e.name);
  }
  EXPECT_EQ(journal.size(), expects.size());
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace vorkan::engine
