#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics_fixture.hpp"

namespace vorkan::engine {
namespace {

using testing_physics::PhysicsScene;

// Notes every trigger report with the other object's name.
class Recorder : public ComponentOf<Recorder>, public TriggerStayReceiver {
 public:
  std::vector<std::string>* journal = nullptr;
  void OnTriggerEnter(GameObject& other) override {
    journal->push_back(gameObject().name + " enter " + other.name);
  }
  void OnTriggerStay(GameObject& other) override {
    journal->push_back(gameObject().name + " stay " + other.name);
  }
};

class Triggers : public ::testing::Test {
 protected:
  void SetUp() override {
    zone = s.Box("zone", {0, 0, 0}, {2, 2, 2}, 0, nullptr, /*trigger=*/true);
    mover = s.Body("mover", {-5, 0, 0}, {1, 1, 1}, /*kinematic=*/true, /*gravity=*/false, 3);
    Listen(zone->gameObject());
    Listen(mover->gameObject());
  }
  void Listen(GameObject& go) { go.AddComponent<Recorder>()->journal = &journal; }
  // One engine frame of exactly one physics step.
  void StepTo(Vector3 p) {
    mover->MovePosition(p);
    s.engine.Frame(Time::kFixedDeltaTime);
  }
  size_t Count(const std::string& line) const {
    return static_cast<size_t>(std::count(journal.begin(), journal.end(), line));
  }

  PhysicsScene s;
  Ref<BoxCollider> zone;
  Ref<Rigidbody> mover;
  std::vector<std::string> journal;
};

TEST_F(Triggers, EnterIsReportedOncePerContactToBothSides) {
  for (float x : {-3.0f, -1.4f, -1.0f, 0.0f, 1.0f}) StepTo({x, 0, 0});  // overlapping from -1.4
  EXPECT_EQ(Count("zone enter mover"), 1u);
  EXPECT_EQ(Count("mover enter zone"), 1u);
  EXPECT_EQ(Count("zone stay mover"), 4u);  // every step the contact lasts
  StepTo({5, 0, 0});                        // out
  StepTo({0, 0, 0});                        // and in again: a new contact
  EXPECT_EQ(Count("zone enter mover"), 2u);
  EXPECT_EQ(Count("mover enter zone"), 2u);
}

TEST_F(Triggers, TouchingFacesCountAsContact) {
  StepTo({-1.5f, 0, 0});  // faces meet at x = -1
  EXPECT_EQ(Count("zone enter mover"), 1u);
}

TEST_F(Triggers, ChildTriggerReportsToItselfAndToItsBody) {
  auto sensor = s.Box("sensor", {0, 0, 0}, {1, 1, 1}, 0, &mover->transform(), true);
  Listen(sensor->gameObject());
  auto wall = s.Box("wall", {0, 0, 10}, {1, 1, 1});
  Listen(wall->gameObject());
  StepTo({0, 0, 10});
  EXPECT_EQ(Count("sensor enter wall"), 1u);
  EXPECT_EQ(Count("mover enter wall"), 1u);  // the body's object hears its child's contact
  EXPECT_EQ(Count("wall enter sensor"), 1u);
  EXPECT_EQ(Count("sensor enter mover"), 0u);  // a body does not touch its own colliders
}

TEST_F(Triggers, TheLayerMatrixSilencesIgnoredPairs) {
  LayerMatrix m;
  m.Set(0, 3, false);
  s.world().SetLayerMatrix(m);
  StepTo({0, 0, 0});
  EXPECT_TRUE(journal.empty());
}

TEST_F(Triggers, ADestroyedObjectIsNotReported) {
  StepTo({-3, 0, 0});
  mover->MovePosition({0, 0, 0});
  s.world().FixedStep(Time::kFixedDeltaTime);  // contact found...
  s.scene().Destroy(mover->gameObject());
  s.engine.Frame(0.001f);  // ...object gone at the end of the frame
  s.world().AfterFixedStep();
  EXPECT_EQ(Count("zone enter mover"), 0u);
}

}  // namespace
}  // namespace vorkan::engine
