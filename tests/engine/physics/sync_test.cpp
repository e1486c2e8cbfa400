// The world syncs only what changed since its last sync (stamps and cached active flags); these
// tests check that what it keeps equals a recomputation from the scene alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "physics_fixture.hpp"

namespace vorkan::engine {
namespace {

using testing_physics::PhysicsScene;

constexpr float kDt = Time::kFixedDeltaTime;

// The failure is non-fatal, so a caller that loops has to look at HasFailure itself. VerifySync
// fills why before the message is streamed, so the text names the first cause and then the change
// that led to it.
void ExpectInSync(PhysicsWorld& world, const std::string& after) {
  std::string why;
  EXPECT_TRUE(world.VerifySync(&why)) << why << " after " << after;
}

// A mixed scene: statics (some nested, one trigger), bodies with colliders on the body and on
// children (compound), one kinematic; seeded random writes of every kind the sync must see.
TEST(IncrementalSync, MatchesAFullRecomputationUnderSeededChanges) {
  // Fixed seeds make each run draw the same numbers, so a failure can be replayed from the seed in
  // the trace.
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PhysicsScene s;
    s.world().SetGravity({0, -30, 0});
    s.Box("floor", {0, -1, 0}, {200, 2, 200});
    std::vector<GameObject*> statics;  // objects that never carry or sit under a body
    std::vector<Ref<BoxCollider>> boxes;
    for (int i = 0; i < 8; ++i) {
      auto box = s.Box("static" + std::to_string(i), {i * 6.0f - 24, 1, 20}, {2, 2, 2}, i % 3);
      statics.push_back(&box->gameObject());
      boxes.push_back(box);
      // Children hang under statics 0, 2, 4 and 6, so statics ends with 12 objects, and the child
      // of static4 is the one trigger.
      if (i % 2 == 0) {  // a child collider under a static parent
        auto child = s.Box("static_child" + std::to_string(i), {0, 2, 0}, {1, 1, 1}, 0,
                           &box->transform(), /*trigger=*/i == 4);
        statics.push_back(&child->gameObject());
        boxes.push_back(child);
      }
    }
    std::vector<Ref<Rigidbody>> bodies;
    // Kept apart from statics because only statics are scaled and re-parented below; objects in
    // this list are just moved, turned and switched.
    std::vector<GameObject*> body_parts;  // body objects and their children
    for (int i = 0; i < 6; ++i) {
      auto rb = s.Body("body" + std::to_string(i), {i * 5.0f - 12, 2 + i * 1.5f, 0}, {1, 1, 1},
                       /*kinematic=*/i == 5);
      bodies.push_back(rb);
      body_parts.push_back(&rb->gameObject());
      // Bodies 1, 3 and 5 get a part, so the kinematic one, number 5, is a compound too.
      if (i % 2 == 1) {  // a second box on a child: the body becomes a compound
        auto part =
            s.Box("part" + std::to_string(i), {0, 1, 0}, {0.5f, 1, 0.5f}, 0, &rb->transform());
        body_parts.push_back(&part->gameObject());
        boxes.push_back(part);
      }
    }
    // Checked before the first random write, so a fault in building the scene is not blamed on an
    // operation.
    ExpectInSync(s.world(), "building");

    std::mt19937 rng(seed);
    // Returns a reference into the list, so the caller can edit the element in place. The list
    // must not be empty, as the modulo would divide by zero.
    auto pick = [&](auto& list) -> auto& {
      return list[rng() % list.size()];
    };
    // Whole numbers from -20 to 20. The cast to int comes before the subtraction because rng() is
    // unsigned and 5 - 20 would wrap around.
    auto coord = [&] { return static_cast<float>(static_cast<int>(rng() % 41) - 20); };
    for (int round = 0; round < 300; ++round) {
      std::string op;
      switch (rng() % 10) {
        case 0: {
          GameObject* go = pick(rng() % 2 ? statics : body_parts);
          // The height is 1 to 21, which keeps the position above the floor's top face at y = 0.
          go->transform().SetPosition({coord(), std::abs(coord()) + 1, coord()});
          op = "moving " + go->name;
          break;
        }
        case 1: {
          GameObject* go = pick(rng() % 2 ? statics : body_parts);
          go->transform().SetLocalRotation(Quaternion::Euler(0, coord() * 9, coord()));
          op = "turning " + go->name;
          break;
        }
        case 2: {
          GameObject* go = pick(statics);
          go->transform().SetLocalScale({1 + (rng() % 3) * 0.5f, 1, 1});
          op = "scaling " + go->name;
          break;
        }
        case 3: {
          GameObject* go = pick(rng() % 2 ? statics : body_parts);
          go->SetActive(!go->activeSelf());
          op = "switching " + go->name;
          break;
        }
        case 4: {
          // Re-parenting among statics, or back to the root.
          GameObject* go = pick(statics);
          // Two draws in three name a parent, the third gives the root. Nothing excludes go itself
          // or its descendants, so SetParent is handed those cases too.
          GameObject* parent = rng() % 3 ? pick(statics) : nullptr;
          go->transform().SetParent(parent ? &parent->transform() : nullptr, rng() % 2 == 0);
          op = "re-parenting " + go->name;
          break;
        }
        case 5: {
          // The list also holds the parts under bodies, so these edits reach compound bodies as
          // well as statics.
          auto& box = pick(boxes);
          switch (rng() % 4) {
            case 0:
              box->size = {1 + (rng() % 3) * 0.5f, 1, 1};
              break;
            case 1:
              box->center = {0, (rng() % 3) * 0.25f, 0};
              break;
            case 2:
              box->enabled = !box->enabled;
              break;
            default:
              box->gameObject().layer = static_cast<int>(rng() % 3);
          }
          op = "editing the box of " + box->gameObject().name;
          break;
        }
        case 6: {
          auto& rb = pick(bodies);
          if (rng() % 2) {
            // The mass is 1 to 4, never zero.
            rb->mass = 1 + static_cast<float>(rng() % 4);
          } else {
            rb->enabled = !rb->enabled;
          }
          op = "editing body " + rb->gameObject().name;
          break;
        }
        // Each round that writes ends with its own sync, so this one finds no new write by the
        // test. The continue skips the shared sync and check below.
        case 7:
          s.world().SyncTransforms();
          ExpectInSync(s.world(), "a sync");
          continue;
        // Draws 8 and 9 both land here, so about one round in five is a step. The check follows
        // with no explicit sync: Step itself must leave the world matching the poses it wrote.
        default:
          s.world().Step(kDt);
          ExpectInSync(s.world(), "a step");
          continue;
      }
      // One write per sync, so a mismatch can be pinned on the operation named in op.
      s.world().SyncTransforms();
      ExpectInSync(s.world(), op);
      // Once the world is out of step, later rounds would only repeat the failure. This leaves the
      // whole test, including the seeds not yet run.
      if (HasFailure()) return;
    }
  }
}

// Writes that change no Tracked value: the sync visits only the queued transforms and the
// records below a parent, and must still see each of these.
TEST(IncrementalSync, SeesTransformAndActivityChangesWithoutAnyOtherEdit) {
  // Built anew for each case, so no change leaks into the next. The wall with its child covers
  // changes that reach a collider through its parent.
  struct Scene3 {
    PhysicsScene s;
    Ref<BoxCollider> wall, child, other;
    Ref<Rigidbody> body;
    Scene3() {
      s.world().SetGravity({0, -30, 0});
      s.Box("floor", {0, -1, 0}, {100, 2, 100});
      wall = s.Box("wall", {10, 1, 0}, {2, 2, 2});
      child = s.Box("child", {0, 2, 0}, {1, 1, 1}, 0, &wall->transform());
      other = s.Box("other", {-10, 1, 0}, {2, 2, 2});
      body = s.Body("body", {0, 3, 0}, {1, 1, 1}, false);
    }
  };
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing and reach the scene
    // through their argument.
    void (*change)(Scene3&);
  };
  const Case cases[] = {
      {"a body moved by code",
       [](Scene3& t) {
         t.body->transform().SetPosition({1, 4, 2});
       }},
      {"a body turned",
       [](Scene3& t) {
         t.body->transform().Rotate({0, 30, 0});
       }},
      {"a static moved",
       [](Scene3& t) {
         t.other->transform().SetPosition({-8, 1, 3});
       }},
      {"a static scaled",
       [](Scene3& t) {
         t.other->transform().SetLocalScale({2, 1, 1});
       }},
      {"a parent moved under its child collider",
       [](Scene3& t) {
         t.wall->transform().SetPosition({12, 1, 4});
       }},
      {"a static switched off", [](Scene3& t) { t.other->gameObject().SetActive(false); }},
      {"a body switched off", [](Scene3& t) { t.body->gameObject().SetActive(false); }},
      {"a parent switched off", [](Scene3& t) { t.wall->gameObject().SetActive(false); }},
      {"a static put under another, which then moves",
       [](Scene3& t) {
         // The new parent is synced first, so the last sync has only the wall's move to go by and
         // must find other through its new parent.
         t.other->transform().SetParent(&t.wall->transform());
         t.s.world().SyncTransforms();
         t.wall->transform().SetPosition({14, 1, 0});
       }},
      {"a child made a root, which then moves",
       [](Scene3& t) {
         t.child->transform().SetParent(nullptr);
         t.s.world().SyncTransforms();
         t.child->transform().SetPosition({0, 5, 5});
       }},
      {"a body stepped, then moved by code",
       [](Scene3& t) {
         // The step moves the falling body first, so the write comes on top of a pose that the
         // physics has just set.
         t.s.world().Step(kDt);
         t.body->transform().SetPosition({-2, 6, 0});
       }},
  };
  for (const Case& c : cases) {
    Scene3 t;
    // Takes in everything the constructor did. The edit count is read after it, so it covers the
    // case's change alone.
    t.s.world().SyncTransforms();
    const uint64_t edits = SceneEditCount();
    c.change(t);
    // If a case did change a Tracked value, the sync could notice it that way and the case would
    // prove nothing about transforms or activity.
    EXPECT_EQ(SceneEditCount(), edits) << c.what << ": no Tracked value was meant to change";
    t.s.world().SyncTransforms();
    ExpectInSync(t.s.world(), c.what);
    t.s.world().Step(kDt);
    ExpectInSync(t.s.world(), std::string(c.what) + " and a step");
  }
}

// The same seeded battle of bodies stepped with syncs in between and without gives the same
// poses: a sync with nothing changed leaves the world as it was.
TEST(IncrementalSync, SyncsWithNothingChangedLeaveTheSteppedPosesAlone) {
  auto run = [](bool extra_syncs) {
    PhysicsScene s;
    s.world().SetGravity({0, -30, 0});
    s.Box("floor", {0, -1, 0}, {100, 2, 100});
    std::vector<Ref<Rigidbody>> bodies;
    for (int i = 0; i < 30; ++i) {
      // Five columns 1.1 apart for boxes 1 wide, each body 0.8 higher than the one before. Bodies
      // in the same column start 4 apart and pile up as they fall.
      bodies.push_back(s.Body("b" + std::to_string(i),
                              {static_cast<float>(i % 5) * 1.1f, 1 + i * 0.8f, 0}, {1, 1, 1},
                              false));
    }
    for (int step = 0; step < 200; ++step) {
      // Both runs make the same turns, on bodies 0, 7, 14, 21, 28, then 5 and so on. With extra
      // syncs SyncTransforms picks the turn up first, without them Step has to.
      if (step % 7 == 0) bodies[static_cast<size_t>(step % 30)]->transform().Rotate({0, 15, 0});
      if (extra_syncs) s.world().SyncTransforms();
      s.world().Step(kDt);
      if (extra_syncs) s.world().SyncTransforms();
    }
    std::vector<Vector3> poses;
    for (const auto& rb : bodies) poses.push_back(rb->transform().position());
    return poses;
  };
  const std::vector<Vector3> plain = run(false), synced = run(true);
  ASSERT_EQ(plain.size(), synced.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    // Compares bits, not values: a difference in the last digit fails, and so does 0 against -0,
    // which == would let pass.
    EXPECT_EQ(std::memcmp(&plain[i], &synced[i], sizeof(Vector3)), 0) << "body " << i;
  }
}

}  // namespace
}  // namespace vorkan::engine
