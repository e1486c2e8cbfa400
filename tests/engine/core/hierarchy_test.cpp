// The change stamp and the cached active flag of scene objects under seeded writes,
// activations and re-parentings, against what the hierarchy says right now.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/core/engine.hpp"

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

}  // namespace
}  // namespace vorkan::engine
