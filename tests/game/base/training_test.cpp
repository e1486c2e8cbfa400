// The training queue: completion times, the stored text, orders that wait for the service's
// verdict, refusals, the factory's spots, and a queue across a restart.
#include <gtest/gtest.h>

#include "game/base/training_link.hpp"
#include "game/base/training_queue.hpp"
#include "game/battle/game_controler_registry.hpp"
#include "tests/game/base/base_fixture.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing_support::BaseFixture;
using Verdict = TrainingService::Verdict;

TEST(TrainingQueueText, CompletionTimesAndTheStoredText) {
  TrainingQueue q;
  EXPECT_EQ(q.NextWhen(500.7, 36), 536);  // whole part of now + time when empty
  q.Append({3, 536, 36});
  EXPECT_EQ(q.NextWhen(9000, 36), 572);  // after the last entry, whenever ordered
  q.Append({3, 572, 36});
  EXPECT_EQ(q.Encode(), "3;536*3;572*");
  EXPECT_EQ(TrainingQueue().Encode(), "");
  struct Row {
    const char* text;
    std::vector<UnitToBuild> entries;
  };
  const Row rows[] = {
      {"3;536*3;572*", {{3, 536, 0}, {3, 572, 0}}},
      {"", {}},
      {"0;10*tail", {{0, 10, 0}}},           // the piece after the last "*" is ignored
      {"x;12*5*", {{0, 12, 0}, {5, 0, 0}}},  // unreadable or missing parts read as 0
      {"1;99999999999*", {{1, 0, 0}}},       // beyond 32 bits: not a stored time
  };
  for (const Row& r : rows) EXPECT_EQ(TrainingQueue::Decode(r.text), r.entries) << r.text;
}

class Training : public BaseFixture {
 protected:
  engine::Ref<Building> Factory(int model = 3, int id = 7) {
    auto f = Own(model, 0, 0, id);
    Frames(2);  // first frame, and the routine's wait for the clock
    return f;
  }
  std::string Stored(const Building& f) { return store->GetString(f.StoreKey()); }
};

TEST_F(Training, AnOrderIsPaidAndQueuedOnlyOnceTheServiceAccepts) {
  auto f = Factory();
  Z::now = 500.7;
  Z::metal = 1000;
  f->TrainUnit(3);
  ASSERT_EQ(service.reported, std::vector<int>{3});
  EXPECT_TRUE(f->listToCreate.empty());  // nothing before the verdict
  EXPECT_FLOAT_EQ(Z::metal, 1000);
  f->TrainUnit(3);
  ASSERT_TRUE(service.Answer(Verdict::Accepted));
  ASSERT_TRUE(service.Answer(Verdict::Accepted));
  ASSERT_EQ(f->listToCreate.size(), 2u);
  EXPECT_EQ(f->listToCreate.items()[0].when, 536);
  EXPECT_EQ(f->listToCreate.items()[1].when, 572);
  EXPECT_FLOAT_EQ(Z::metal, 1000 - 2 * 80);
  EXPECT_EQ(Z::nbTeam1, 4);
  EXPECT_EQ(Voices("commencing"), 2);
  EXPECT_EQ(Stored(*f), "3;536*3;572*");
}

TEST_F(Training, RefusalsSayWhyAndChargeNothing) {
  struct Row {
    const char* what;
    int type;
    float energy;
    int taken;        // places taken of 32
    bool reported;    // the order went to the service
    Verdict verdict;  // the service's answer when reported
    const char* cue;  // voice cue of the refusal, or "" when accepted
    int takenAfter;
  };
  const Row rows[] = {
      {"31 of 32 taken: a size-3 order still goes", 6, 0, 31, true, Verdict::Accepted, "", 34},
      {"the army is full", 0, 1000, 32, false, Verdict::Accepted, "system", 32},
      {"299 energy for a robot1", 0, 299, 0, false, Verdict::Accepted, "NotEnougheResources", 0},
      {"model 11 does not exist", 11, 1e6f, 0, false, Verdict::Accepted, "", 0},
      {"model -1 does not exist", -1, 1e6f, 0, false, Verdict::Accepted, "", 0},
      {"the service finds it unpaid", 0, 1000, 0, true, Verdict::NotEnoughResources,
       "NotEnougheResources", 0},
      {"the service finds the army full", 0, 1000, 0, true, Verdict::NoCapacity, "system", 0},
  };
  int id = 10;
  for (const Row& r : rows) {
    MakeBase();
    auto f = Factory(3, ++id);  // a factory of its own: the store keeps the others' queues
    Z::now = 1000;
    Z::power = r.energy;
    Z::metal = 5000;
    Z::nbTeam1 = r.taken;
    sound.Clear();
    service.reported.clear();
    f->TrainUnit(r.type);
    EXPECT_EQ(!service.reported.empty(), r.reported) << r.what;
    if (r.reported) service.Answer(r.verdict);
    const bool accepted = r.reported && r.verdict == Verdict::Accepted;
    EXPECT_EQ(f->listToCreate.size(), accepted ? 1u : 0u) << r.what;
    EXPECT_EQ(Z::nbTeam1, r.takenAfter) << r.what;
    EXPECT_FLOAT_EQ(Z::metal, accepted ? 5000 - 310 : 5000) << r.what;
    EXPECT_FLOAT_EQ(Z::power, r.energy) << r.what;
    if (*r.cue) {
      EXPECT_EQ(Voices(r.cue), 1) << r.what;
    }
    EXPECT_EQ(f->refusal.empty(), accepted) << r.what;
  }
}

TEST_F(Training, TheHeadTrainsWithAShrinkingBarAndAppearsWhenDue) {
  auto f = Factory(2);
  Z::now = 100;
  f->TrainUnit(0);  // robot1: 10 s
  service.Answer(Verdict::Accepted);
  ASSERT_EQ(f->listToCreate.head()->when, 110);
  Frames(7);
  ASSERT_TRUE(f->progressBarCopy->activeSelf());
  const float full = f->imgTimeToBuild->transform().localScale().x;
  EXPECT_NEAR(full, 30, 0.5f);
  RunUntilClock(105);
  EXPECT_NEAR(f->imgTimeToBuild->transform().localScale().x, 15, 0.5f);
  const size_t blue = GameControler::listTeam1.Count();
  RunUntilClock(110.3);
  EXPECT_TRUE(f->listToCreate.empty());
  EXPECT_FALSE(f->progressBarCopy->activeSelf());
  Frames(1);
  EXPECT_EQ(GameControler::listTeam1.Count(), blue + 1);
  EXPECT_EQ(Voices("awaiting"), 1);
  // It appears 20 in front of the factory and is sent on, 41 to 100 further, once it has had
  // its first frame (a path request needs the slot it takes then).
  auto rec = GameControler::listTeam1.At(GameControler::listTeam1.Count() - 1);
  ASSERT_TRUE(rec && rec->_controlUnit.alive());
  Frames(2);
  const Vector3 to = rec->_controlUnit->targetPos;
  EXPECT_GE(to.z, -120.5f);
  EXPECT_LE(to.z, -60.5f);
  EXPECT_GE(to.x, -40.5f);
  EXPECT_LE(to.x, 39.5f);
  const Vector3 from = rec->_controlUnit->position();
  Frames(180);  // its path comes and it drives off
  EXPECT_GT(Z::DistanceXZ(rec->_controlUnit->position(), from), 5) << "never left";
  EXPECT_EQ(Stored(*f), "");
  EXPECT_EQ(Z::nbTeam1, 1);  // the queue's place went to the living unit
}

TEST_F(Training, AnAirportsAircraftAppearLeftAndRightInTurn) {
  auto a = Factory(4);
  const Vector3 at = a->transform().position();
  std::vector<float> offsets;
  for (int i = 0; i < 3; ++i) {
    auto u = a->CreateUnit(8, Vector3::zero());
    ASSERT_TRUE(u);
    offsets.push_back(u->transform().position().x - at.x);
  }
  EXPECT_EQ(offsets, (std::vector<float>{-9.5f, 9.5f, -9.5f}));
  auto v = Factory(2, 8)->CreateUnit(0, Vector3::zero());
  EXPECT_FLOAT_EQ(v->transform().position().z, -20);
}

TEST_F(Training, AQueueSurvivesARestartAndNothingIsPaidTwice) {
  auto f = Factory(3, 7);
  Z::now = 500.7;
  Z::metal = 1000;
  f->TrainUnit(3);
  f->TrainUnit(3);
  service.Answer(Verdict::Accepted);
  service.Answer(Verdict::Accepted);
  ASSERT_EQ(Stored(*f), "3;536*3;572*");
  const float metal = Z::metal;

  // The game is closed; the service clock moves on to 550 meanwhile; the game starts again.
  Restart();
  service.reported.clear();
  Z::now = 0;
  Z::clockKnown = false;
  auto again = Own(3, 0, 0, 7);
  const size_t blue = GameControler::listTeam1.Count();
  Frames(5);
  EXPECT_TRUE(again->listToCreate.empty());  // nothing compared with a clock not yet known
  Z::now = 550;
  Z::clockKnown = true;
  Frames(2);
  // The first order was due: its unit is there at once; the second keeps its time, its bar
  // scaled by the restore time.
  ASSERT_EQ(again->listToCreate.size(), 1u);
  EXPECT_EQ(again->listToCreate.head()->when, 572);
  EXPECT_EQ(again->listToCreate.head()->buildTime, 40);
  EXPECT_EQ(Stored(*again), "3;572*");
  Frames(1);
  EXPECT_EQ(GameControler::listTeam1.Count(), blue + 1);
  RunUntilClock(572.5);
  Frames(1);
  EXPECT_EQ(GameControler::listTeam1.Count(), blue + 2);
  EXPECT_EQ(Stored(*again), "");
  EXPECT_TRUE(service.reported.empty());  // restoring reports no purchase
  EXPECT_FLOAT_EQ(Z::metal, metal);       // and pays nothing
}

TEST(TrainingLink, TheServicesAnswerTellsTheVerdict) {
  // The answer carries no verdict: the account's totals tell it.
  const UnitDef tank1{3, "tank1", 0, 80, 36, 40, 2};
  const UnitDef robot1{0, "robot1", 300, 0, 10, 6, 1};
  struct Row {
    const char* what;
    const UnitDef* unit;
    double e0, m0, e1, m1;
    Verdict verdict;
  };
  const Row rows[] = {
      {"metal taken", &tank1, 500, 1000, 500, 920, Verdict::Accepted},
      {"taken, with a little production meanwhile", &tank1, 500, 1000, 503, 921.5,
       Verdict::Accepted},
      {"energy taken", &robot1, 1000, 50, 700, 50, Verdict::Accepted},
      {"unchanged and too poor", &tank1, 500, 60, 500, 60, Verdict::NotEnoughResources},
      {"unchanged though rich enough: the army is full", &robot1, 1000, 0, 1000.2, 0,
       Verdict::NoCapacity},
  };
  for (const Row& r : rows)
    EXPECT_EQ(InternetTrainingService::Judge(*r.unit, r.e0, r.m0, r.e1, r.m1), r.verdict) << r.what;
}

}  // namespace
}  // namespace vorkan
