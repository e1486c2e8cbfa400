#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorkan::engine
