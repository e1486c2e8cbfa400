// The game service end to end: each test posts the client's requests to a real server on
// 127.0.0.1 and checks the answers, over SQLite and over PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "engine/core/log.hpp"
#include "game/net/wire_form.hpp"
#include "game/net/wire_number.hpp"
#include "server/identity.hpp"
#include "server/rules.hpp"
#include "tests/server/service_fixture.hpp"

namespace vorkan::test {
namespace {

using server::FormatServiceDate;
using wire::FormatInt;

// Builds the exact poll answer: time;gems;energy;metal;tutorial. Energy and metal are passed as
// text, so a change in how the service formats them, such as 5000.0 for 5000, would fail the
// comparison.
std::string UserText(int64_t now, int64_t gems, const std::string& energy, const std::string& metal,
                     int tutorial) {
  return FormatInt(now) + ";" + FormatInt(gems) + ";" + energy + ";" + metal + ";" +
         std::to_string(tutorial);
}

TEST_P(ServiceTest, NewIdentityGetsTheTutorialAccountStoredHashed) {
  const Answer a = Poll("abc");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, UserText(Now(), 2000, "5000", "8000", 1));
  EXPECT_EQ(wire::Split(a.body, ';').size(), 5u);
  EXPECT_TRUE(StoredAccount("abc").has_value());
  auto tx = store_->Begin(server::TxMode::Read);
  EXPECT_FALSE(tx->FindAccount("abc").has_value()) << "identity stored in clear";
  EXPECT_EQ(server::HashIdentity("abc").size(), 64u);
}

TEST_P(ServiceTest, VersionAndHealth) {
  EXPECT_EQ(Post("version.php", "localID=abc").body, "20200408");
  auto r = client_->Get("/healthz");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
}

struct PurchaseCase {
  const char* name;
  std::map<std::string, std::string> fields;
  int64_t gems;
  const char* energy;
  const char* metal;
};

TEST_P(ServiceTest, PurchasesFollowThePriceAndTrainingTables) {
  // Gem costs come off 2000: 25000 energy costs 300 and 130000 costs 1250. buyunit is the model
  // plus one, so 4 trains model 3 (tank1) for 80 metal and 11 trains model 10 for 440, while 0 and
  // 12 fall outside the models 0 to 10.
  const PurchaseCase cases[] = {
      {"energy 25000", {{"buypower", "25000"}}, 1700, "30000", "8000"},
      {"energy 60000", {{"buypower", "60000"}}, 1400, "65000", "8000"},
      {"energy 130000", {{"buypower", "130000"}}, 750, "135000", "8000"},
      {"energy 325000 beyond the gems", {{"buypower", "325000"}}, 2000, "5000", "8000"},
      {"energy 50000 is no pack", {{"buypower", "50000"}}, 2000, "5000", "8000"},
      {"metal 2500", {{"buymetal", "2500"}}, 1700, "5000", "10500"},
      {"metal 13000", {{"buymetal", "13000"}}, 750, "5000", "21000"},
      {"metal 32500 beyond the gems", {{"buymetal", "32500"}}, 2000, "5000", "8000"},
      {"metal 25000 is an energy amount", {{"buymetal", "25000"}}, 2000, "5000", "8000"},
      {"robot1", {{"buyunit", "1"}}, 2000, "4700", "8000"},
      {"tank1", {{"buyunit", "4"}}, 2000, "5000", "7920"},
      {"model 10", {{"buyunit", "11"}}, 2000, "5000", "7560"},
      {"no model 11", {{"buyunit", "12"}}, 2000, "5000", "8000"},
      {"buyunit 0 names no model", {{"buyunit", "0"}}, 2000, "5000", "8000"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "buyer" + std::to_string(n++);
    ASSERT_EQ(Poll(id).status, 200);
    FieldAndLoseTutorialArmy(id);
    const Answer a = Poll(id, c.fields);
    EXPECT_EQ(a.status, 200) << c.name;
    EXPECT_EQ(a.body, UserText(Now(), c.gems, c.energy, c.metal, 1)) << c.name;
    // A poll without a purchase must return the same text. The clock has not moved, so the time
    // matches too, and a purchase that was answered but not stored would show the old balances.
    EXPECT_EQ(Poll(id).body, a.body) << c.name << ": the purchase must be kept";
  }
}

TEST_P(ServiceTest, TrainingIsRefusedAtCapacityAndWhenUnaffordable) {
  // A new account's tutorial army (41 places) fills the 32 places of a base without parking.
  Poll("full");
  // This account has uploaded no army, yet its tutorial units already take up places, so robot1 is
  // refused although 5000 energy would pay for it.
  EXPECT_EQ(Poll("full", {{"buyunit", "1"}}).body, UserText(Now(), 2000, "5000", "8000", 1));

  Poll("poor");
  FieldAndLoseTutorialArmy("poor");
  // 7 × 700 takes 4900 of the 5000 energy, and the 100 left cannot pay the 300 of robot1.
  for (int i = 0; i < 7; ++i) Poll("poor", {{"buyunit", "3"}});  // robot2, 700 energy each
  EXPECT_EQ(User("poor").energy, 100);
  EXPECT_EQ(Poll("poor", {{"buyunit", "1"}}).body, UserText(Now(), 2000, "100", "8000", 1));
}

TEST_P(ServiceTest, TutorialMergesByTheLargerValueUpTo28) {
  // Pairs of the value sent and the value expected, on one account, so the order counts: 9 after
  // 15 leaves 15, 1000 is cut to 28, and 3 cannot bring 28 down.
  const std::pair<const char*, int> steps[] = {{"0", 1},   {"15", 15},   {"9", 15},
                                               {"27", 27}, {"1000", 28}, {"3", 28}};
  for (const auto& [sent, expected] : steps) {
    const Answer a = Poll("tut", {{"tuto", sent}});
    auto d = wire::DecodeUserData(a.body);
    ASSERT_TRUE(d) << a.body;
    EXPECT_EQ(d->data.tutorial, expected) << "sent " << sent;
  }
}

TEST_P(ServiceTest, FinishedGeneratorsAndExtractorsProduceEveryHour) {
  Poll("prod");
  Build("prod", "B;0", 40, -20);
  Build("prod", "B;1", -40, -20);
  const auto list = List("prod");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(User("prod").energy, 5000);  // unfinished buildings produce nothing
  Advance(3600);
  EXPECT_EQ(User("prod").energy, 5000);
  // Finishing costs ceiling((172800 - 3600) × 0.003) = 508 gems for each, so 2000 covers both.
  // Production starts at this moment: the hour after it gives 1000 energy and 100 metal, and the
  // hour before it gives nothing although the buildings were already placed.
  for (const auto& b : list) Build("prod", "BT;" + FormatInt(b.id));
  Advance(3600);
  const auto u = User("prod");
  EXPECT_EQ(u.energy, 6000);
  EXPECT_EQ(u.metal, 8000 - 1200 - 1800 + 100);
  Advance(1800);
  EXPECT_EQ(User("prod").energy, 6500);
}

struct PlacementCase {
  const char* name;
  int model;
  int64_t x, z;
  bool placed;
};

TEST_P(ServiceTest, PlacementsOnlyInsideTheAreaOnTheSnapAndOnFreeGround) {
  // Each case uses a new account, so the command center is the only obstacle. The generator passes
  // at 40 and fails at 20, which is on its snap but touches the center. The airport points lie 10
  // off the multiples of 20, so 50,-10 passes and 40,40 does not.
  const PlacementCase cases[] = {
      {"generator", 0, 40, -20, true},
      {"generator off the snap", 0, 30, 20, false},
      {"generator at the snapped edge", 0, 100, 100, true},
      {"generator outside", 0, 120, 0, false},
      {"factory at its low z edge", 2, 40, -80, true},
      {"factory below its area", 2, 40, -100, false},
      {"airport", 4, 50, -10, true},
      {"airport snapped past its area", 4, 90, 90, true},
      {"airport off its snap", 4, 40, 40, false},
      {"airport outside", 4, -110, 0, false},
      {"turret", 6, 45, -10, true},
      {"turret off its snap", 6, 47, -10, false},
      {"on the command center", 0, 0, 0, false},
      {"touching the command center", 0, 20, 0, false},
      {"parking", 5, 40, 0, true},
      {"no such model", 9, 40, 0, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "placer" + std::to_string(n++);
    Poll(id);
    const Answer a = Build(id, "B;" + std::to_string(c.model), c.x, c.z);
    // A refused placement is still answered with 200 and the building list, so the test has to go
    // by the list and the metal.
    EXPECT_EQ(a.status, 200) << c.name;
    const auto list = wire::DecodeBuildingList(a.body);
    EXPECT_EQ(list.size(), c.placed ? 1u : 0u) << c.name << ": " << a.body;
    if (c.placed && !list.empty()) {
      EXPECT_EQ(list[0].model, c.model);
      EXPECT_EQ(list[0].x, c.x);
      EXPECT_EQ(list[0].z, c.z);
      const auto* m = content_.Building(c.model);
      // Build time counts from the moment of the request. The parking has a build time of 0, so it
      // is ready at once.
      EXPECT_EQ(list[0].ready_at, Now() + m->build_seconds) << c.name;
      EXPECT_EQ(User(id).metal, 8000 - m->metal) << c.name;
    } else {
      EXPECT_EQ(User(id).metal, 8000) << c.name;
    }
  }
}

TEST_P(ServiceTest, PlacementsRefusedOverOtherBuildingsOrWithoutMetal) {
  Poll("b");
  // Model 1 on the same spot and a turret 10 units away overlap the generator and are refused;
  // model 1 at 20 units away fits. The refusals must cost nothing: 8000 - 1200 - 1800 = 5000, and
  // model 3 then takes 4100 of it.
  EXPECT_EQ(wire::DecodeBuildingList(Build("b", "B;0", 40, 40).body).size(), 1u);
  EXPECT_EQ(wire::DecodeBuildingList(Build("b", "B;1", 40, 40).body).size(), 1u);
  EXPECT_EQ(wire::DecodeBuildingList(Build("b", "B;6", 50, 40).body).size(), 1u);
  EXPECT_EQ(wire::DecodeBuildingList(Build("b", "B;1", 60, 40).body).size(), 2u);
  EXPECT_EQ(User("b").metal, 8000 - 1200 - 1800);
  EXPECT_EQ(wire::DecodeBuildingList(Build("b", "B;3", -40, 60).body).size(), 3u);
  // 900 metal left: an airport (5000) is refused and the list comes back unchanged.
  const Answer a = Build("b", "B;4", -50, -90);
  EXPECT_EQ(wire::DecodeBuildingList(a.body).size(), 3u);
  EXPECT_EQ(User("b").metal, 900);
}

TEST_P(ServiceTest, FinishingEarlyCostsGemsByTheTimeLeft) {
  Poll("f");
  // The three cost 5000 + 1400 + 800 = 7200 metal, within the 8000 of a new account. The answers
  // list them in the order they were placed, which the indexes 0 to 2 below depend on.
  Build("f", "B;4", 50, -10);   // airport, 5 days
  Build("f", "B;7", -50, 50);   // cannon, 2 days
  Build("f", "B;6", -50, -50);  // turret, 1 day
  auto list = List("f");
  ASSERT_EQ(list.size(), 3u);
  Advance(1000);
  // ceiling((432000 - 1000) × 0.003) = 1293
  list = wire::DecodeBuildingList(Build("f", "BT;" + FormatInt(list[0].id)).body);
  EXPECT_EQ(list[0].ready_at, Now());
  EXPECT_EQ(User("f").gem, 2000 - 1293);
  // Already finished: refused, unchanged.
  Build("f", "BT;" + FormatInt(list[0].id));
  EXPECT_EQ(User("f").gem, 707);
  // ceiling(171800 × 0.003) = 516
  Build("f", "BT;" + FormatInt(list[1].id));
  EXPECT_EQ(User("f").gem, 191);
  // ceiling(85400 × 0.003) = 257 > 191: refused.
  const Answer a = Build("f", "BT;" + FormatInt(list[2].id));
  EXPECT_EQ(wire::DecodeBuildingList(a.body)[2].ready_at, list[2].ready_at);
  EXPECT_EQ(User("f").gem, 191);
  // Another player's building: refused.
  Poll("g");
  // Player g has 2000 gems, more than the 257 asked, so only the ownership check can refuse this.
  // Neither the gems of g nor the finish time of f's turret may change.
  Build("g", "BT;" + FormatInt(list[2].id));
  EXPECT_EQ(User("g").gem, 2000);
  EXPECT_EQ(List("f")[2].ready_at, list[2].ready_at);
}

TEST_P(ServiceTest, ArmyUploadsNeverGrowPastWhatIsOwned) {
  Poll("a");
  EXPECT_EQ(Upload("a", kTutorialArmy).body, "ok");
  EXPECT_EQ(Army("a"), kTutorialArmy);
  EXPECT_EQ(Upload("a", kTutorialArmy + "0;0;0*").body, "ok: 1 units not owned were dropped");
  EXPECT_EQ(Army("a"), kTutorialArmy);
  // A death shrinks the army; the dead unit cannot come back.
  const std::string shrunk = kTutorialArmy.substr(kTutorialArmy.find('*') + 1);
  EXPECT_EQ(Upload("a", shrunk).body, "ok");
  EXPECT_EQ(Upload("a", kTutorialArmy).body, "ok: 1 units not owned were dropped");
  EXPECT_EQ(wire::DecodeArmy(Army("a")).size(), 35u);
  // Positions are clamped to the field.
  EXPECT_EQ(Upload("a", "0;5000;-5000*").body, "ok");
  EXPECT_EQ(Army("a"), "0;1000;-1000*");
  // A trained unit joins once its training time has passed.
  Upload("a", "");
  Poll("a", {{"buyunit", "1"}});  // robot1, 10 s
  EXPECT_EQ(Upload("a", "0;1;1*").body, "ok: 1 units not owned were dropped");
  Advance(10);
  EXPECT_EQ(Upload("a", "0;1;1*").body, "ok");
  EXPECT_EQ(Army("a"), "0;1;1*");
  // More than 200 records is not an army.
  std::string big;
  for (int i = 0; i < 201; ++i) big += "0;0;0*";
  EXPECT_EQ(Upload("a", big).status, 400);
  EXPECT_EQ(Army("a"), "0;1;1*");
}

class BattleTest : public ServiceTest {
 protected:
  // "def" has a parking (so can be attacked), "att" attacks it.
  void Prepare() {
    Poll("att", {{"nickname", "Att"}});
    Poll("def", {{"nickname", "Def"}});
    Build("def", "B;5", 40, 0);
    def_ = AccountId("def");
  }
  // Fields the tutorial army, which a win needs.
  void Arm(const std::string& id) { ASSERT_EQ(Upload(id, kTutorialArmy).body, "ok"); }
  // Time enough for the tutorial army to reach any base.
  static constexpr int64_t kFight = 60;
  int64_t def_ = 0;
};

TEST_P(BattleTest, WinMovesTheLootAndReportsToTheDefender) {
  Prepare();
  Arm("att");
  // Being handed the base opens the battle that the later report must name, and the army has to be
  // on the field by then.
  const Answer m = Multi("att");
  EXPECT_EQ(m.body, FormatInt(def_) + "*Def*5000*7500##5;40;0*");
  Advance(kFight);
  // 2500 and 3750 are exactly half of what def holds, the most that a win may take.
  EXPECT_EQ(Battle("att", def_, 2500, 3750).body, "ok");
  EXPECT_EQ(User("att").energy, 7500);
  EXPECT_EQ(User("att").metal, 11750);
  EXPECT_EQ(User("def").energy, 2500);
  EXPECT_EQ(User("def").metal, 3750);
  // The User poll above has sent the nickname P for att, yet the report says Att: it keeps the
  // name from the time of the battle. Reading a report uses it up, so the second request gets an
  // empty body.
  EXPECT_EQ(Attacked("def").body, "2500;3750;" + FormatServiceDate(Now()) + ";Att");
  EXPECT_EQ(Attacked("def").body, "");
  // The battle is over: a second report is refused.
  EXPECT_EQ(Battle("att", def_, 1, 1).body, "refused: no pending battle against that player");
  EXPECT_EQ(User("att").energy, 7500);
}

TEST_P(BattleTest, LossReportsNothingLostAndProtectsTheDefender) {
  Prepare();
  Multi("att");
  // Two -1 values report a defeat. No army is needed for that, which is why att is not armed here.
  EXPECT_EQ(Battle("att", def_, -1, -1).body, "ok");
  EXPECT_EQ(User("def").energy, 5000);
  EXPECT_EQ(Attacked("def").body, "0;0;" + FormatServiceDate(Now()) + ";Att");
  Poll("other");
  EXPECT_EQ(Multi("other").body, "0**0*0##") << "the defender is under protection";
  Advance(24 * 3600 + 1);
  EXPECT_EQ(wire::DecodeEnemyBase(Multi("other").body).id, def_);
}

TEST_P(BattleTest, AttackReportsGoOnceShownAndUnreadOnesWait) {
  Prepare();
  Poll("att2", {{"nickname", "Two"}});
  // Two defeats of "def" (the second after its protection), shown newest first.
  Multi("att");
  ASSERT_EQ(Battle("att", def_, -1, -1).body, "ok");
  Advance(24 * 3600 + 1);
  ASSERT_EQ(wire::DecodeEnemyBase(Multi("att2").body).id, def_);
  ASSERT_EQ(Battle("att2", def_, -1, -1).body, "ok");
  const auto count = [&] { return store_->Begin(server::TxMode::Read)->CountReports(); };
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(Attacked("def").body, "0;0;" + FormatServiceDate(Now()) + ";Two");
  EXPECT_EQ(count(), 1) << "the unread one waits";
  EXPECT_NE(Attacked("def").body.find(";Att"), std::string::npos);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(Attacked("def").body, "");
}

TEST_P(BattleTest, LootOverHalfIsRefusedAndChangesNothing) {
  Prepare();
  Arm("att");
  Multi("att");
  Advance(kFight);
  // Each resource is tried one unit over its own half, 2500 and 3750, with the other at 0, so the
  // two limits are checked separately.
  EXPECT_EQ(Battle("att", def_, 2501, 0).body,
            "refused: loot over half of the defender's resources");
  EXPECT_EQ(Battle("att", def_, 0, 3751).body,
            "refused: loot over half of the defender's resources");
  EXPECT_EQ(User("att").energy, 5000);
  EXPECT_EQ(User("def").energy, 5000);
  EXPECT_EQ(Attacked("def").body, "");
  EXPECT_EQ(Battle("att", def_, 2500, 3750).body, "ok") << "the battle stays pending";
}

TEST_P(BattleTest, BattleWithoutPendingBattleOrTooLateIsRefused) {
  Prepare();
  EXPECT_EQ(Battle("att", def_, 100, 100).body, "refused: no pending battle against that player");
  Multi("att");
  EXPECT_EQ(Battle("att", def_ + 1000, 100, 100).body,
            "refused: no pending battle against that player");
  // 1801 s is past the battle window, so the right id is refused too. att is also unarmed, yet the
  // answer speaks of the pending battle, so that check comes before the one for an army.
  Advance(1801);
  EXPECT_EQ(Battle("att", def_, 100, 100).body, "refused: no pending battle against that player");
  EXPECT_EQ(User("att").energy, 5000);
  EXPECT_EQ(User("def").energy, 5000);
}

TEST_P(BattleTest, OpponentsExcludeTheAttackerBusyAndEmptyBasesAndFallBackToBots) {
  Prepare();
  Poll("empty");  // neither a base nor an army
  EXPECT_EQ(Multi("def").body, "0**0*0##") << "only the defender has a base";
  EXPECT_EQ(wire::DecodeEnemyBase(Multi("att").body).id, def_);
  Poll("third");
  EXPECT_EQ(Multi("third").body, "0**0*0##") << "the defender is busy in another battle";
  // Without bots third has nobody to fight, as def is held by the battle of att. third must be
  // armed before its next request, because the army is judged as it stood when the base was handed
  // out.
  service_->SeedBots(2, Now());
  Arm("third");
  const auto bot = wire::DecodeEnemyBase(Multi("third").body);
  EXPECT_NE(bot.id, 0);
  EXPECT_NE(bot.id, def_);
  EXPECT_FALSE(bot.army.empty());
  EXPECT_FALSE(bot.buildings.empty());
  // A bot's loot is capped like a player's and leaves no report.
  Advance(kFight);
  EXPECT_EQ(Battle("third", bot.id, static_cast<int64_t>(bot.energy / 2), 0).body, "ok");
}

TEST_P(BattleTest, WinWithoutAnArmyOrSoonerThanTheArmyCouldArriveIsRefused) {
  Prepare();
  engine::log::Capture capture;
  // No unit on the field when the base was handed out: no win, however late.
  Multi("att");
  Advance(kFight);
  EXPECT_EQ(Battle("att", def_, 100, 100).body, "refused: win without an army on the field");
  EXPECT_TRUE(capture.Contains("cheating suspect: account " + FormatInt(AccountId("att"))));
  // A defeat needs neither.
  EXPECT_EQ(Battle("att", def_, -1, -1).body, "ok");
  // The defeat put def under protection, which has to run out before att can be given the base
  // again.
  Advance(24 * 3600 + 1);
  // Armed, but the report comes before the fastest unit (a drone 990 units away) could be
  // in range of the base.
  Arm("att");
  ASSERT_EQ(wire::DecodeEnemyBase(Multi("att").body).id, def_);
  Advance(2);
  EXPECT_EQ(Battle("att", def_, 100, 100).body,
            "refused: win sooner than the army could reach the base");
  EXPECT_EQ(User("att").energy, 5000);
  EXPECT_EQ(Attacked("def").body.rfind("0;0;", 0), 0u) << "only the defeat was reported";
  EXPECT_EQ(service_->counters().refused_reports.load(), 2u);
  Advance(kFight);
  EXPECT_EQ(Battle("att", def_, 100, 100).body, "ok") << "the battle stayed pending";
}

TEST_P(BattleTest, FirstArmyUploadMakesANewAccountAttackable) {
  Poll("att");
  Poll("fresh");
  ASSERT_EQ(Upload("fresh", kTutorialArmy).body, "ok");
  EXPECT_EQ(wire::DecodeEnemyBase(Multi("att").body).id, AccountId("fresh"));
  // And an army lost in full with no building left makes it unattackable again.
  ASSERT_EQ(Upload("fresh", "").body, "ok");
  // Waiting a day ends the battle opened above, so the empty answer can come only from fresh
  // having nothing left.
  Advance(24 * 3600);
  EXPECT_EQ(Multi("att").body, "0**0*0##");
}

TEST_P(BattleTest, OnlyTheNewestBattleOfAnAttackerIsKept) {
  Prepare();
  service_->SeedBots(3, Now());
  // Four bases, def and three bots, have to serve 200 requests, and asking again must replace the
  // battle of att rather than add one. The final count is one battle for att and one for other.
  for (int i = 0; i < 200; ++i) ASSERT_NE(wire::DecodeEnemyBase(Multi("att").body).id, 0);
  Poll("other");
  Multi("other");
  auto tx = store_->Begin(server::TxMode::Read);
  EXPECT_EQ(tx->CountBattles(), 2);
}

// Two attackers ask for a base at the same moment, a thousand times: one defender is never
// handed to both (it would be looted twice).
TEST_P(BattleTest, TwoAttackersAtOnceNeverGetTheSameDefender) {
  Prepare();
  Poll("att2");
  // Each round starts later than both the battle window and the protection of the round before, so
  // def is free again.
  const int64_t window = content_.battle_window_seconds + content_.protection_seconds + 1;
  std::atomic<int64_t> now{Now()};
  constexpr int kRounds = 1000;
  std::vector<int64_t> got[2] = {std::vector<int64_t>(kRounds), std::vector<int64_t>(kRounds)};
  // The barrier runs this once per round, after both threads arrive and before either goes on, so
  // both load the same new time. std::barrier requires a completion function that does not throw.
  std::barrier sync(2, [&]() noexcept { now += window; });
  auto attacker = [&](int which) {
    const std::string body =
        wire::EncodeForm({{"localID", which ? "att2" : "att"}, {"version", "20200408"}});
    for (int round = 0; round < kRounds; ++round) {
      sync.arrive_and_wait();
      // Handle is called directly, without HTTP, so the two requests reach the service closer
      // together. Each thread writes only its own vector, and the vectors are read after both
      // joins.
      const auto r = service_->Handle(server::Endpoint::Multi, body, now.load());
      got[which][round] = r.status == 200 ? wire::DecodeEnemyBase(r.body).id : -1;
    }
  };
  std::thread a(attacker, 0), b(attacker, 1);
  a.join();
  b.join();
  // No bots are seeded, so def is the only base and the attacker that loses the race gets id 0.
  // With both counts at zero, each round gave def to exactly one attacker.
  int both = 0, neither = 0;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_NE(got[0][round], -1);
    ASSERT_NE(got[1][round], -1);
    both += got[0][round] == def_ && got[1][round] == def_;
    neither += got[0][round] != def_ && got[1][round] != def_;
  }
  EXPECT_EQ(both, 0) << "rounds in which both attackers were handed the defender";
  EXPECT_EQ(neither, 0) << "rounds in which the free defender went to nobody";
}

TEST_P(BattleTest, SurvivorReportRemovesTheDeadAndKeepsTheDefendersPositions) {
  Prepare();
  ASSERT_EQ(Upload("def", kTutorialArmy).body, "ok");
  const auto base = wire::DecodeEnemyBase(Multi("att").body);
  EXPECT_EQ(base.army, kTutorialArmy);
  // Battlefield positions, shifted by the base corner: only the counts per model matter.
  EXPECT_EQ(Survivors("att", def_, "1;650;-700*0;700;-690*").body, "ok");
  EXPECT_EQ(Army("def"), "0;20;-60*1;-60;-60*");
  // The defender's own client still has every unit: its upload cannot bring the dead back.
  EXPECT_EQ(Upload("def", kTutorialArmy).body, "ok: 34 units not owned were dropped");
  EXPECT_EQ(Army("def"), "0;20;-60*1;-60;-60*");
  // Only the pending battle's defender.
  Poll("x");
  // x has an army and could be attacked, so the refusal comes from the battle being against def.
  Upload("x", kTutorialArmy);
  EXPECT_EQ(Survivors("att", AccountId("x"), "").body, "refused: no battle against that player");
  EXPECT_EQ(wire::DecodeArmy(Army("x")).size(), 36u);
}

TEST_P(BattleTest, EnemyArmyIsKeptOnTheFieldAtAnyCorner) {
  Prepare();
  Upload("def", "0;900;-900*");
  // Only the copy handed to the attacker is clamped. With the base at a corner 700 out, 290
  // becomes 990, inside the 1000 to which uploads are clamped; the stored army keeps 900.
  EXPECT_EQ(wire::DecodeEnemyBase(Multi("att").body).army, "0;290;-290*");
  EXPECT_EQ(Army("def"), "0;900;-900*");
}

TEST_P(ServiceTest, GemReportsAreCappedAndRateLimited) {
  Poll("gem");
  EXPECT_EQ(Gem("gem", 100).status, 200);
  EXPECT_EQ(User("gem").gem, 2100);
  Gem("gem", 100);  // within 30 s
  EXPECT_EQ(User("gem").gem, 2100);
  Advance(30);
  Gem("gem", 500);  // at most 100
  EXPECT_EQ(User("gem").gem, 2200);
  // Two reports were accepted before the loop, so 8 of these 12 are as well and the last 4 are
  // refused. The 31 s steps keep the 30 s rule from refusing them, which leaves the daily limit as
  // the reason.
  for (int i = 0; i < 12; ++i) {
    Advance(31);
    Gem("gem", 100);
  }
  // 10 a day: 2000 + 10 × 100.
  EXPECT_EQ(User("gem").gem, 3000);
  Gem("nobody", 100);
  EXPECT_FALSE(StoredAccount("nobody").has_value());
}

// A raw request with the exact refusal expected. The status is 400 unless a case sets another, as
// the 413 for an oversized body does.
struct BadCase {
  const char* name;
  const char* script;
  std::string body;
  const char* reason;
  int status = 400;
};

TEST_P(ServiceTest, BadRequestsGetAOneLineRefusalAndChangeNothing) {
  Poll("victim");
  Upload("victim", kTutorialArmy);
  const std::string before = Poll("victim").body;
  const std::string poll = PollBody("victim");
  // The order of the checks shows in some cases: the second nickname with %FF is refused for its
  // bytes, not as a duplicate. %3B is an encoded semicolon. Unit models run from 0 to 10, so 11 is
  // refused as a bad number.
  const BadCase cases[] = {
      {"unknown field", "manageuser.php", poll + "&x=1", "unknown field x"},
      {"missing field", "manageuser.php", poll.substr(0, poll.find("&fps=")), "missing field fps"},
      {"duplicate field", "manageuser.php", poll + "&fps=1", "duplicate field fps"},
      {"not a number", "manageuser.php", PollBody("victim", {{"buypower", "abc"}}),
       "field buypower is not a whole number"},
      {"huge number", "manageuser.php", PollBody("victim", {{"buymetal", "99999999999999999999"}}),
       "field buymetal out of range"},
      {"negative amount", "manageuser.php", PollBody("victim", {{"buypower", "-25000"}}),
       "field buypower out of range"},
      {"fraction", "manageuser.php", PollBody("victim", {{"tuto", "1.5"}}),
       "field tuto is not a whole number"},
      {"invalid UTF-8", "manageuser.php", poll + "&nickname=%FF", "invalid UTF-8"},
      {"bad escape", "manageuser.php", poll + "%G1", "bad percent escape"},
      {"not a form", "manageuser.php", "localID", "form field without '='"},
      {"empty identity", "multi.php", "localID=&version=1", "empty identity"},
      {"control in identity", "multi.php", "localID=vic%00tim&version=1",
       "identity with control characters"},
      {"body over 64 KiB", "units.php", "localID=victim&units=" + std::string(70000, '0'),
       "body over 64 KiB", 413},
      {"record with a missing field", "units.php", "localID=victim&units=1%3B2*",
       "unit record without three fields"},
      {"record not ended", "units.php", "localID=victim&units=1%3B2%3B3",
       "army record not ended by '*'"},
      {"record with a word", "units.php", "localID=victim&units=1%3Bx%3B3*",
       "unit record with a bad number"},
      {"unknown unit model", "units.php", "localID=victim&units=11%3B0%3B0*",
       "unit record with a bad number"},
      {"wrong action", "units.php", "localID=victim&action=3", "field action must be 1 or 2"},
      {"wrong building command", "building.php", "localID=victim&building=X%3B1&posx=0&posz=0",
       "wrong building command"},
      {"building command without number", "building.php",
       "localID=victim&building=B%3B&posx=0&posz=0", "wrong building command"},
      {"negative building model", "building.php", "localID=victim&building=B%3B-1&posx=0&posz=0",
       "wrong building command"},
      {"finish without id", "building.php", "localID=victim&building=BT%3Babc&posx=0&posz=0",
       "wrong building command"},
      {"huge position", "building.php", "localID=victim&building=B%3B0&posx=99999999999&posz=0",
       "field posx out of range"},
      {"half a defeat", "battle.php", "localID=victim&enemyid=1&winenergy=-1&winmetal=5",
       "winenergy and winmetal must both be -1 after a defeat"},
      {"negative loot", "battle.php", "localID=victim&enemyid=1&winenergy=-7&winmetal=5",
       "field winenergy out of range"},
      {"report action", "attacked.php", "localid=victim&version=1&action=1",
       "field action out of range"},
      {"gem report negative", "manageuser.php",
       "localID=victim&pseudo=P&version=1&email=e&buygem=-100&transactionID=",
       "field buygem out of range"},
  };
  engine::log::Capture capture;
  for (const auto& c : cases) {
    capture.Clear();
    const Answer a = Post(c.script, c.body);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.reason) << c.name;
    EXPECT_EQ(a.body.find('\n'), std::string::npos) << c.name;
    EXPECT_EQ(capture.Count("bad request"), 1u) << c.name;
  }
  EXPECT_EQ(Post("manageuser.php", poll, "text/plain").status, 400);
  // The clock has not moved, so the poll text must match to the character, time included.
  EXPECT_EQ(Poll("victim").body, before);
  EXPECT_EQ(Army("victim"), kTutorialArmy);
  EXPECT_TRUE(List("victim").empty());
}

TEST_P(ServiceTest, NicknamesAreCleanedLimitedAndStoredAsSent) {
  Poll("n", {{"nickname", "Bob\x07"}});
  EXPECT_EQ(StoredAccount("n")->nickname, "Bob");
  // 25 characters: the name is not taken, the rest of the poll is.
  const Answer a = Poll("n", {{"nickname", std::string(25, 'x')}, {"tuto", "9"}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(wire::DecodeUserData(a.body)->data.tutorial, 9);
  EXPECT_EQ(StoredAccount("n")->nickname, "Bob");
  // A new account keeps the first 24 characters.
  Poll("n2", {{"nickname", std::string(30, 'y')}});
  EXPECT_EQ(StoredAccount("n2")->nickname, std::string(24, 'y'));
  // 24 characters of two bytes each are fine.
  std::string umlauts;
  // 48 bytes in UTF-8, so a limit that counted bytes would refuse this name.
  for (int i = 0; i < 24; ++i) umlauts += "\xc3\xa4";
  Poll("n", {{"nickname", umlauts}});
  EXPECT_EQ(StoredAccount("n")->nickname, umlauts);
  // Text is stored exactly as sent: quotes and separators included.
  const std::string tricky = "O'Neil\"; DROP TABLE x;--";
  Poll("n", {{"nickname", tricky}});
  EXPECT_EQ(StoredAccount("n")->nickname, tricky);
}

TEST_P(ServiceTest, RequestsAreRateLimitedPerIdentity) {
  // The fixture raises the limit to a million, so this test runs its own service over the same
  // store with a low one. Handle takes the time as an argument, which keeps the first 21 requests
  // of busy in second 1000.
  server::Content limited = content_;
  limited.requests_per_second = 20;
  server::Service service(*store_, limited);
  const std::string body = PollBody("busy");
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(service.Handle(server::Endpoint::ManageUser, body, 1000).status, 200);
  EXPECT_EQ(service.Handle(server::Endpoint::ManageUser, body, 1000).status, 429);
  EXPECT_EQ(service.Handle(server::Endpoint::ManageUser, PollBody("calm"), 1000).status, 200);
  EXPECT_EQ(service.Handle(server::Endpoint::ManageUser, body, 1001).status, 200);
}

TEST_P(ServiceTest, RateLimitedClientsAreCountedOncePerWindow) {
  server::Content limited = content_;
  limited.requests_per_second = 2;
  server::Service service(*store_, limited);
  // (identity, second, requests sent): two over the limit in second 1000, one in 1001.
  const struct {
    const char* id;
    int64_t now;
    int requests;
  } kFloods[] = {{"a", 1000, 9}, {"b", 1000, 3}, {"c", 1000, 2}, {"a", 1001, 4}};
  int refused = 0;
  for (const auto& f : kFloods)
    for (int i = 0; i < f.requests; ++i)
      refused += service.Handle(server::Endpoint::ManageUser, PollBody(f.id), f.now).status == 429;
  // With 2 allowed a second, the refusals are 9 - 2, 3 - 2, 2 - 2 and 4 - 2. a counts as a limited
  // client in both seconds, b once and c not at all, which makes 3.
  EXPECT_EQ(refused, 7 + 1 + 0 + 2);
  EXPECT_EQ(service.counters().rate_limited.load(), 10u);
  EXPECT_EQ(service.counters().rate_limited_clients.load(), 3u);
}

TEST_P(ServiceTest, FloodsOfBadFormsAndRateLimitsCostAFewLogLinesAndASummary) {
  server::Content limited = content_;
  limited.requests_per_second = 20;
  server::Service service(*store_, limited);
  engine::log::Capture capture;
  const int64_t now = 5000;
  int answered_400 = 0, answered_429 = 0;
  // Sixteen addresses send bad forms in one second; then one identity polls far too often.
  for (int i = 0; i < 4000; ++i) {
    const std::string peer = "198.51.100." + std::to_string(i % 16);
    // The 4000 requests share the identity x, so changing the address does not gain a larger
    // allowance: 20 are parsed and answered 400, and 3980 get 429.
    const auto r = service.Handle(server::Endpoint::Units, "localID=x&units=1%3Bx%3B3*", now, peer);
    answered_400 += r.status == 400;
    answered_429 += r.status == 429;
  }
  for (int i = 0; i < 4000; ++i)
    answered_429 +=
        service.Handle(server::Endpoint::ManageUser, PollBody("busy"), now, "198.51.100.99")
            .status == 429;
  EXPECT_EQ(answered_400, 20) << "bad forms count against their identity's limit";
  EXPECT_EQ(answered_429, 4000 - 20 + 4000 - 20);
  EXPECT_EQ(service.counters().rate_limited.load(), 7960u);
  EXPECT_EQ(service.counters().bad_requests.load(), 20u);
  EXPECT_LE(capture.Count("bad request"), 20u);
  EXPECT_LE(capture.Count("rate limited"), 40u);
  // Three kinds of line, bad forms and the two rate-limited scripts, at up to 20 each make 60,
  // under the 70 allowed.
  EXPECT_LE(capture.Lines().size(), 70u);
  // Once the window has passed, one line per kind sums up what was not written.
  service.Handle(server::Endpoint::Version, "localID=later", now + 10);
  EXPECT_TRUE(capture.Contains("rate limited units.php: 3960 more like this in the last 10 s"));
  EXPECT_TRUE(capture.Contains("rate limited manageuser.php: 3960 more like this"));
}

TEST_P(ServiceTest, NewAccountsAreLimitedPerAddressExceptLoopback) {
  server::Content limited = content_;
  limited.new_accounts_per_minute = 3;
  server::Service service(*store_, limited);
  // A multiple of 60, so it is the first second of a minute, and now + 60 is the first of the
  // next.
  const int64_t now = 60 * 1000;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(service
                  .Handle(server::Endpoint::ManageUser, PollBody("ip" + std::to_string(i)), now,
                          "203.0.113.5")
                  .status,
              200);
  EXPECT_EQ(
      service.Handle(server::Endpoint::ManageUser, PollBody("ip3"), now, "203.0.113.5").status,
      429);
  EXPECT_FALSE(StoredAccount("ip3").has_value());
  EXPECT_EQ(
      service.Handle(server::Endpoint::ManageUser, PollBody("ip0"), now, "203.0.113.5").status, 200)
      << "known accounts are not held back";
  EXPECT_EQ(service.Handle(server::Endpoint::ManageUser, PollBody("ip3"), now, "127.0.0.1").status,
            200);
  EXPECT_EQ(
      service.Handle(server::Endpoint::ManageUser, PollBody("ip4"), now + 60, "203.0.113.5").status,
      200);
}

TEST_P(ServiceTest, UnknownIdentitiesReadEmptyStateAndCannotWrite) {
  EXPECT_EQ(Build("ghost", "L").body, "");
  EXPECT_EQ(Army("ghost"), "");
  EXPECT_EQ(Attacked("ghost").body, "");
  // Reads give an empty body, while an upload is told why it is refused. None of these requests
  // creates the account.
  EXPECT_EQ(Upload("ghost", "0;0;0*").body, "refused: army upload from an unknown identity");
  EXPECT_EQ(Build("ghost", "B;5", 40, 0).body, "");
  EXPECT_FALSE(StoredAccount("ghost").has_value());
}

// Concurrent requests for one account: every purchase and placement is checked and applied
// in one transaction, so racing requests never overspend or stack two buildings.
TEST_P(ServiceTest, ConcurrentPurchasesAndPlacementsNeverOverspend) {
  Poll("race");
  FieldAndLoseTutorialArmy("race");
  constexpr int kThreads = 8, kEach = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A client of its own for each thread, so the requests run side by side and do not wait for
      // one shared connection.
      httplib::Client cl("127.0.0.1", http_->port());
      cl.set_tcp_nodelay(true);
      for (int i = 0; i < kEach; ++i) {
        cl.Post("/manageuser.php", PollBody("race", {{"buypower", "25000"}}),
                "application/x-www-form-urlencoded");
        // Even threads aim at x 40 and odd ones at x 60, so 16 placements compete for each spot.
        // The spots are 20 apart and do not overlap, so one parking fits on each.
        cl.Post(
            "/building.php",
            "localID=race&building=B%3B5&posx=" + std::to_string(40 + 20 * (t % 2)) + "&posz=-60",
            "application/x-www-form-urlencoded");
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto u = User("race");
  // 32 purchases are tried; six use 1800 gems and the 200 left cannot pay for a seventh.
  EXPECT_EQ(u.gem, 2000 - 6 * 300) << "six packs of 300 gems fit in 2000";
  EXPECT_EQ(u.energy, 5000 + 6 * 25000);
  EXPECT_EQ(List("race").size(), 2u) << "one parking per free spot";
  EXPECT_EQ(u.metal, 8000 - 2 * 500);
}

// Two service instances over one store (as several processes over one database): their
// transactions still serialise every purchase of one account.
TEST_P(ServiceTest, TwoInstancesOverOneStoreNeverOverspend) {
  // A store opened separately on the same URL, so a lock held inside one Service would not be
  // enough to protect the account.
  auto store2 = server::OpenStore(url_, 4);
  server::Service service2(*store2, content_);
  server::HttpOptions options;
  options.port = 0;
  options.threads = 4;
  server::HttpServer http2(service2, clock_, options);
  http2.Start();
  Poll("twin");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads use the second server and even ones the fixture's. 24 purchases of 300 gems
      // are tried, and 2000 pays for six.
      httplib::Client cl("127.0.0.1", t % 2 ? http2.port() : http_->port());
      cl.set_tcp_nodelay(true);
      for (int i = 0; i < 3; ++i)
        cl.Post("/manageuser.php", PollBody("twin", {{"buymetal", "2500"}}),
                "application/x-www-form-urlencoded");
    });
  }
  for (auto& th : threads) th.join();
  http2.Stop();
  const auto u = User("twin");
  EXPECT_EQ(u.gem, 2000 - 6 * 300);
  EXPECT_EQ(u.metal, 8000 + 6 * 2500);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);
// BattleTest is a suite of its own, so its tests need their own instantiation; the one above does
// not cover them.
INSTANTIATE_TEST_SUITE_P(Backends, BattleTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace vorkan::test
