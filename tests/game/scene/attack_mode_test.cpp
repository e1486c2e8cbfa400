// Attack mode: the enemy base built from the service's answer at a corner, the prize, the end
// of the battle and its one report, the end panel's counting, leaving early, the tutorial's
// enemy wave. The simulator's battlefield with the service client added; the last tests play a
// whole attack against the embedded service and its bot base.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/log.hpp"
#include "engine/http/http_client.hpp"
#include "engine/ui/widgets.hpp"
#include "game/base/building.hpp"
#include "game/net/internet.hpp"
#include "game/net/wire_records.hpp"
#include "game/scene/selection.hpp"
#include "game/state/z.hpp"
#include "game/ui/fps.hpp"
#include "game/ui/menu.hpp"
#include "game/ui/panel_end.hpp"
#include "server/embedded.hpp"
#include "server/identity.hpp"
#include "server/store.hpp"
#include "tests/game/units/battle_fixture.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing_support::BattleFixture;

class AttackMode : public BattleFixture {
 protected:
  engine::Ref<Internet> net;
  engine::Ref<PanelEnd> panel;

  void SetUp() override {
    sim.reset();
    Internet::singleton.reset();
    Z::ResetForTests();
    Z::layerMask = (1 << 8) | (1 << 9);
    Z::tutorial = 28;
    Make(/*battle_passes=*/false, /*fog=*/false);
    sim->engine().SetService<BuildingTemplates>(
        const_cast<BuildingTemplates*>(&sim->buildingTemplates()));
    net = scene().CreateGameObject("Internet")->AddComponent<Internet>();
    auto end = scene().CreateGameObject("panelEnd");
    panel = end->AddComponent<PanelEnd>();
    for (const char* n : {"txtResult", "txtWinGem", "txtWinEnergy", "txtWinMetal"}) {
      scene().CreateGameObject(n, &end->transform())->AddComponent<engine::Text>();
    }
  }
  void TearDown() override {
    sim.reset();
    Internet::singleton.reset();
    Z::ResetForTests();
  }
  std::string Label(const char* name) {
    for (engine::Transform* c : panel->gameObject().transform().children()) {
      if (c->gameObject().name == name) return c->gameObject().GetComponent<engine::Text>()->text;
    }
    return "?";
  }
  // The attack scene's first frame, then the enemy answer as the service gives it.
  void Arrive(const std::string& answer, int corner) {
    gc().enemyCorner = corner;
    Frames(1);
    net->baseEnemy = answer;
    net->baseEnemyOK = true;
    Frames(1);
  }
  static void KillAll(RecordList<Unit>& list) {
    for (const auto& u : *list.Take()) u->state->life.store(0);
  }
};

TEST_F(AttackMode, TheEnemyBaseStandsAtItsCornerWithItsMarkerAndPrize) {
  struct Case {
    int corner;
    Vector3 marker;
  };
  const Case cases[] = {{0, {25, 141, 0}}, {1, {25, 25, 0}}, {2, {141, 141, 0}}, {3, {141, 25, 0}}};
  for (const Case& c : cases) {
    SetUp();
    gc().baseMode = false;
    Blue(0, {0, 0, 0});  // without an army of its own the attack is lost at once
    // A tank1 and a model with no template (skipped); a turret and a model beyond the list.
    Arrive("42*x*1000*301#3;-50;20*44;0;0*#6;10;-10*12;0;0*", c.corner);
    EXPECT_EQ(Z::enemyId, 42);
    EXPECT_FLOAT_EQ(gc().enemyPower, 500);
    EXPECT_FLOAT_EQ(gc().enemyMetal, 150.5f);
    EXPECT_EQ(Z::enemyUnits.value_or(""), "3;-50;20*44;0;0*");
    const Vector3 o = GameControler::EnemyCorner(c.corner);
    Frames(1);
    auto reds = GameControler::listTeam2.Take();
    ASSERT_EQ(reds->size(), 1u) << c.corner;
    const Vector3 p = (*reds)[0]->tr.lock()->transform().position();
    EXPECT_NEAR(p.x, o.x - 50, 0.5) << c.corner;
    EXPECT_NEAR(p.z, o.z + 20, 0.5) << c.corner;
    auto tower = scene().FindWithTag("Enemy");
    ASSERT_TRUE(tower);
    auto marker = scene().Find("imgBase2");
    ASSERT_TRUE(marker) << c.corner;
    const auto rect = marker->GetComponent<engine::RectTransform>();
    EXPECT_EQ(rect->anchoredPosition.x, c.marker.x) << c.corner;
    EXPECT_EQ(rect->anchoredPosition.y, c.marker.y) << c.corner;
    EXPECT_FALSE(gc().attackEnded);
    TearDown();
  }
  SetUp();
}

TEST_F(AttackMode, TheEndIsDecidedByUnitsAloneAndReportedOnce) {
  struct Case {
    bool killBlue, killRed;
    bool ended, won;
  };
  // Both armies gone in one frame is a win.
  const Case cases[] = {{false, false, false, false},
                        {false, true, true, true},
                        {true, false, true, false},
                        {true, true, true, true}};
  for (const Case& c : cases) {
    SetUp();
    gc().baseMode = false;
    Blue(0, {0, 0, 0});
    Arrive("7*x*1000*301#0;0;0*#6;30;30*", 3);
    Frames(2);
    ASSERT_EQ(GameControler::listTeam2.Count(), 1u);
    ASSERT_EQ(GameControler::listTeam1.Count(), 1u);
    sound.Clear();
    if (c.killBlue) KillAll(GameControler::listTeam1);
    if (c.killRed) KillAll(GameControler::listTeam2);
    Frames(3);
    EXPECT_EQ(gc().attackEnded, c.ended);
    EXPECT_EQ(gc().battleReports, c.ended ? 1 : 0);
    if (c.ended) {
      EXPECT_TRUE(panel->gameObject().activeSelf());
      EXPECT_EQ(panel->win, c.won);
      EXPECT_EQ(Label("txtResult"), c.won ? "You win" : "You lose");
      const bool cue =
          std::find(sound.voices.begin(), sound.voices.end(), "sectorClear") != sound.voices.end();
      EXPECT_EQ(cue, c.won);
      Frames(400);
      EXPECT_TRUE(panel->counted());
      EXPECT_EQ(Label("txtWinEnergy"), c.won ? "500" : "0");
      EXPECT_EQ(Label("txtWinMetal"), c.won ? "150" : "0");
      EXPECT_EQ(Label("txtWinGem"), "0");
      // Leaving after the end reports nothing more.
      gc().BtnScene(2);
      EXPECT_EQ(gc().battleReports, 1);
    }
    TearDown();
  }
  SetUp();
}

TEST_F(AttackMode, LeavingEarlyOrABaseWithoutUnitsReportsALoss) {
  gc().baseMode = false;
  sim->engine().RegisterScene(2, "base", [](engine::Scene&) {});
  Blue(0, {0, 0, 0});
  Arrive("7*x*1000*301#0;0;0*#", 1);
  ASSERT_FALSE(gc().attackEnded);
  {
    engine::log::Capture capture;
    gc().BtnScene(2);
    EXPECT_TRUE(capture.Contains("reported as lost"));
  }
  EXPECT_TRUE(gc().attackEnded);
  EXPECT_EQ(gc().battleReports, 1);
  TearDown();

  SetUp();
  gc().baseMode = false;
  Blue(0, {0, 0, 0});
  Arrive("7*x*1000*301##6;30;30*", 1);
  EXPECT_TRUE(gc().attackEnded);
  EXPECT_EQ(gc().battleReports, 1);
  EXPECT_FALSE(panel->win);
  EXPECT_TRUE(panel->gameObject().activeSelf());
}

TEST_F(AttackMode, ASkippedTutorialStillGivesTheStartingArmyOnce) {
  gc().baseMode = true;
  MenuCtrl::starterArmyDue = true;  // skipped from the menu at step 0
  Z::myUnits = "";
  net->isUnitsOK = true;
  Frames(4);
  EXPECT_EQ(GameControler::listTeam1.Count(), 36u);
  EXPECT_FALSE(MenuCtrl::starterArmyDue);
  EXPECT_EQ(Z::tutorial, 28);
}

TEST_F(AttackMode, TheSurvivorsComeHomeToWhereTheyStoodAtHome) {
  // The attack is fought at a corner of the same battlefield: a record written from there
  // would leave the army in that corner of the player's own base.
  for (bool base : {false, true}) {
    SetUp();
    gc().baseMode = base;
    Z::myUnits = "1;100;-60*9;-40;20*";
    net->isUnitsOK = true;
    ASSERT_TRUE(FramesUntil(5, [&] { return gc().armyPlaced; }));
    for (const auto& u : *GameControler::listTeam1.Take()) {
      u->tr.lock()->transform().SetPosition({-700, 5, -690});
    }
    gc().SaveUnits(true);
    const auto army = wire::DecodeArmy(Z::myUnits.value_or(""));
    ASSERT_EQ(army.size(), 2u) << (base ? "base" : "attack");
    using Place = std::pair<int64_t, int64_t>;
    const Place first = base ? Place{-700, -690} : Place{100, -60};
    const Place second = base ? Place{-700, -690} : Place{-40, 20};
    EXPECT_EQ(Place(army[0].x, army[0].z), first);
    EXPECT_EQ(Place(army[1].x, army[1].z), second);
    TearDown();
  }
}

TEST(PanelEndCount, EveryPrizeIsReachedByStepsOfAtLeastOne) {
  struct Case {
    int shown, target, next;
  };
  const Case cases[] = {{0, 3000, 30},  {2970, 3000, 3000}, {0, 50, 1}, {49, 50, 50},
                        {0, 1, 1},      {5, 5, 5},          {0, 0, 0},  {0, 150, 1},
                        {99, 100, 100}, {0, 12345, 123}};
  for (const Case& c : cases) EXPECT_EQ(PanelEndStep(c.shown, c.target), c.next) << c.target;
}

TEST_F(AttackMode, TheEndPanelCountsEachFigureInTurn) {
  Frames(1);
  panel->wingem = 0;
  panel->winenergy = 3000;
  panel->winmetal = 7;
  panel->Show();
  EXPECT_EQ(Label("txtWinEnergy"), "0");
  Frames(1);  // the gem phase: shows its 0 and ends
  Frames(50);
  EXPECT_EQ(Label("txtWinEnergy"), "1500");
  EXPECT_EQ(Label("txtWinMetal"), "0");
  Frames(51);  // 100 steps reach 3000, one more frame closes the phase
  EXPECT_EQ(Label("txtWinEnergy"), "3000");
  Frames(8);
  EXPECT_EQ(Label("txtWinMetal"), "7");
  EXPECT_TRUE(panel->counted());
}

TEST_F(AttackMode, TheTutorialWaveComesTwiceAtStepSixAndSpeedsUpAFastGame) {
  struct Case {
    float fps, scale;
  };
  for (const Case& c : {Case{55, 2}, Case{30, 1}}) {
    SetUp();
    gc().baseMode = true;
    Blue(0, {0, 0, 0});
    Frames(1);
    FPS::fps = c.fps;
    Z::tutorial = 6;
    Frames(3);
    EXPECT_EQ(Z::tutorial, 7);
    int jeeps = 0, drones = 0;
    for (const auto& u : *GameControler::listTeam2.Take()) {
      const int m = static_cast<int>(u->_controlUnit->model);
      jeeps += m == 1;
      drones += m == 8;
    }
    EXPECT_EQ(jeeps, 24);
    EXPECT_EQ(drones, 14);
    EXPECT_FLOAT_EQ(sim->engine().time().timeScale, c.scale);
    TearDown();
  }
  FPS::fps = 60;
  SetUp();
}

// A whole attack against the embedded service and its one bot base: a first start in the own
// base puts the starting army on the service; the attack scene then fields it from the record,
// builds the bot's base at a corner, fights and reports. The service's clock is stepped with
// the frames, so its check that the army had time to reach the base sees game time.
class AttackAgainstService : public AttackMode {
 protected:
  engine::ManualClock serviceClock;
  std::unique_ptr<server::EmbeddedService> embedded;
  std::filesystem::path dir;

  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    server::EmbeddedOptions o;
    o.db_url = "sqlite:" + (dir / "service.db").string();
    o.bots = 1;
    o.threads = 2;
    o.clock = &serviceClock;
    embedded = server::EmbeddedService::Start(o);
    Scene(true);
    Z::localID = "attacker-device";
  }
  void TearDown() override {
    AttackMode::TearDown();
    embedded.reset();
    MenuCtrl::starterArmyDue = false;
  }
  // A battle scene with its service client, as a scene load makes it.
  void Scene(bool base) {
    sim.reset();
    Internet::singleton.reset();
    Make(/*battle_passes=*/true, /*fog=*/false);
    sim->engine().SetService<BuildingTemplates>(
        const_cast<BuildingTemplates*>(&sim->buildingTemplates()));
    gc().baseMode = base;
    gc().enemyCorner = 3;
    net = scene().CreateGameObject("Internet")->AddComponent<Internet>();
    net->SetServiceUrl(embedded->Url());
    auto end = scene().CreateGameObject("panelEnd");
    panel = end->AddComponent<PanelEnd>();
    for (const char* n : {"txtResult", "txtWinGem", "txtWinEnergy", "txtWinMetal"}) {
      scene().CreateGameObject(n, &end->transform())->AddComponent<engine::Text>();
    }
  }
  // One frame of game and service time, after the network has moved.
  void Step() {
    net->http().PumpWaiting(20);
    serviceClock.Advance(1.0 / 60);
    sim->Step();
  }
  template <class F>
  bool StepUntil(int frames, F&& done) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  std::optional<server::Account> Account(const std::string& identity) {
    auto store = server::OpenStore("sqlite:" + (dir / "service.db").string(), 1);
    auto tx = store->Begin(server::TxMode::Read);
    return tx->FindAccount(identity);
  }
  // The first start: the starting army stands in the own base and reaches the service.
  void FirstStart() {
    Z::tutorial = 28;
    MenuCtrl::starterArmyDue = true;  // skipped the tutorial from the menu
    net->GetMyUnits();
    ASSERT_TRUE(StepUntil(600, [&] { return gc().armyPlaced; }));
    ASSERT_TRUE(StepUntil(600, [&] {
      auto a = Account(server::HashIdentity(Z::localID));
      return a && std::count(a->army.begin(), a->army.end(), '*') == 36;
    }));
    // The parkings that make room for that army are placed before the player moves on.
    ASSERT_TRUE(StepUntil(1200,
                          [&] {
                            return Z::maxUnit > Z::nbTeam1 && Z::canBuildBuilding &&
                                   net->pendingRequests() == 0;
                          }))
        << Z::nbTeam1 << " places, capacity " << Z::maxUnit;
  }
  int Parkings() {
    auto store = server::OpenStore("sqlite:" + (dir / "service.db").string(), 1);
    auto tx = store->Begin(server::TxMode::Read);
    const auto a = tx->FindAccount(server::HashIdentity(Z::localID));
    if (!a) return -1;
    int n = 0;
    for (const auto& b : tx->ListBuildings(a->id)) n += b.model == 5;
    return n;
  }
  void Attack() {
    Scene(false);
    net->GetMyUnits();
    ASSERT_TRUE(StepUntil(600, [&] { return gc().initEnemy && gc().armyPlaced; }));
    ASSERT_EQ(Z::enemyId, Account("bot:1")->id);
  }
};

// Skipping the tutorial leaves the whole starting army (41 places: tanks take two) with a
// base that holds 32, and no fight to thin it: the base places the parkings it needs, paid
// like any other, so that the first unit ordered is accepted by the service as well.
TEST_F(AttackAgainstService, ASkippedTutorialPlacesTheParkingsItsStartingArmyNeeds) {
  FirstStart();
  EXPECT_EQ(Z::nbTeam1, 41);
  EXPECT_EQ(Z::maxUnit, 44);
  EXPECT_EQ(Parkings(), 3);
  const auto placed = Account(server::HashIdentity(Z::localID));
  ASSERT_TRUE(placed);
  EXPECT_DOUBLE_EQ(placed->metal, 8000 - 3 * 500);
  EXPECT_EQ(placed->pending, "");
  bool answered = false;
  net->BuyUnit(0, [&](bool ok, const std::string&) { answered = ok; });
  ASSERT_TRUE(StepUntil(600, [&] { return answered; }));
  EXPECT_NE(Account(server::HashIdentity(Z::localID))->pending, "");  // the order is training

  // The next visit of the base finds the parkings in its list and places no more.
  Scene(true);
  net->GetMyUnits();
  ASSERT_TRUE(StepUntil(600, [&] { return gc().armyPlaced && net->isRoutineBuildingOK; }));
  for (int i = 0; i < 120; ++i) Step();
  EXPECT_EQ(Parkings(), 3);
  EXPECT_EQ(Z::maxUnit, 44);
}

TEST_F(AttackAgainstService, AWonAttackIsReportedOnceAndThePrizeCredited) {
  FirstStart();
  const auto before = Account(server::HashIdentity(Z::localID));
  Attack();
  EXPECT_EQ(GameControler::listTeam1.Count(), 36u);  // the army from its record
  // The bot's base at its corner, its towers among its buildings (they register at their
  // first frame).
  for (int i = 0; i < 3; ++i) Step();
  const Vector3 o = GameControler::EnemyCorner(3);
  int towers = 0;
  for (const auto& t : *GameControler::listTowerTeam2.Take()) {
    const Vector3 p = t->pos.load();
    EXPECT_LT(std::hypot(p.x - o.x, p.z - o.z), 200) << p.x << "," << p.z;
    ++towers;
  }
  EXPECT_GE(towers, 1);
  const int prizeEnergy = static_cast<int>(gc().enemyPower);
  const int prizeMetal = static_cast<int>(gc().enemyMetal);
  EXPECT_GT(prizeEnergy, 0);
  // The bot's army comes out to meet the player's.
  ASSERT_TRUE(StepUntil(60 * 600, [&] { return gc().attackEnded; }))
      << GameControler::listTeam1.Count() << " v " << GameControler::listTeam2.Count();
  EXPECT_TRUE(panel->win);
  EXPECT_EQ(gc().battleReports, 1);
  ASSERT_TRUE(StepUntil(600, [&] { return net->pendingRequests() == 0; }));
  // A survivor report within a second of the previous one is held that long, then sent.
  for (int i = 0; i < 90; ++i) Step();
  ASSERT_TRUE(StepUntil(600, [&] { return net->pendingRequests() == 0; }));
  // Credited once: the attacker gained exactly the prize, beside production over the battle.
  const auto after = Account(server::HashIdentity(Z::localID));
  ASSERT_TRUE(after && before);
  EXPECT_NEAR(after->metal - before->metal, prizeMetal, 200);
  EXPECT_GE(after->energy - before->energy, prizeEnergy - 1);
  // The defender's army on the service is what survived of it: none.
  EXPECT_EQ(Account("bot:1")->army, "");
}

TEST_F(AttackAgainstService, ALostAttackAndAnEarlyLeaveReportLossesThatCreditNothing) {
  FirstStart();
  for (bool leave : {true, false}) {
    const auto before = Account(server::HashIdentity(Z::localID));
    Attack();
    const std::string botArmy = Account("bot:1")->army;
    if (leave) {
      sim->engine().RegisterScene(2, "base", [](engine::Scene&) {});
      gc().BtnScene(2);
    } else {
      // The player's army falls where it stands.
      for (const auto& u : *GameControler::listTeam1.Take()) u->state->life.store(0);
      ASSERT_TRUE(StepUntil(60, [&] { return gc().attackEnded; }));
      EXPECT_FALSE(panel->win);
    }
    EXPECT_EQ(gc().battleReports, 1);
    ASSERT_TRUE(StepUntil(600, [&] { return net->pendingRequests() == 0; }));
    const auto after = Account(server::HashIdentity(Z::localID));
    EXPECT_LT(after->metal - before->metal, 50) << leave;  // production only, no prize
    EXPECT_EQ(Account("bot:1")->army, botArmy) << leave;   // the defender kept its army
    // The next pass of the loop finds the same defender at once: the service freed it.
  }
}

// The army ordered onto the bot's base: its turret turns on the attackers and its shots take
// life off them. The bot's units hold their fire, so every point of life lost is a tower's.
TEST_F(AttackAgainstService, TheTowersFireOnAnArmyOrderedOntoTheBase) {
  FirstStart();
  Attack();
  for (int i = 0; i < 3; ++i) Step();  // the towers register at their first frame
  gc().redAttack = false;
  std::vector<Building*> towers;
  for (const auto& t : *GameControler::listTowerTeam2.Take()) {
    if (t->_building) towers.push_back(t->_building.get());
  }
  ASSERT_FALSE(towers.empty());
  auto lifeOfArmy = [] {
    int64_t sum = 0;
    for (const auto& u : *GameControler::listTeam1.Take()) sum += u->state->life.load();
    return sum;
  };
  const int64_t lifeBefore = lifeOfArmy();
  for (const auto& u : *GameControler::listTeam1.Take()) u->_controlUnit->isSelected = true;
  engine::GameObject& tower = towers.front()->gameObject();
  ASSERT_TRUE(gc().orders->MoveTroup(tower.transform().position(), &tower));
  auto volleys = [&] {
    int64_t n = 0;
    for (Building* b : towers) n += b->volleys;
    return n;
  };
  sound.Clear();
  ASSERT_TRUE(StepUntil(60 * 300, [&] { return volleys() >= 3 && lifeOfArmy() < lifeBefore; }))
      << "volleys " << volleys() << ", army life " << lifeOfArmy() << " of " << lifeBefore;
  EXPECT_GE(sound.CountSound("tank") + sound.CountSound("canon"), 3);
}

// A battle the defender survives in part: every death of one of its units reports the
// survivors, and the defender's stored army is what is left of it, whether the attacker's
// army falls or the attacker leaves.
TEST_F(AttackAgainstService, TheDefendersSurvivorsAreItsStoredArmy) {
  struct Case {
    const char* name;
    size_t killed;  // defender units that fall before the end
    bool leave;     // the attacker leaves; else its army falls
  };
  const Case cases[] = {{"one falls, the attack is lost", 1, false},
                        {"two fall, the attacker leaves", 2, true},
                        {"all but one fall, the attack is lost", 3, false}};
  auto models = [](const std::string& army) {
    std::vector<int> m;
    for (const auto& u : wire::DecodeArmy(army)) m.push_back(u.model);
    std::sort(m.begin(), m.end());
    return m;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    FirstStart();
    Attack();
    for (int i = 0; i < 3; ++i) Step();  // the defenders register at their first frame
    const auto defenders = *GameControler::listTeam2.Take();
    ASSERT_GT(defenders.size(), c.killed);
    std::vector<int> survivors;
    for (size_t i = 0; i < defenders.size(); ++i) {
      if (i < c.killed) {
        defenders[i]->state->life.store(0);
      } else {
        survivors.push_back(static_cast<int>(defenders[i]->_controlUnit->model));
      }
    }
    std::sort(survivors.begin(), survivors.end());
    ASSERT_TRUE(
        StepUntil(60, [&] { return GameControler::listTeam2.Count() == survivors.size(); }));
    if (c.leave) {
      sim->engine().RegisterScene(2, "base", [](engine::Scene&) {});
      gc().BtnScene(2);
    } else {
      KillAll(GameControler::listTeam1);
      ASSERT_TRUE(StepUntil(60, [&] { return gc().attackEnded; }));
      EXPECT_FALSE(panel->win);
    }
    EXPECT_EQ(gc().battleReports, 1);
    EXPECT_TRUE(StepUntil(60 * 10, [&] { return models(Account("bot:1")->army) == survivors; }))
        << Account("bot:1")->army;
  }
}

}  // namespace
}  // namespace vorkan
