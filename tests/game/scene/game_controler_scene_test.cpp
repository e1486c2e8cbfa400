// The scene side of the scene controller: labels, the one-second tick, the service clock, the
// army record's reading, purchases through the price table, the attack report's branch of the
// watchdog, leaving the scene and Escape's confirmed quit. The simulator's battlefield, with
// the scene's labels and the service client added where a test needs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/content.hpp"
#include "engine/core/log.hpp"
#include "engine/input/input.hpp"
#include "engine/platform/device.hpp"
#include "engine/ui/widgets.hpp"
#include "game/net/internet.hpp"
#include "game/scene/gem_prices.hpp"
#include "game/state/z.hpp"
#include "tests/game/units/battle_fixture.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing_support::BattleFixture;

class SceneSide : public BattleFixture {
 protected:
  void SetUp() override {
    Z::ResetForTests();
    Z::layerMask = (1 << 8) | (1 << 9);
    Make();
  }
  void TearDown() override {
    sim.reset();
    Internet::singleton.reset();
    Z::ResetForTests();
  }
  // A scene label named `name`, as the battle scenes' content has them.
  engine::Ref<engine::Text> Label(const std::string& name) {
    return scene().CreateGameObject(name)->AddComponent<engine::Text>();
  }
  // The service client, with no service behind it: requests queue and wait.
  engine::Ref<Internet> Client() {
    auto go = scene().CreateGameObject("Internet");
    return go->AddComponent<Internet>();
  }
  static GemPrices Prices() {
    return LoadGemPrices(std::filesystem::path(VORKAN_SOURCE_DIR) /
                         "content/tables/gem_prices.json");
  }
};

TEST_F(SceneSide, TheFirstFrameFillsTheLabelsAndPollsAtOnce) {
  Z::gem = 120;
  Z::power = 1500.5f;
  Z::metal = 300;
  Z::nickname = "Ada";
  auto gem = Label("txtGem"), power = Label("txtPower"), metal = Label("txtMetal");
  auto name = Label("txtMyName"), cap = Label("txtMaxUnit");
  auto net = Client();
  gc().baseMode = true;  // (the attack scene would also ask for the enemy base)
  Frames(1);
  EXPECT_EQ(gem->text, "120");
  EXPECT_EQ(power->text, "1500.5");
  EXPECT_EQ(metal->text, "300");
  EXPECT_EQ(name->text, "Ada");
  EXPECT_EQ(net->pendingRequests(), 1);  // the first frame's poll of the player's data
  // A later answer changes the labels in the frame it is seen; the name follows at the tick.
  Z::gem = 95;
  Z::power = 1234567.8f;  // at most seven significant digits
  Z::nickname = "Grace";
  Frames(1);
  EXPECT_EQ(gem->text, "95");
  EXPECT_EQ(power->text, "1234568");
  EXPECT_EQ(name->text, "Ada");
  Frames(61);
  EXPECT_EQ(name->text, "Grace");
}

// The "+" and the name open panels that stay locked until the tutorial's purchase step: until
// then the buttons are greyed out rather than pressable for nothing.
TEST_F(SceneSide, ThePurchaseAndNameButtonsWakeAtTheTutorialsPurchaseStep) {
  std::vector<engine::Ref<engine::Button>> buttons;
  for (const char* n : {"btnBuyPower", "btnName"}) {
    buttons.push_back(scene().CreateGameObject(n)->AddComponent<engine::Button>());
  }
  struct Case {
    int step;
    bool on;
  };
  Z::tutorial = 1;
  Frames(1);
  for (const Case c : {Case{1, false}, Case{26, false}, Case{27, true}, Case{28, true}}) {
    Z::tutorial = c.step;
    Frames(1);
    for (const auto& b : buttons) EXPECT_EQ(b->interactable, c.on) << c.step;
  }
}

TEST_F(SceneSide, TheServiceClockRunsOnRealTimeThePlayedTimeOnGameTime) {
  Frames(1);  // the controller's first frame sets the time scale to 1
  sim->engine().time().timeScale = 0.25f;
  Z::now = 1000;
  Z::playedTime = 0;
  Frames(60);
  EXPECT_NEAR(Z::now, 1001.0, 1e-3);
  EXPECT_NEAR(Z::playedTime, 0.25, 1e-3);
}

TEST_F(SceneSide, CapacityLabelTextAndColour) {
  struct Case {
    int nb, max;
    const char* text;
    bool full;
  };
  const Case cases[] = {{12, 32, "capacity : 12 / 32", false},
                        {32, 32, "capacity : 32 / 32", true},
                        {33, 32, "capacity : 33 / 32", true},
                        {0, 0, "capacity : 0 / 0", true}};
  auto cap = Label("txtMaxUnit");
  Frames(1);
  for (const Case& c : cases) {
    Z::nbTeam1 = c.nb;
    Z::maxUnit = c.max;
    gc().RefreshTextUnit(true);
    EXPECT_EQ(cap->text, c.text);
    EXPECT_EQ(cap->color, c.full ? GameControler::kCapacityFull : gc().blue) << c.text;
  }
  // Unforced, the label is rewritten only when the army's size changed.
  cap->text = "kept";
  Z::maxUnit = 99;
  gc().RefreshTextUnit(false);
  EXPECT_EQ(cap->text, "kept");
}

TEST_F(SceneSide, PurchasesGoThroughTheGemPriceTable) {
  const GemPrices prices = Prices();
  sim->engine().SetService<GemPrices>(const_cast<GemPrices*>(&prices));
  auto net = Client();
  Frames(1);
  Z::gem = 600;
  struct Case {
    bool energy;
    int amount;
    bool bought;
  };
  const Case cases[] = {{true, 60000, true},  {true, 130000, false}, {true, 50000, false},
                        {false, 6000, true},  {false, 2500, true},   {false, 13000, false},
                        {false, 60000, false}};  // an energy amount is no metal pack
  for (const Case& c : cases) {
    sound.Clear();
    const int before = net->pendingRequests();
    c.energy ? gc().BtnBuyEnergy(c.amount) : gc().BtnBuyMetal(c.amount);
    EXPECT_EQ(net->pendingRequests(), before + (c.bought ? 1 : 0)) << c.amount;
    const bool cue = !sound.voices.empty() && sound.voices.back() == "NotEnougheResources";
    EXPECT_EQ(cue, !c.bought) << c.amount;
  }
  EXPECT_EQ(Z::gem, 600);  // the service takes the gems, not the client
}

TEST_F(SceneSide, EveryPackButtonShowsItsPriceFromTheTable) {
  // The labels are content, the prices a table: a player must never pay what the button hides.
  const GemPrices prices = Prices();
  const nlohmann::json panels =
      engine::ReadJsonFile(std::filesystem::path(VORKAN_SOURCE_DIR) / "content/ui/basePanels.json");
  int buttons = 0;
  std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
    if (node.is_array()) {
      for (const auto& n : node) visit(n);
      return;
    }
    if (!node.is_object()) return;
    for (const auto& c : node.value("components", nlohmann::json::array())) {
      const std::string action = c.value("action", "");
      if (action != "BtnBuyEnergy" && action != "BtnBuyMetal") continue;
      const int amount = std::stoi(c.value("argument", "0"));
      const int price =
          action == "BtnBuyEnergy" ? prices.PriceOfEnergy(amount) : prices.PriceOfMetal(amount);
      std::string label;
      for (const auto& child : node.value("children", nlohmann::json::array())) {
        for (const auto& cc : child.value("components", nlohmann::json::array())) {
          if (cc.value("type", "") == "Text") label = cc.value("text", "");
        }
      }
      ++buttons;
      EXPECT_NE(label.find(" " + std::to_string(price) + " gems"), std::string::npos)
          << action << " " << amount << ": \"" << label << "\"";
    }
    for (const auto& [key, value] : node.items()) {
      if (key != "components") visit(value);
    }
  };
  visit(panels);
  EXPECT_GE(buttons, 2);
}

TEST_F(SceneSide, APriceTableWithABadValueNamesItsKey) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "gem_prices_bad";
  std::filesystem::create_directories(dir);
  const auto file = dir / "gem_prices.json";
  FILE* f = std::fopen(file.c_str(), "w");
  std::fputs(
      R"({"unlisted_price": 9999999, "packs": [{"energy": 25000, "metal": 2500, "gems": -3}]})", f);
  std::fclose(f);
  try {
    LoadGemPrices(file);
    FAIL() << "accepted a negative price";
  } catch (const engine::ContentError& e) {
    EXPECT_EQ(e.key, "packs[0].gems");
  }
  const GemPrices p = Prices();
  EXPECT_EQ(p.PriceOfEnergy(325000), 2500);
  EXPECT_EQ(p.PriceOfMetal(2500), 300);
  EXPECT_EQ(p.PriceOfEnergy(1), 9999999);
}

TEST_F(SceneSide, TheArmyRecordIsRebuiltOnceItHasArrived) {
  auto net = Client();
  Z::tutorial = 5;
  // A jeep, an airplane, a record without its third field (left out) and a tail after the
  // last "*" (ignored).
  Z::myUnits = "1;100;-60*9;0;0*3;7*5;1";
  Frames(3);
  EXPECT_EQ(GameControler::listTeam1.Count(), 0u);  // the loader waits for the record
  net->isUnitsOK = true;
  Frames(3);
  auto units = GameControler::listTeam1.Take();
  ASSERT_EQ(units->size(), 2u);
  const Vector3 jeep = (*units)[0]->pos.load(), plane = (*units)[1]->pos.load();
  EXPECT_EQ(static_cast<int>((*units)[0]->_controlUnit->model), 1);
  EXPECT_NEAR(jeep.x, 100, 0.5);
  EXPECT_NEAR(jeep.z, -60, 0.5);
  EXPECT_EQ(static_cast<int>((*units)[1]->_controlUnit->model), 9);
  EXPECT_NEAR(plane.y, 20, 0.5);  // air units come back at 20
}

TEST_F(SceneSide, LeavingBeforeTheArmyStandsKeepsTheStoredRecord) {
  auto net = Client();
  Z::tutorial = 5;
  Z::myUnits = "1;100;-60*3;0;40*";
  Frames(1);
  gc().PrepareQuit();  // the record has not arrived: nothing is on the field yet
  EXPECT_EQ(Z::myUnits.value_or(""), "1;100;-60*3;0;40*");
  net->isUnitsOK = true;
  Frames(1);  // the loader creates the units; they join the registry next frame
  gc().PrepareQuit();
  EXPECT_EQ(Z::myUnits.value_or(""), "1;100;-60*3;0;40*");
  ASSERT_TRUE(FramesUntil(5, [&] { return gc().armyPlaced; }));
  gc().PrepareQuit();  // now the battlefield is the army
  EXPECT_EQ(std::count(Z::myUnits->begin(), Z::myUnits->end(), '*'), 2);
}

TEST_F(SceneSide, BelowTutorialStepTwoTheTutorialArmyComesInstead) {
  auto net = Client();
  Z::tutorial = 1;
  Z::myUnits = "1;100;-60*";
  net->isUnitsOK = true;
  Frames(4);
  EXPECT_EQ(GameControler::listTeam1.Count(), 36u);
  // Every started unit marked the army; the tick saves it as the player's record.
  Frames(61);
  EXPECT_EQ(std::count(Z::myUnits->begin(), Z::myUnits->end(), '*'), 36);
}

TEST_F(SceneSide, TheAttackReportOpensInTheBaseOnly) {
  auto net = Client();
  Frames(1);
  for (bool base : {false, true}) {
    gc().baseMode = base;
    net->baseAttacked = true;
    engine::log::Capture capture;
    gc().CheckBaseAttacked();
    EXPECT_EQ(net->baseAttacked, !base);
    EXPECT_EQ(capture.Contains("open panel attacked"), base);
  }
}

TEST_F(SceneSide, AnEnemyDeathUploadsTheEnemyArmyInAnAttackOnly) {
  // In the own base the red team is the tutorial's wave: no player's army, nothing to upload.
  for (bool base : {true, false}) {
    SCOPED_TRACE(base ? "own base" : "attack");
    Z::ResetForTests();
    Make();
    gc().baseMode = base;
    Z::baseMode = base;
    Z::enemyId = base ? 0 : 42;
    auto net = Client();
    Frames(1);
    auto first = Red(1, 300, 300);
    Red(1, 340, 300);
    Frames(2);
    ASSERT_EQ(GameControler::listTeam2.Count(), 2u);
    const int before = net->pendingRequests();
    first->life = 0;
    Frames(2);
    EXPECT_EQ(GameControler::listTeam2.Count(), 1u);
    EXPECT_EQ(Z::enemyUnits.has_value(), !base);
    if (!base) {
      EXPECT_EQ(Z::enemyUnits.value_or(""), "1;340;300*");
    }
    EXPECT_EQ(net->pendingRequests() - before, base ? 0 : 1);
  }
}

TEST_F(SceneSide, LeavingSavesTheArmyFadesAndLoadsTheScene) {
  int built = 0;
  sim->engine().RegisterScene(5, "next", [&](engine::Scene&) { ++built; });
  Frames(1);
  Blue(3, {12.7f, 0, -40.2f});
  Frames(1);
  Z::myUnits.reset();
  gc().BtnScene(7);  // no such scene: logged, nothing happens
  EXPECT_FALSE(gc().leaving);
  gc().BtnScene(5);
  gc().BtnScene(5);  // a second press while leaving is the same wish
  Frames(1);
  EXPECT_EQ(Z::myUnits.value_or(""), "3;12;-40*");
  Frames(20);
  EXPECT_EQ(built, 0);  // half a second of real time goes to the fade
  Frames(15);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(sim->engine().activeScene().buildIndex(), 5);
}

TEST_F(SceneSide, EscapeAsksThenQuitsInTheBaseOnly) {
  struct Case {
    bool base;
    bool box;  // the scene has the quit box
    int presses;
    bool quits;
  };
  const Case cases[] = {{true, false, 1, true},
                        {false, false, 1, false},
                        {true, true, 1, false},
                        {true, true, 2, true}};
  for (const Case& c : cases) {
    Make();
    const auto dir = std::filesystem::path(::testing::TempDir()) / "escape_device";
    engine::Device device(dir);
    engine::Input input;
    sim->engine().SetService<engine::Device>(&device);
    sim->engine().SetService<engine::Input>(&input);
    if (c.box) scene().CreateGameObject("panelQuit");
    gc().baseMode = c.base;
    Frames(1);
    for (int i = 0; i < c.presses; ++i) {
      input.BeginFrame(2 * i + 1, 0);
      input.OnKey("escape", true);
      Frames(1);
      input.BeginFrame(2 * i + 2, 0);
      input.OnKey("escape", false);
      Frames(1);
    }
    EXPECT_EQ(device.quitRequested(), c.quits) << c.base << c.box << c.presses;
    if (c.box && !c.quits) {
      EXPECT_TRUE(gc().panelQuit->activeSelf());
    }
    sim->engine().SetService<engine::Device>(nullptr);
    sim->engine().SetService<engine::Input>(nullptr);
  }
}

}  // namespace
}  // namespace vorkan
