// The change stamp and the cached active flag of scene objects under seeded writes,
// activations and re-parentings, against what the hierarchy says right now.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/core/engine.hpp"
#include "engine/core/tracked.hpp"

namespace vorkan::engine {
namespace {

class Hierarchy : public testing::Test {
 protected:
  ManualClock clock;
  Engine engine{clock};
  std::vector<GameObject*> objects;
  void SetUp() override {
    engine.RegisterScene(0, "a", [](Scene&) {});
    engine.LoadSceneNow(0);
    // Two small trees and a few loose objects.
    for (int i = 0; i < 12; ++i) {
      Transform* parent =
          i == 0 || i == 5 || i >= 10 ? nullptr : &objects[i < 5 ? 0 : 5]->transform();
      objects.push_back(
          engine.activeScene().CreateGameObject("o" + std::to_string(i), parent).get());
    }
  }
  static bool ActiveByWalk(const GameObject& go) {
    for (const Transform* t = &go.transform(); t; t = t->parent()) {
      if (!t->gameObject().activeSelf()) return false;
    }
    return true;
  }
};

TEST_F(Hierarchy, TheStampChangesWithEveryWriteAboveAndNeverComesBack) {
  std::mt19937 rng(7);
  std::map<const GameObject*, std::set<uint64_t>> seen;
  std::map<const GameObject*, uint64_t> last;
  for (GameObject* go : objects) {
    last[go] = go->transform().changeStamp();
    seen[go].insert(last[go]);
  }
  for (int round = 0; round < 400; ++round) {
    GameObject* go = objects[rng() % objects.size()];
    Transform& t = go->transform();
    const Transform* old_parent = t.parent();
    const uint32_t kind = rng() % 4;
    switch (kind) {
      case 0:
        t.SetLocalPosition({static_cast<float>(rng() % 9), 0, 0});
        break;
      case 1:
        t.SetLocalRotation(Quaternion::Euler(0, static_cast<float>(rng() % 90), 0));
        break;
      case 2:
        t.SetLocalScale({1 + static_cast<float>(rng() % 3), 1, 1});
        break;
      default: {
        GameObject* parent = rng() % 4 ? objects[rng() % objects.size()] : nullptr;
        t.SetParent(parent ? &parent->transform() : nullptr, rng() % 2 == 0);
      }
    }
    // A re-parenting onto the same parent or into its own subtree is refused and writes nothing.
    const bool wrote = kind < 3 || t.parent() != old_parent;
    for (GameObject* o : objects) {
      const uint64_t now = o->transform().changeStamp();
      const bool below = o->transform().IsChildOf(t);
      if (wrote && below) {
        EXPECT_NE(now, last[o]) << o->name << " missed a write above it in round " << round;
        EXPECT_TRUE(seen[o].insert(now).second) << o->name << " came back to an old stamp";
      } else {
        EXPECT_EQ(now, last[o]) << o->name << " changed by a write elsewhere in round " << round;
      }
      last[o] = now;
    }
  }
}

TEST_F(Hierarchy, TheCachedActiveFlagFollowsActivationsAndReparenting) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    GameObject* go = objects[rng() % objects.size()];
    if (rng() % 2) {
      go->SetActive(!go->activeSelf());
    } else {
      GameObject* parent = rng() % 4 ? objects[rng() % objects.size()] : nullptr;
      go->transform().SetParent(parent ? &parent->transform() : nullptr);
    }
    // Read in a scrambled order so that caches are filled both top-down and bottom-up.
    for (size_t k = 0; k < objects.size(); ++k) {
      const GameObject* o = objects[(k * 7 + static_cast<size_t>(round)) % objects.size()];
      ASSERT_EQ(o->activeInHierarchy(), ActiveByWalk(*o)) << o->name << " in round " << round;
    }
  }
}

std::vector<Transform*> Taken(TransformWatch& w) {
  std::vector<Transform*> out;
  w.Take(out);
  return out;
}

// What queues a watched transform: its own writes, re-parenting and activation, once per Take;
// not an ancestor's write, not a write while paused, not an unwatched transform.
TEST_F(Hierarchy, AWatchQueuesAWatchedTransformOnceAtItsOwnChanges) {
  struct Case {
    const char* what;
    void (*change)(std::vector<GameObject*>&);
    bool queued;  // o0, the watched root of the first tree
  };
  const Case cases[] = {
      {"a move",
       [](auto& o) {
         o[0]->transform().SetLocalPosition({1, 0, 0});
       },
       true},
      {"a turn", [](auto& o) { o[0]->transform().SetLocalRotation(Quaternion::Euler(0, 9, 0)); },
       true},
      {"a scale",
       [](auto& o) {
         o[0]->transform().SetLocalScale({2, 1, 1});
       },
       true},
      {"two writes",
       [](auto& o) {
         o[0]->transform().SetLocalPosition({1, 0, 0});
         o[0]->transform().SetLocalPosition({2, 0, 0});
       },
       true},
      {"a re-parenting", [](auto& o) { o[0]->transform().SetParent(&o[5]->transform()); }, true},
      {"a deactivation", [](auto& o) { o[0]->SetActive(false); }, true},
      {"a child's write",
       [](auto& o) {
         o[1]->transform().SetLocalPosition({1, 0, 0});
       },
       false},
      {"another root's write",
       [](auto& o) {
         o[5]->transform().SetLocalPosition({1, 0, 0});
       },
       false},
      {"activating an active object", [](auto& o) { o[0]->SetActive(true); }, false},
  };
  for (const Case& c : cases) {
    TransformWatch watch;
    ASSERT_TRUE(watch.Watch(objects[0]->transform()));
    c.change(objects);
    const auto queued = Taken(watch);
    EXPECT_EQ(queued, c.queued ? std::vector<Transform*>{&objects[0]->transform()}
                               : std::vector<Transform*>{})
        << c.what;
    EXPECT_TRUE(Taken(watch).empty()) << c.what << ": a Take empties the queue";
    objects[0]->transform().SetParent(nullptr);
    objects[0]->SetActive(true);
  }
}

TEST_F(Hierarchy, AWatchLetsGoOfTransformsAndTransformsOfTheirWatch) {
  Transform& a = objects[10]->transform();
  Transform& b = objects[11]->transform();
  {
    TransformWatch watch, other;
    ASSERT_TRUE(watch.Watch(a));
    ASSERT_TRUE(watch.Watch(a));  // two records on one object
    EXPECT_FALSE(other.Watch(a)) << "one watch per transform";
    watch.Unwatch(a);
    a.SetLocalPosition({1, 0, 0});
    EXPECT_EQ(Taken(watch), std::vector<Transform*>{&a}) << "still watched once";
    // Unwatched while queued: it leaves the queue.
    a.SetLocalPosition({2, 0, 0});
    watch.Unwatch(a);
    EXPECT_TRUE(Taken(watch).empty());
    EXPECT_TRUE(other.Watch(a));
    // Paused writes queue nothing; Queue queues.
    ASSERT_TRUE(watch.Watch(b));
    watch.SetPaused(true);
    b.SetLocalPosition({1, 0, 0});
    watch.SetPaused(false);
    EXPECT_TRUE(Taken(watch).empty());
    watch.Queue(b);
    EXPECT_EQ(Taken(watch), std::vector<Transform*>{&b});
    b.SetLocalPosition({2, 0, 0});
  }  // both watches go with b queued: the transforms forget them
  EXPECT_FALSE(TransformWatch().Watches(a));
  a.SetLocalPosition({3, 0, 0});
  b.SetLocalPosition({3, 0, 0});
  {
    TransformWatch again;
    EXPECT_TRUE(again.Watch(b));
  }

  // A transform that goes while queued leaves the queue.
  TransformWatch watch;
  auto loose = engine.activeScene().CreateGameObject("loose");
  ASSERT_TRUE(watch.Watch(loose->transform()));
  ASSERT_TRUE(watch.Watch(b));
  loose->transform().SetLocalPosition({1, 0, 0});
  b.SetLocalPosition({4, 0, 0});
  engine.activeScene().Destroy(*loose);
  loose.reset();
  engine.Frame(0.02f);  // the destroy runs; the scene lets go of the object
  EXPECT_EQ(Taken(watch), std::vector<Transform*>{&b});
}

TEST(TrackedValue, CountsChangesNotWrites) {
  Tracked<int> layer = 3;
  Tracked<bool> flag = true;
  const uint64_t start = SceneEditCount();
  layer = 3;
  flag = true;
  EXPECT_EQ(SceneEditCount(), start) << "the same value again";
  layer = 4;
  EXPECT_EQ(SceneEditCount(), start + 1);
  flag = layer == 5;
  EXPECT_EQ(SceneEditCount(), start + 2);
  Tracked<int> copy = layer;  // a new value, not a change
  EXPECT_EQ(SceneEditCount(), start + 2);
  copy = 7;
  EXPECT_EQ(static_cast<int>(copy), 7);
  EXPECT_EQ(static_cast<int>(layer), 4);
  EXPECT_EQ(SceneEditCount(), start + 3);
}

}  // namespace
}  // namespace vorkan::engine
