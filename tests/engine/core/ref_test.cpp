#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/atomic_field.hpp"
#include "engine/core/engine.hpp"

namespace vorkan::engine {
namespace {

class Target : public ComponentOf<Target> {
 public:
  AtomicField<float> life{100};
};

TEST(RefAcrossThreads, ReadsAsNoneAfterDestroyWhileMemoryStaysValid) {
  ManualClock clock;
  Engine engine(clock);
  engine.RegisterScene(0, "a", [](Scene&) {});
  engine.LoadSceneNow(0);
  AtomicRef<Target> shared;
  Ref<Target> held = engine.activeScene().CreateGameObject("T")->AddComponent<Target>();
  shared.store(held);

  std::atomic<bool> saw_destroyed{false};
  std::atomic<bool> stop{false};
  std::jthread worker([&] {
    // Bounded: at most a few million checks, ends as soon as the destroy is seen.
    for (int i = 0; i < 50'000'000 && !stop.load(); ++i) {
      Ref<Target> t = shared.load();
      if (!t) {
        saw_destroyed = true;
        break;
      }
      t->life.Subtract(0.0f);  // touching the atomic field is always safe
      shared.store(t);         // a worker writes the field the main thread reads
    }
  });
  for (int i = 0; i < 10'000; ++i)
    ASSERT_TRUE(shared.load());  // main reads while the worker writes
  engine.activeScene().Destroy(engine.Find("T").get()->GetComponent<Target>()->gameObject());
  engine.Frame(0.02f);
  worker.join();
  stop = true;
  EXPECT_TRUE(saw_destroyed);
  EXPECT_FALSE(shared.load());
  EXPECT_TRUE(shared.load() == nullptr);
  EXPECT_FALSE(held);
  EXPECT_EQ(held.get()->life.load(), 100.0f);  // a holder's memory stays valid
}

#ifndef NDEBUG
TEST(MainThreadGuard, ASceneCallFromAWorkerStopsADebugBuild) {
  ManualClock clock;
  Engine engine(clock);
  engine.RegisterScene(0, "a", [](Scene&) {});
  engine.LoadSceneNow(0);
  EXPECT_DEATH(std::jthread([&] { engine.activeScene().Find("anything"); }).join(),
               "main-thread only");
  EXPECT_FALSE(engine.activeScene().Find("anything"));  // the main thread may
}
#endif

}  // namespace
}  // namespace vorkan::engine
