// Internet against the recording stand-in service: forms, the tick query, answers, retries and
// back-off, time-outs, one request of a kind in flight, stale answers, the army upload rules.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/log.hpp"
#include "engine/core/transform.hpp"
#include "engine/ui/widgets.hpp"
#include "tests/game/net/net_fixture.hpp"

namespace vorkan::test {
namespace {

using Names = std::vector<std::string>;
using Answer = StandInService::Answer;

class InternetTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    // Set after the base SetUp, which resets Z and would wipe earlier values. The fractions in
    // 59.9 and 58.7 get lost on the way out: the poll below has to send 59 and 58, cut rather than
    // rounded.
    Z::localID = "dev1";
    Z::nickname = "Nick";
    Z::email = "n@example.org";
    Z::tutorial = 7;
    Z::playedTime = 59.9f;
    Z::enemyId = 42;
    Z::myUnits = "0;1;2*";
    Z::enemyUnits = "3;4;5*";
    Internet::averageFps = [] { return 58.7f; };
  }
  // Answers per script; anything else 200 "".
  void Answers(std::map<std::string, Answer> answers) {
    // The map is captured by value because the parameter is gone once this returns, while the
    // handler still runs for later requests. Each call swaps the whole set: a script named in an
    // earlier call and left out now answers 200 with an empty body again.
    service.SetHandler([answers](const StandInService::Request& r) {
      auto it = answers.find(r.script);
      return it == answers.end() ? Answer{} : it->second;
    });
  }
  // Makes the army record and the user data applied, so own uploads may go.
  void MakeArmyReady() {
    Answers({{"manageuser.php", {200, "100;1;2;3;0"}}, {"units.php", {200, "0;1;2*"}}});
    net->GetMyUnits();
    net->GetUserData();
    // A failed ASSERT returns from this helper only, so the calling test would go on. On success
    // the service has one units.php request on record, the fetch, which the upload tests below
    // have to allow for.
    ASSERT_TRUE(StepUntil([&] { return net->armyReady() && Idle(); }));
    Answers({});
  }
};

struct FormCase {
  const char* what;
  std::function<void(Internet&)> call;
  const char* script;
  Names names;
  std::map<std::string, std::string> values;
};

TEST_F(InternetTest, EveryRequestSendsItsFieldsInOrder) {
  const Names user{"localID", "version", "nickname",    "buypower",   "buymetal", "buyunit",
                   "email",   "tuto",    "devicemodel", "playedTime", "fps"};
  // The names are the complete field list in sending order; the values cover only some fields.
  // Unit 0 goes out as buyunit 1, and a poll sends -1. Positions are cut toward zero: -123.9
  // becomes -123, where rounding down would give -124. The enemy army goes out although no army
  // record has been fetched, since only own uploads wait for it.
  const std::vector<FormCase> cases = {
      {"poll",
       [](Internet& n) { n.GetUserData(); },
       "manageuser.php",
       user,
       {{"localID", "dev1"},
        {"version", "20200408"},
        {"nickname", "Nick"},
        {"buypower", "0"},
        {"buymetal", "0"},
        {"buyunit", "-1"},
        {"email", "n@example.org"},
        {"tuto", "7"},
        {"playedTime", "59"},
        {"fps", "58"}}},
      {"training order",
       [](Internet& n) { n.BuyUnit(0); },
       "manageuser.php",
       user,
       {{"buyunit", "1"}, {"buypower", "0"}}},
      {"energy",
       [](Internet& n) { n.BuyPower(500); },
       "manageuser.php",
       user,
       {{"buypower", "500"}, {"buymetal", "0"}}},
      {"metal",
       [](Internet& n) { n.BuyMetal(300); },
       "manageuser.php",
       user,
       {{"buymetal", "300"}, {"buypower", "0"}}},
      {"gems",
       [](Internet& n) { n.RoutineGEM(100, ""); },
       "manageuser.php",
       {"localID", "pseudo", "version", "email", "buygem", "transactionID"},
       {{"pseudo", "Nick"}, {"buygem", "100"}, {"transactionID", ""}}},
      {"list",
       [](Internet& n) { n.GetUserBuilding(); },
       "building.php",
       {"localID", "building", "posx", "posz"},
       {{"building", "L"}, {"posx", "0"}, {"posz", "0"}}},
      {"placement",
       [](Internet& n) { n.BuyBuilding("B;3", -123.9f, 45.7f); },
       "building.php",
       {"localID", "building", "posx", "posz"},
       {{"building", "B;3"}, {"posx", "-123"}, {"posz", "45"}}},
      {"enemy base",
       [](Internet& n) { n.GetBaseEnemy(); },
       "multi.php",
       {"localID", "version"},
       {{"localID", "dev1"}}},
      {"lost battle",
       [](Internet& n) { n.EndBattle(-1, -1); },
       "battle.php",
       {"localID", "enemyid", "winenergy", "winmetal"},
       {{"enemyid", "42"}, {"winenergy", "-1"}, {"winmetal", "-1"}}},
      {"enemy army",
       [](Internet& n) { n.SaveUnit(false); },
       "units.php",
       {"userdid", "units", "action", "localID"},
       {{"userdid", "42"}, {"units", "3;4;5*"}, {"action", "2"}}},
      {"attack report",
       [](Internet& n) { n.GetBaseAttacked(); },
       "attacked.php",
       {"localid", "version", "action"},
       {{"localid", "dev1"}, {"action", "0"}}},
      {"army fetch",
       [](Internet& n) { n.GetMyUnits(); },
       "units.php",
       {"localID", "action"},
       {{"action", "1"}}},
  };
  net->isRoutineBuildingOK = true;  // no list fetch after the user-data answers
  for (const auto& c : cases) {
    const size_t before = service.Count();
    c.call(*net);
    ASSERT_TRUE(StepUntil([&] { return Idle(); })) << c.what;
    const auto all = service.Requests();
    ASSERT_EQ(all.size(), before + 1) << c.what;
    const auto& r = all.back();
    EXPECT_EQ(r.script, c.script) << c.what;
    EXPECT_EQ(r.Names(), c.names) << c.what;
    for (const auto& [k, v] : c.values) EXPECT_EQ(r.Field(k), v) << c.what << " " << k;
    StepFor(1.1);  // past the army upload gate
  }
}

TEST_F(InternetTest, TheOwnArmyUploadSendsNoAction) {
  // An own upload is held until the user data and the army record are in, so without this step
  // none would go. Its form leaves out userdid, and also action, which is 2 for the enemy's army
  // and 1 for the fetch.
  MakeArmyReady();
  Z::myUnits = "1;10;20*";
  net->SaveUnit(true);
  ASSERT_TRUE(StepUntil([&] { return Idle(); }));
  const auto r = service.RequestsTo("units.php").back();
  EXPECT_EQ(r.Names(), (Names{"units", "localID"}));
  EXPECT_EQ(r.Field("units"), "1;10;20*");
}

TEST_F(InternetTest, TheTickIsANumberUpTo99999AndARetryKeepsIt) {
  int calls = 0;
  service.SetHandler([&calls](const StandInService::Request&) {
    return ++calls == 1 ? Answer{503, ""} : Answer{200, "1;2;3;4"};
  });
  // Stops the list fetch that would otherwise follow the user-data answer and add a third request.
  net->isRoutineBuildingOK = true;
  net->GetUserData();
  ASSERT_TRUE(StepUntil([&] { return Idle(); }, 200, 0.05f));
  const auto rs = service.Requests();
  ASSERT_EQ(rs.size(), 2u);
  // rfind with position 0 matches at the start only, so this is a prefix test. The prefix is five
  // characters long, hence substr(5), and at most five digits bound the number by 99999.
  ASSERT_EQ(rs[0].query.rfind("tick=", 0), 0u) << rs[0].query;
  const std::string digits = rs[0].query.substr(5);
  ASSERT_FALSE(digits.empty());
  ASSERT_LE(digits.size(), 5u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
  EXPECT_EQ(rs[1].query, rs[0].query);
  EXPECT_EQ(rs[1].body, rs[0].body);
}

TEST_F(InternetTest, AnswersFillTheStateAndTheFlags) {
  Answers({{"manageuser.php", {200, "600.5;120;500;300;12"}},
           {"building.php", {200, "1;0;0;10;20;0#"}},
           {"attacked.php", {200, "10;20;2026-12-24;Raider"}},
           {"units.php", {200, "2;5;5*"}}});
  Z::tutorial = 9;
  net->GetUserData();
  net->GetBaseAttacked();
  net->GetMyUnits();
  ASSERT_TRUE(StepUntil([&] { return Idle(); }));
  EXPECT_DOUBLE_EQ(Z::now, 600.5);
  EXPECT_EQ(Z::gem, 120);
  EXPECT_FLOAT_EQ(Z::power, 500);
  EXPECT_FLOAT_EQ(Z::metal, 300);
  EXPECT_EQ(Z::tutorial, 12);
  EXPECT_EQ(net->manageuser, "600.5;120;500;300;12");
  // The user-data answer fetched the building list, since none had come in this scene.
  EXPECT_TRUE(net->isRoutineBuildingOK);
  EXPECT_TRUE(net->buildingUpdated);
  EXPECT_EQ(net->managebuilding, "1;0;0;10;20;0#");
  // Holds the building field of the request that was answered, here the list's "L", so a reader
  // can tell a list answer from the answer to a placement.
  EXPECT_EQ(net->buildingAnswerTo, "L");
  EXPECT_TRUE(Z::canBuildBuilding);
  EXPECT_EQ(Z::attackedby, "10;20;2026-12-24;Raider");
  EXPECT_TRUE(net->baseAttacked);
  EXPECT_EQ(Z::myUnits, "2;5;5*");
  EXPECT_TRUE(net->isUnitsOK);
  EXPECT_EQ(store.GetString("nickname"), "Nick");  // saved after the answer
}

TEST_F(InternetTest, AnAttackReportRaisesTheFlagFromSixCharacters) {
  // The length alone decides: five characters leave the flag down, six raise it, even without any
  // separator. The raising text has to come last, as nothing here lowers the flag between rounds.
  for (const auto& [text, attacked] :
       std::vector<std::pair<std::string, bool>>{{"", false}, {"12345", false}, {"123456", true}}) {
    Answers({{"attacked.php", {200, text}}});
    net->GetBaseAttacked();
    ASSERT_TRUE(StepUntil([&] { return Idle(); }));
    EXPECT_EQ(net->baseAttacked, attacked) << text;
  }
}

TEST_F(InternetTest, ShortAttackReportsReadSafely) {
  const auto full = ReadAttackReport("10;20;2026-12-24;Raider");
  EXPECT_TRUE(full.complete);
  EXPECT_EQ(full.attacker, "Raider");
  const auto cut = ReadAttackReport("10;20");
  EXPECT_FALSE(cut.complete);
  EXPECT_EQ(cut.metalLost, "20");
  EXPECT_EQ(cut.date, "");
  EXPECT_EQ(cut.attacker, "");
  EXPECT_FALSE(ReadAttackReport("").complete);
}

struct ValuesCase {
  const char* answer;
  int tutorialBefore;
  double now;
  int gem;
  float power, metal;
  int tutorialAfter;
};

TEST_F(InternetTest, GetValuesAppliesTheUserData) {
  // Z keeps its time from row to row, so the times must not fall: 600.5 twice, then 700 up to 950.
  // A lower one would be refused as stale. The larger tutorial step wins: 15 against 12 stays 15,
  // 9 against 12 becomes 12, and zz reads as 0 and leaves 9. Numbers too large stop at the type's
  // limit, such as 99999999999 at 2147483647 for the gems.
  const std::vector<ValuesCase> cases = {
      {"600.5;120;500;300;12", 15, 600.5, 120, 500, 300, 15},
      {"600.5;120;500;300;12", 9, 600.5, 120, 500, 300, 12},
      {"700;1;2;3", 9, 700, 1, 2, 3, 9},            // four fields: tutorial unchanged
      {"800;x;2.5;abc;zz", 9, 800, 0, 2.5f, 0, 9},  // not a number reads as 0
      {"900;99999999999;1e3;-4;3", 2, 900, 2147483647, 1000, -4, 3},
      {"950;1;1e39;-1e39", 3, 950, 1, 3.4028235e38f, -3.4028235e38f, 3},  // held in range
  };
  for (const auto& c : cases) {
    Z::tutorial = c.tutorialBefore;
    net->manageuser = c.answer;
    net->GetValues();
    EXPECT_DOUBLE_EQ(Z::now, c.now) << c.answer;
    EXPECT_EQ(Z::gem, c.gem) << c.answer;
    EXPECT_FLOAT_EQ(Z::power, c.power) << c.answer;
    EXPECT_FLOAT_EQ(Z::metal, c.metal) << c.answer;
    EXPECT_EQ(Z::tutorial, c.tutorialAfter) << c.answer;
  }
}

TEST_F(InternetTest, ShortOrStaleUserDataChangesNothing) {
  net->manageuser = "600;10;100;200;3";
  net->GetValues();
  engine::log::Capture log;
  // Three fields, no text at all, and a complete answer with an old time: 599.9 is below the 600
  // already applied, so none of its numbers may get in, not even the higher tutorial step 20.
  for (const char* bad : {"1;2;3", "", "599.9;99;9999;9999;20"}) {
    net->manageuser = bad;
    net->GetValues();
    EXPECT_DOUBLE_EQ(Z::now, 600) << bad;
    EXPECT_EQ(Z::gem, 10) << bad;
    EXPECT_FLOAT_EQ(Z::power, 100) << bad;
    EXPECT_FLOAT_EQ(Z::metal, 200) << bad;
    EXPECT_EQ(Z::tutorial, 7) << bad;
  }
  EXPECT_TRUE(log.Contains("without four fields"));
  EXPECT_TRUE(log.Contains("older than"));
  // The same service time again is not older: it applies.
  net->manageuser = "600;11;100;200";
  net->GetValues();
  EXPECT_EQ(Z::gem, 11);
  // Another service (playing offline) keeps its own clock: its first answer applies.
  net->SetServiceUrl("http://127.0.0.1:9/");
  net->manageuser = "50;12;1;2";
  net->GetValues();
  EXPECT_EQ(Z::gem, 12);
  EXPECT_DOUBLE_EQ(Z::now, 50);
}

TEST_F(InternetTest, TransientFailuresBackOffFromOneSecondDoubling) {
  for (int status : {503, 429}) {
    const size_t before = service.Count();
    int calls = 0;
    service.SetHandler([&calls, status](const StandInService::Request&) {
      return ++calls <= 3 ? Answer{status, "busy"} : Answer{200, "1;2;3;4"};
    });
    const auto attempts = [&] { return net->retrying() ? net->retrying()->attempts : 0; };
    net->GetBaseEnemy();
    // Waiting on the network only (frames of no time): the back-off starts at the failure.
    ASSERT_TRUE(Settle([&] { return attempts() == 1; })) << status;
    // Each round checks both sides of one wait. For 1 s, 18 frames of 0.05 s make 0.9 s without a
    // new request; three more reach 1.05 s, and the retry must be out. Settle then runs frames of
    // no time, so that waiting for the network does not eat into the next back-off.
    for (double wait : {1.0, 2.0, 4.0}) {
      const size_t n = service.Count();
      StepFor(wait - 0.1);
      EXPECT_EQ(service.Count(), n) << status << " retried before " << wait << " s";
      StepFor(0.15);  // now past the back-off: the retry is on its way
      ASSERT_TRUE(Settle([&] { return service.Count() == n + 1; }))
          << status << " not retried after " << wait << " s";
      // The failure of this retry must be in before the next round starts counting. In the first
      // round n is before + 1, so attempts must reach 2. After the 4 s wait the fourth request
      // succeeds, and no further failure comes.
      if (wait < 4) {
        ASSERT_TRUE(Settle([&] { return static_cast<size_t>(attempts()) == n - before + 1; }));
      }
    }
    ASSERT_TRUE(StepUntil([&] { return Idle(); }));
    EXPECT_TRUE(net->baseEnemyOK);
    EXPECT_EQ(net->baseEnemy, "1;2;3;4");
    EXPECT_EQ(service.Count(), before + 4);
    // Lowered by hand, or the check in the second round could pass on the flag left by the first.
    net->baseEnemyOK = false;
  }
}

TEST_F(InternetTest, TheBackOffStopsAtThirtySeconds) {
  // The argument counts attempts from 1. The fifth wait is 16 s; doubling again would give 32, and
  // the limit makes it 30 from the sixth on.
  const std::vector<double> expected{1, 2, 4, 8, 16, 30, 30};
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_DOUBLE_EQ(Internet::BackoffSeconds(static_cast<int>(i) + 1), expected[i]);
}

TEST_F(InternetTest, AClientErrorIsLoggedOnceAndNotRetried) {
  engine::log::Capture log;
  Answers({{"building.php", {400, "refused: bad building"}}});
  net->BuyBuilding("B;99", 1, 2);
  EXPECT_FALSE(Z::canBuildBuilding);
  ASSERT_TRUE(StepUntil([&] { return Idle(); }));
  // 40 s is more than the longest back-off of 30 s, so a retry still waiting would show up in the
  // count.
  StepFor(40, 0.5f);
  EXPECT_EQ(service.Count(), 1u);
  EXPECT_EQ(log.Count("not retried"), 1u);
  // Placement is allowed again: the refused request is no longer in flight, and the placement
  // waiting for it hears that no answer will come.
  EXPECT_TRUE(Z::canBuildBuilding);
  EXPECT_FALSE(net->buildingUpdated);
  EXPECT_EQ(net->buildingGivenUp, "B;99");
}

TEST_F(InternetTest, ARequestWithoutAnAnswerTimesOutAfterThirtySeconds) {
  // The third member set to true makes the service take the request and leave it without an
  // answer.
  Answers({{"multi.php", {200, "", true}}});
  net->GetBaseEnemy();
  ASSERT_TRUE(StepUntil([&] { return service.Count() == 1; }));
  // 29.9 s and the two frames of 1/60 s below come to about 29.93 s, just under the limit of 30 s;
  // the 0.2 s further down passes it.
  clock.Advance(29.9);
  Step();
  Step();
  EXPECT_FALSE(net->retrying());
  clock.Advance(0.2);
  Step();
  const auto state = net->retrying();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->attempts, 1);
  EXPECT_NE(state->error.find("30 s"), std::string::npos) << state->error;
  // After the back-off the same request goes again.
  Answers({{"multi.php", {200, "5*x*1*2##"}}});
  ASSERT_TRUE(StepUntil([&] { return net->baseEnemyOK; }, 200, 0.05f));
  const auto rs = service.Requests();
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[1].body, rs[0].body);
}

TEST_F(InternetTest, OnePollInFlightAndPurchasesQueueBehindIt) {
  Answers({{"manageuser.php", {200, "", true}}});
  net->GetUserData();
  ASSERT_TRUE(StepUntil([&] { return service.Count() == 1; }));
  // These two are dropped, as a poll is already in flight. The purchase after them is kept,
  // because its form carries an amount that no other request would send.
  net->GetUserData();
  net->GetUserData();
  net->BuyPower(5);
  net->GetUserData();  // waits behind the purchase: dropped as well
  StepFor(0.5);
  EXPECT_EQ(service.Count(), 1u);
  // The hung poll times out and is retried; now the service answers.
  Answers({{"manageuser.php", {200, "10;1;2;3"}}});
  clock.Advance(31);
  ASSERT_TRUE(StepUntil([&] { return Idle(); }, 200, 0.05f));
  const auto rs = service.RequestsTo("manageuser.php");
  // The hung poll, its retry and the purchase; a fourth request would mean that one of the extra
  // polls had been queued. Only manageuser.php is counted, because a user-data answer also sets
  // off a building list fetch.
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0].Field("buypower"), "0");
  EXPECT_EQ(rs[1].body, rs[0].body);
  EXPECT_EQ(rs[2].Field("buypower"), "5");
}

TEST_F(InternetTest, ARetriedReportResendsTheFormItFirstSent) {
  MakeArmyReady();
  // Counts per script, so the battle report and the army each fail once with 503 and then succeed.
  // The lambda's call operator is const, and the shared pointer lets it change the map all the
  // same.
  service.SetHandler(
      [calls = std::make_shared<std::map<std::string, int>>()](const StandInService::Request& r) {
        return ++(*calls)[r.script] == 1 ? Answer{503, ""} : Answer{200, ""};
      });
  const size_t before = service.Count();
  net->EndBattle(300, 200);
  net->SaveUnit(false);
  ASSERT_TRUE(StepUntil([&] { return service.Count() == before + 2; }));
  // The next attack begins before the retries: another enemy, another army.
  Z::enemyId = 77;
  Z::enemyUnits = "9;9;9*";
  ASSERT_TRUE(StepUntil([&] { return Idle(); }, 200, 0.05f));
  const auto battles = service.RequestsTo("battle.php");
  ASSERT_EQ(battles.size(), 2u);
  EXPECT_EQ(battles[1].Field("enemyid"), "42");
  EXPECT_EQ(battles[1].body, battles[0].body);
  const auto saves = service.RequestsTo("units.php");
  ASSERT_GE(saves.size(), 2u);
  // Still enemy 42 and that army, although Z now holds 77: a retry built afresh from Z would write
  // this save to another player.
  EXPECT_EQ(saves.back().Field("userdid"), "42");
  EXPECT_EQ(saves.back().Field("units"), "3;4;5*");
}

TEST_F(InternetTest, NoOwnUploadBeforeTheUserDataAndTheArmyRecordArrive) {
  // The tutorial army or units restored at scene start must not replace the real army.
  Z::myUnits = "0;0;0*";
  net->SaveUnit(true);
  // Three saves are asked for in this test, two here and one after the user data; they merge into
  // the single upload counted at the end.
  net->RoutineSaveUnits(true);
  Answers({{"manageuser.php", {200, "100;1;2;3;0"}}, {"units.php", {200, "5;50;50*"}}});
  net->GetUserData();
  ASSERT_TRUE(StepUntil([&] { return Idle(); }));
  EXPECT_TRUE(service.RequestsTo("units.php").empty());
  net->SaveUnit(true);
  StepFor(0.2);
  EXPECT_TRUE(service.RequestsTo("units.php").empty());
  net->GetMyUnits();
  ASSERT_TRUE(StepUntil([&] { return net->isUnitsOK && Idle(); }));
  // Both have arrived: the upload asked for earlier goes now, with the real record.
  ASSERT_TRUE(StepUntil([&] { return service.RequestsTo("units.php").size() == 2 && Idle(); }));
  const auto units = service.RequestsTo("units.php");
  EXPECT_EQ(units[0].Field("action"), "1");
  // The fetched record and not the "0;0;0*" that stood in Z when the save was first asked for: a
  // held upload takes Z::myUnits when it goes.
  EXPECT_EQ(units[1].Field("units"), "5;50;50*");
  StepFor(3);
  EXPECT_EQ(service.RequestsTo("units.php").size(), 2u);
}

TEST_F(InternetTest, UploadsInsideTheSecondAreHeldThenSent) {
  MakeArmyReady();
  const auto uploads = [&] { return service.RequestsTo("units.php").size() - 1; };  // 1 fetch
  // 1.2 s apart: both go at once.
  net->SaveUnit(true);
  clock.Advance(1.2);
  net->SaveUnit(true);
  ASSERT_TRUE(StepUntil([&] { return Idle(); }));
  EXPECT_EQ(uploads(), 2u);
  // 0.6 s apart: the second is held until the second is over, with the latest record.
  clock.Advance(1.2);
  net->SaveUnit(true);
  clock.Advance(0.6);
  Z::myUnits = "1;1;1*";
  net->SaveUnit(true);
  Z::myUnits = "2;2;2*";
  net->SaveUnit(true);
  // Idle() does not count an upload held by the gate, so it can hold here while the last save is
  // still waiting. With the 0.3 s of frames below, about 0.9 s have passed since the third upload,
  // still inside the second.
  ASSERT_TRUE(StepUntil([&] { return Idle(); }));
  StepFor(0.3);
  EXPECT_EQ(uploads(), 3u);
  // 0.6 s and 0.5 s make 1.1 s, past the gate. The two saves made during the hold give one
  // request, and "1;1;1*" is never sent.
  clock.Advance(0.5);
  ASSERT_TRUE(StepUntil([&] { return uploads() == 4u && Idle(); }));
  EXPECT_EQ(service.RequestsTo("units.php").back().Field("units"), "2;2;2*");
  // An enemy upload 0.5 s after an own one shares the gate: held, then sent.
  clock.Advance(1.2);
  net->SaveUnit(true);
  clock.Advance(0.5);
  net->SaveUnit(false);
  StepFor(0.3);
  EXPECT_EQ(uploads(), 5u);
  clock.Advance(0.6);
  ASSERT_TRUE(StepUntil([&] { return uploads() == 6u && Idle(); }));
  EXPECT_EQ(service.RequestsTo("units.php").back().Field("action"), "2");
  StepFor(3);
  EXPECT_EQ(uploads(), 6u);
}

TEST_F(InternetTest, TheQuitPathSendsAHeldUpload) {
  MakeArmyReady();
  net->SaveUnit(true);
  ASSERT_TRUE(StepUntil([&] { return Idle(); }));
  Z::myUnits = "7;7;7*";
  net->SaveUnit(true);  // held by the gate
  // No frame runs between this call and the check, so the flush itself has to send the upload,
  // although the gate's second is not over.
  net->FlushUploads(5);
  const auto units = service.RequestsTo("units.php");
  EXPECT_EQ(units.back().Field("units"), "7;7;7*");
}

TEST_F(InternetTest, ALaterCopyDestroysItself) {
  auto copy = engine->activeScene().CreateGameObject("Internet")->AddComponent<Internet>();
  engine->Frame(1.0f / 60);
  EXPECT_FALSE(copy);
  EXPECT_TRUE(Internet::singleton == net);
  // The first survives a scene load.
  engine->LoadScene(1);
  engine->Frame(1.0f / 60);
  engine->Frame(1.0f / 60);
  EXPECT_TRUE(net);
  EXPECT_TRUE(engine->Find("Internet"));
}

TEST_F(InternetTest, TheSaveOnLeavingASceneIsSentInTheNext) {
  MakeArmyReady();
  net->SaveUnit(true);
  ASSERT_TRUE(StepUntil([&] { return Idle(); }));
  Z::myUnits = "4;4;4*";
  net->SaveUnit(true);  // the save before the scene change, inside the second
  // The held upload stays with the client, which survives the scene load, so it can go once 1.1 s
  // have passed. Three requests by then: the fetch, the first upload and the held one.
  engine->LoadScene(1);
  Step();
  clock.Advance(1.1);
  ASSERT_TRUE(StepUntil([&] { return service.RequestsTo("units.php").size() == 3 && Idle(); }));
  EXPECT_EQ(service.RequestsTo("units.php").back().Field("units"), "4;4;4*");
}

TEST_F(InternetTest, PlacementStaysRefusedUntilEveryBuildingRequestIsAnswered) {
  Answers({{"building.php", {200, "", true}}});
  net->GetUserBuilding();
  ASSERT_TRUE(StepUntil([&] { return service.Count() == 1; }));
  net->BuyBuilding("B;2", 10, 20);
  EXPECT_FALSE(Z::canBuildBuilding);
  Answers({{"building.php", {200, "1;2;0;10;20;0#"}}});
  clock.Advance(31);  // the hung list request times out and goes again
  ASSERT_TRUE(StepUntil([&] { return service.Count() == 2; }, 200, 0.05f));
  ASSERT_TRUE(StepUntil([&] { return Idle(); }, 200, 0.05f));
  EXPECT_TRUE(Z::canBuildBuilding);
  const auto rs = service.RequestsTo("building.php");
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[2].Field("building"), "B;2");
}

TEST_F(InternetTest, QuittingTheEngineSendsAnUploadAskedForAtQuit) {
  MakeArmyReady();
  // This upload closes the gate, so the quit save falls inside the second and would normally be
  // held.
  net->SaveUnit(true);
  ASSERT_TRUE(StepUntil([&] { return Idle(); }));
  // A scene's quit save comes after the client's own quit call: it must still go.
  struct QuitSaver : engine::ComponentOf<QuitSaver> {
    void OnApplicationQuit() override {
      Z::myUnits = "8;8;8*";
      Internet::singleton->SaveUnit(true);
    }
  };
  engine->activeScene().CreateGameObject("Controller")->AddComponent<QuitSaver>();
  // Destroying the engine runs the quit calls. The service belongs to the fixture and outlives the
  // engine, so its record can still be read afterwards.
  engine.reset();
  EXPECT_EQ(service.RequestsTo("units.php").back().Field("units"), "8;8;8*");
}

class InternetNoticeTest : public InternetTest {
 protected:
  engine::Ref<engine::Text> notice;
  void Populate(engine::Scene& s) override {
    // The fixture's scene builder sets net before it calls Populate, so the client's transform
    // already exists and the notice can become its child.
    notice = s.CreateGameObject("ServiceNotice", &net->transform())->AddComponent<engine::Text>();
  }
};

TEST_F(InternetNoticeTest, TheNoticeShowsWhileARequestWaitsToRetry) {
  EXPECT_FALSE(notice->gameObject().activeSelf());
  service.SetHandler([](const StandInService::Request&) { return Answer{503, ""}; });
  net->GetMyUnits();
  ASSERT_TRUE(StepUntil([&] { return net->retrying().has_value(); }));
  Step();
  EXPECT_TRUE(notice->gameObject().activeSelf());
  EXPECT_EQ(notice->text, "The game service cannot be reached. Trying again in 1 s.");
  Answers({{"units.php", {200, "1;2;3*"}}});
  ASSERT_TRUE(StepUntil([&] { return Idle(); }, 100, 0.05f));
  Step();
  EXPECT_FALSE(notice->gameObject().activeSelf());
  EXPECT_TRUE(net->isUnitsOK);
}

}  // namespace
}  // namespace vorkan::test
