#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.hpp"
#include "engine/core/singleton.hpp"

namespace vorkan::engine {
namespace {

using Journal = std::vector<std::string>;

// Records every lifecycle call with its object's name.
class Recorder : public ComponentOf<Recorder> {
 public:
  Journal* journal = nullptr;
  bool routine = false;

  void Note(const std::string& what) { journal->push_back(gameObject().name + "." + what); }
  void Awake() override { Note("Awake"); }
  void Start() override {
    Note("Start");
    if (routine) StartRoutine("R", Run());
  }
  void Update() override { Note("Update"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDestroy() override { Note("OnDestroy"); }
  Routine Run() {
    Note("RoutineBegin");
    while (true) {
      co_await NextFrame();
      Note("Routine");
      co_await EndOfFrame();
      Note("EndOfFrame");
    }
  }
};

class Lonely : public ComponentOf<Lonely> {
 public:
  static inline Ref<Lonely> singleton;
  void Awake() override { ClaimSingleton(*this, singleton); }
};

class FrameOrder : public testing::Test {
 protected:
  Journal journal;  // before the engine: its teardown still writes OnDestroy entries
  ManualClock clock;
  Engine engine{clock};

  void SetUp() override {
    engine.RegisterScene(0, "a", [](Scene&) {});
    engine.RegisterScene(1, "b", [](Scene&) {});
    engine.LoadSceneNow(0);
    engine.AddRenderHook([this] { journal.push_back("render"); });
  }
  Ref<Recorder> Make(const std::string& name, bool routine = false) {
    auto go = engine.activeScene().CreateGameObject(name);
    auto r = std::make_shared<Recorder>();
    r->journal = &journal;
    r->routine = routine;
    go->Attach(r);
    return Ref<Recorder>(r);
  }
  size_t CountOf(const std::string& entry) const {
    return static_cast<size_t>(std::count(journal.begin(), journal.end(), entry));
  }
};

TEST_F(FrameOrder, AwakeAtCreationStartNextFrameThenThePhasesInOrder) {
  Make("A", /*routine=*/true);
  ASSERT_EQ(journal, Journal({"A.Awake"}));
  journal.clear();
  engine.Frame(0.02f);
  EXPECT_EQ(journal, Journal({"A.Start", "A.RoutineBegin", "A.FixedUpdate", "A.Update",
                              "A.LateUpdate", "render"}));
  journal.clear();
  engine.Frame(0.02f);
  EXPECT_EQ(journal, Journal({"A.FixedUpdate", "A.Update", "A.Routine", "A.LateUpdate", "render",
                              "A.EndOfFrame"}));
}

TEST_F(FrameOrder, FixedStepsFollowAccumulatedScaledTime) {
  struct Case {
    float scale;
    int frames;
    float dt;
    size_t steps;
    float speed = 1;
  };
  // 60 frames of 1/60 s are 1 s: 50 steps at scale 1, 100 at 2, none at 0; a long frame is
  // capped at 5 steps. The run's speed multiplies the scale, and its cap grows with it: at
  // speed 3 a frame of 0.1 s asks for 15 steps and gets them; at 2.5 the cap is 15 too.
  const Case cases[] = {{1, 60, 1 / 60.0f, 50},     {2, 60, 1 / 60.0f, 100},
                        {0, 60, 1 / 60.0f, 0},      {1, 1, 0.5f, 5},
                        {1, 3, 0.01f, 1},           {1, 60, 1 / 60.0f, 150, 3},
                        {2, 60, 1 / 60.0f, 300, 3}, {0, 60, 1 / 60.0f, 0, 3},
                        {1, 1, 0.1f, 15, 3},        {1, 1, 0.5f, 15, 2.5f},
                        {1, 1, 0.5f, 15, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "scale " << c.scale << " dt " << c.dt << " speed " << c.speed);
    ManualClock clk;
    Journal j;
    Engine e(clk);
    e.RegisterScene(0, "a", [](Scene&) {});
    e.LoadSceneNow(0);
    auto r = std::make_shared<Recorder>();
    r->journal = &j;
    e.activeScene().CreateGameObject("A")->Attach(r);
    e.time().timeScale = c.scale;
    e.time().speed = c.speed;
    for (int i = 0; i < c.frames; ++i) e.Frame(c.dt);
    EXPECT_EQ(static_cast<size_t>(std::count(j.begin(), j.end(), "A.FixedUpdate")), c.steps);
  }
}

TEST_F(FrameOrder, DestroyIsDeferredToTheEndOfTheFrameWithOneOnDestroy) {
  auto a = Make("A");
  auto child = Make("Child");
  child->transform().SetParent(&a->transform());
  engine.Frame(0.02f);
  journal.clear();
  engine.activeScene().Destroy(a->gameObject());
  engine.activeScene().Destroy(a->gameObject());  // twice: still one OnDestroy
  EXPECT_TRUE(a);                                 // still alive until the end of the frame
  engine.Frame(0.02f);
  EXPECT_EQ(CountOf("A.OnDestroy"), 1u);
  EXPECT_EQ(CountOf("Child.OnDestroy"), 1u);
  EXPECT_EQ(journal.back(), "Child.OnDestroy");
  EXPECT_FALSE(a);
  EXPECT_FALSE(child);
  EXPECT_TRUE(a == nullptr);
  EXPECT_EQ(child->transform().parent(), nullptr);  // no way back to the freed parent
  EXPECT_EQ(engine.activeScene().objectCount(), 0u);
}

TEST_F(FrameOrder, DelayedDestroyWaitsForScaledTime) {
  auto a = Make("A");
  engine.activeScene().Destroy(a->gameObject(), 0.1f);
  for (int i = 0; i < 4; ++i) engine.Frame(0.02f);
  EXPECT_TRUE(a);
  engine.Frame(0.02f);
  EXPECT_FALSE(a);
}

TEST_F(FrameOrder, SceneLoadKeepsOnlySurvivingObjects) {
  auto stays = Make("Stays");
  auto goes = Make("Goes");
  engine.DontDestroyOnLoad(stays->gameObject());
  engine.LoadScene(1);
  EXPECT_EQ(engine.activeScene().buildIndex(), 0);  // not before the end of the frame
  engine.Frame(0.02f);
  EXPECT_EQ(engine.activeScene().buildIndex(), 1);
  EXPECT_TRUE(stays);
  EXPECT_FALSE(goes);
  EXPECT_TRUE(engine.Find("Stays"));
  journal.clear();
  engine.Frame(0.02f);
  EXPECT_EQ(CountOf("Stays.Update"), 1u);
}

class StartOnly : public ComponentOf<StartOnly> {
 public:
  void Start() override {}
};

TEST(ComponentHooks, OnlyOverriddenHooksAreCalled) {
  EXPECT_EQ(StartOnly().Hooks(), 0u);
  EXPECT_EQ(Recorder().Hooks(),
            Component::kUpdate | Component::kFixedUpdate | Component::kLateUpdate);
}

TEST_F(FrameOrder, ServicesAreFoundWithOrWithoutConst) {
  const std::string config = "settings";
  engine.SetService<const std::string>(&config);
  EXPECT_EQ(engine.Service<std::string>(), &config);
  EXPECT_EQ(engine.Service<const std::string>(), &config);
  EXPECT_EQ(engine.Service<int>(), nullptr);
}

TEST_F(FrameOrder, ASecondSingletonDestroysItself) {
  auto first = engine.activeScene().CreateGameObject("First");
  first->AddComponent<Lonely>();
  auto second = engine.activeScene().CreateGameObject("Second");
  second->AddComponent<Lonely>();
  engine.Frame(0.02f);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(Lonely::singleton.get(), first->GetComponent<Lonely>().get());
  Lonely::singleton.reset();
}

TEST_F(FrameOrder, InstantiateCopiesATemplateAndALiveObject) {
  ObjectTemplate t;
  t.name = "Tank";
  t.tag = "Player";
  t.layer = 8;
  ObjectTemplate head;
  head.name = "Head";
  head.position = {0, 1, 0};
  t.children.push_back(head);
  auto tank = engine.activeScene().Instantiate(t, {5, 0, 5}, Quaternion::Euler(0, 90, 0));
  ASSERT_TRUE(tank);
  EXPECT_EQ(tank->tag, "Player");
  Transform* h = tank->transform().Find("Head");
  ASSERT_NE(h, nullptr);
  EXPECT_NEAR(h->position().y, 1, 1e-5f);
  EXPECT_NEAR(h->position().x, 5, 1e-5f);

  auto a = Make("A");
  journal.clear();
  auto copy = engine.activeScene().Instantiate(a->gameObject(), {1, 2, 3}, Quaternion::identity());
  EXPECT_EQ(journal, Journal({"A.Awake"}));
  EXPECT_EQ(copy->transform().position(), Vector3(1, 2, 3));
  EXPECT_TRUE(engine.activeScene().FindWithTag("Player"));
}

TEST_F(FrameOrder, InactiveObjectsSleepUntilActivated) {
  auto a = Make("A");
  a->gameObject().SetActive(false);
  engine.Frame(0.02f);
  EXPECT_EQ(CountOf("A.Start"), 0u);
  EXPECT_FALSE(engine.activeScene().Find("A"));
  a->gameObject().SetActive(true);
  engine.Frame(0.02f);
  EXPECT_EQ(CountOf("A.Start"), 1u);
  EXPECT_EQ(CountOf("A.Update"), 1u);
}

// A component that waits for its Start (disabled, or on an inactive object) starts in the
// first frame after whatever lets it, however long it waited.
TEST_F(FrameOrder, WaitingComponentsStartOnceEnabledOrActive) {
  struct Case {
    const char* what;
    bool underParent;  // A sits under P, which is switched off, rather than being off itself
    void (*wait)(Recorder& a);
    void (*wake)(Recorder& a, GameObject& p);
  };
  const Case cases[] = {
      {"enabled", false, [](Recorder& a) { a.enabled = false; },
       [](Recorder& a, GameObject&) { a.enabled = true; }},
      {"its object activated", false, [](Recorder& a) { a.gameObject().SetActive(false); },
       [](Recorder& a, GameObject&) { a.gameObject().SetActive(true); }},
      {"its parent activated", true, [](Recorder&) {},
       [](Recorder&, GameObject& p) { p.SetActive(true); }},
      {"moved out of an inactive parent", true, [](Recorder&) {},
       [](Recorder& a, GameObject&) { a.transform().SetParent(nullptr); }},
  };
  for (const Case& c : cases) {
    journal.clear();
    auto p = engine.activeScene().CreateGameObject(std::string("P-") + c.what);
    auto a = Make(std::string("A-") + c.what);
    if (c.underParent) {
      a->transform().SetParent(&p->transform());
      p->SetActive(false);
    }
    c.wait(*a);
    for (int f = 0; f < 3; ++f) {
      if (f == 1) Make(std::string("B-") + c.what);  // others start meanwhile
      engine.Frame(0.02f);
    }
    EXPECT_EQ(CountOf(std::string("B-") + c.what + ".Start"), 1u) << c.what;
    EXPECT_EQ(CountOf(std::string("A-") + c.what + ".Start"), 0u) << c.what;
    c.wake(*a, *p);
    engine.Frame(0.02f);
    EXPECT_EQ(CountOf(std::string("A-") + c.what + ".Start"), 1u) << c.what;
    engine.activeScene().Destroy(*p);
    engine.activeScene().Destroy(a->gameObject());
    engine.Frame(0.02f);
  }
}

// Enables its target at its Start.
class Enabler : public ComponentOf<Enabler> {
 public:
  Recorder* target = nullptr;
  void Start() override { target->enabled = true; }
};
// Makes an Enabler of its target at its Start.
class Spawner : public ComponentOf<Spawner> {
 public:
  Recorder* target = nullptr;
  void Start() override {
    auto go = scene().CreateGameObject("enabler");
    auto e = std::make_shared<Enabler>();
    e->target = target;
    go->Attach(e);
  }
};

// The Start of a component that waits behind another in the queue, and is enabled by that
// one's Start, runs in the same frame, as it did before the queue skipped waiting components.
TEST_F(FrameOrder, AComponentEnabledByAStartBeforeItInTheQueueStartsInTheSameFrame) {
  auto spawner_object = engine.activeScene().CreateGameObject("spawner");
  auto spawner = std::make_shared<Spawner>();
  spawner_object->Attach(spawner);
  auto x = Make("X");  // after the spawner in the queue, disabled
  x->enabled = false;
  spawner->target = x.get();
  engine.Frame(0.02f);  // the spawner starts and makes the enabler, queued before X
  EXPECT_EQ(CountOf("X.Start"), 0u);
  engine.Frame(0.02f);  // the enabler starts, then X
  EXPECT_EQ(CountOf("X.Start"), 1u);
}

}  // namespace
}  // namespace vorkan::engine
