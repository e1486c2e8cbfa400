/*
 * Tests the menu from the drifting decorations and scene buttons to the watch command, the
 * clipboard and the tutorial skip. Most tests use a fixture with three tiny registered scenes and
 * the menu scene loaded; others build their own engine, and one loads the real menu from content.
 * Components act during frames, so tests run one after creating or changing objects. Tutorial
 * state and singletons are static and are put back by the tests that change them.
 */
#include "game/ui/menu.hpp"

#include <gtest/gtest.h>

#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/core/transform.hpp"
#include "engine/platform/device.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/ui/widgets.hpp"
#include "game/net/internet.hpp"
#include "game/state/z.hpp"
#include "game/ui/interface_components.hpp"

namespace vorkan {
namespace {

struct MenuFixture : ::testing::Test {
  engine::ManualClock clock;
  engine::Engine eng{clock};
  void SetUp() override {
    // The fixed seed repeats the same speeds and positions in every run.
    engine::Random::InitState(3);
    eng.RegisterScene(0, "loading", [](engine::Scene&) {});
    eng.RegisterScene(1, "menu", [](engine::Scene&) {});
    eng.RegisterScene(2, "battle", [](engine::Scene& s) { s.CreateGameObject("Field"); });
    eng.LoadSceneNow(1);
  }
};

TEST_F(MenuFixture, MenuVDriftsBetweenHalfAndFullSpeedAndWraps) {
  for (int trial = 0; trial < 20; ++trial) {
    auto obj = eng.activeScene().CreateGameObject("Deco");
    obj->transform().SetPosition({0, 3, 7});
    auto v = obj->AddComponent<MenuV>();
    // With no time passing, Start can place the object without a move on top, so x is still the
    // whole number that was drawn.
    eng.Frame(0);  // Start: speed drawn, x placed
    EXPECT_GE(v->speed, 50);
    EXPECT_LE(v->speed, 100);
    const engine::Vector3 p = obj->transform().position();
    EXPECT_GE(p.x, -100);
    EXPECT_LT(p.x, 100);
    EXPECT_EQ(p.x, std::floor(p.x));
    EXPECT_EQ(p.y, 3);
    EXPECT_EQ(p.z, 7);
    // From x = 0 the new position equals the distance moved, 5 to 10 units for speeds of 50 to
    // 100.
    obj->transform().SetPosition({0, 3, 7});
    eng.Frame(0.1f);
    EXPECT_NEAR(obj->transform().position().x, v->speed * 0.1f, 1e-4);
    // Even the slowest speed moves 50 * 0.01 = 0.5, enough to pass 100 from here. The overshoot is
    // dropped, so x is exactly -100.
    obj->transform().SetPosition({99.99f, 3, 7});
    eng.Frame(0.01f);  // passes 100: back to the left edge
    EXPECT_EQ(obj->transform().position().x, -100);
    eng.activeScene().Destroy(*obj);
  }
}

TEST_F(MenuFixture, ButtonActionLoadsTheSceneByIndex) {
  engine::Ui ui(eng);
  ui.SetScreenSize(800, 480);
  auto ctrl = eng.activeScene().CreateGameObject("MenuCtrl");
  ctrl->AddComponent<MenuCtrl>();
  auto canvas = eng.activeScene().CreateGameObject("Canvas");
  canvas->AddComponent<engine::Canvas>();
  auto button = eng.activeScene().CreateGameObject("Play", &canvas->transform());
  auto rect = button->AddComponent<engine::RectTransform>();
  rect->sizeDelta = {200, 60};
  button->AddComponent<engine::Image>();
  auto b = button->AddComponent<engine::Button>();
  // The button holds only an action name and a text argument. Until MenuCtrl has bound that name
  // there is nothing to call, so a frame must run before the press.
  b->action = "BtnLoadScene";
  b->argument = "2";
  eng.Frame(0.02f);  // MenuCtrl binds its action at Start
  // The button has a size but no position set, and the press at the middle of the 800 by 480
  // screen hits it.
  ASSERT_TRUE(ui.HandlePointer({400, 240}, true));
  ui.HandlePointer({400, 240}, false);
  EXPECT_EQ(eng.activeScene().buildIndex(), 1);  // loads at the end of the frame
  eng.Frame(0.02f);
  EXPECT_EQ(eng.activeScene().buildIndex(), 2);
}

TEST_F(MenuFixture, BadIndexIsLoggedAndIgnored) {
  engine::log::Capture log;
  auto ctrl = eng.activeScene().CreateGameObject("MenuCtrl")->AddComponent<MenuCtrl>();
  ctrl->BtnLoadScene(9);
  // Scene loads wait for the end of a frame, so this frame gives a wrongly accepted request the
  // chance to show.
  eng.Frame(0.02f);
  EXPECT_EQ(eng.activeScene().buildIndex(), 1);
  EXPECT_TRUE(log.Contains("no scene with build index 9"));
}

TEST(CopyIt, PutsTextOnTheDeviceClipboard) {
  engine::ManualClock clock;
  engine::Engine eng(clock);
  engine::Device device(std::filesystem::temp_directory_path());
  eng.SetService<engine::Device>(&device);
  // The escaped bytes lie outside ASCII and must come back unchanged.
  CopyIt::CopyToClipboard(eng, "player-42 \xe2\x82\xac");
  EXPECT_EQ(device.GetClipboard(), "player-42 \xe2\x82\xac");
  // This engine has no Device service. The copy then logs a message and returns.
  engine::Engine bare(clock);
  engine::log::Capture log;
  CopyIt::CopyToClipboard(bare, "x");
  EXPECT_TRUE(log.Contains("nothing copied"));
}

}  // namespace
}  // namespace vorkan

namespace vorkan {
namespace {

TEST(MenuCtrlWatch, CommandLineNamesTheArmiesAndNeedsThem) {
  // WatchCommand only builds the argument list, so no engine or running process is needed.
  MenuCtrl m;
  m.watchBlue = "3;0;-50*";
  m.watchRed = "3;0;50*";
  EXPECT_EQ(m.WatchCommand("/opt/vorkan/bin"),
            (std::vector<std::string>{"/opt/vorkan/bin/vorkan-sim", "--watch", "--blue", "3;0;-50*",
                                      "--red", "3;0;50*"}));
  // The base is optional and comes after the armies. A data folder adds its pair after that, at
  // the very end.
  m.watchBase = "0;0;150*";
  EXPECT_EQ(m.WatchCommand("bin").back(), "0;0;150*");
  const auto with_data = m.WatchCommand("bin", "/home/ada/.local/share/vorkan");
  ASSERT_GE(with_data.size(), 2u);
  EXPECT_EQ(with_data[with_data.size() - 2], "--data");
  EXPECT_EQ(with_data.back(), "/home/ada/.local/share/vorkan");
  engine::log::Capture log;
  MenuCtrl empty;
  // Without armies the button returns false and logs the reason.
  EXPECT_FALSE(empty.BtnWatch());
  EXPECT_TRUE(log.Contains("names no armies"));
}

TEST(MenuScene, LoadsAsBuildIndexOneWithItsButtonAndLabel) {
  // The component types are registered before the scene file is read, so that the names in it can
  // be resolved.
  engine::ComponentRegistry registry;
  engine::RegisterRenderComponents(registry);
  engine::RegisterUiComponents(registry);
  RegisterInterfaceComponents(registry);
  engine::ContentLibrary library(registry);
  library.LoadSceneFile(std::filesystem::path(VORKAN_CONTENT_DIR) / "scenes" / "menu.json");
  ASSERT_EQ(library.scenes().count(1), 1u);
  engine::ManualClock clock;
  engine::Engine eng(clock);
  library.RegisterScenes(eng);
  eng.LoadSceneNow(1);
  EXPECT_TRUE(eng.Find("btnWatch"));
  EXPECT_TRUE(eng.Find("txtFPS"));
  auto ctrl = eng.activeScene().FindObjectOfType<MenuCtrl>();
  ASSERT_TRUE(ctrl);
  // The watch button refuses to run without armies, so the content has to supply both.
  EXPECT_FALSE(ctrl->watchBlue.empty());
  EXPECT_FALSE(ctrl->watchRed.empty());
  // One full frame must leave the menu open, with nothing in it asking for another scene by
  // itself.
  eng.Frame(0.02f);
  EXPECT_EQ(eng.activeScene().buildIndex(), 1);
}

}  // namespace
}  // namespace vorkan

namespace vorkan {
namespace {

TEST_F(MenuFixture, SkippingTheTutorialEndsItAndKeepsTheStartingArmyDue) {
  struct Case {
    int step;
    bool due;
  };
  // Skipping at step 0 or 1 leaves the starting army due; at 12 or 28 it does not. The step ends
  // at 28 in every case.
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{12, false}, Case{28, false}}) {
    Z::tutorial = c.step;
    // The flag is static, so a true left by the case before would hide a wrong result.
    MenuCtrl::starterArmyDue = false;
    // No Internet object exists in this test, so the skip applies at once without waiting for an
    // answer.
    auto menu = eng.activeScene().CreateGameObject("Menu")->AddComponent<MenuCtrl>();
    menu->BtnSkipTutorial();
    EXPECT_EQ(Z::tutorial, 28) << c.step;
    EXPECT_EQ(MenuCtrl::starterArmyDue, c.due) << c.step;
  }
  MenuCtrl::starterArmyDue = false;
  Z::tutorial = 0;
}

TEST_F(MenuFixture, TheSkipWaitsForTheStepTheServiceTells) {
  // A returning player's step comes with the first user-data answer, after the menu opened:
  // a skip before it would take the player for a new one and replace the army.
  auto button = eng.activeScene().CreateGameObject("btnSkipTutorial");
  auto net = eng.activeScene().CreateGameObject("Internet")->AddComponent<Internet>();
  auto menu = eng.activeScene().CreateGameObject("Menu")->AddComponent<MenuCtrl>();
  Z::tutorial = 0;
  MenuCtrl::starterArmyDue = false;
  eng.Frame(0.02f);
  EXPECT_FALSE(button->activeSelf());
  // With no answer yet, a direct call must be refused too; hiding the button is not the only
  // guard.
  menu->BtnSkipTutorial();
  EXPECT_EQ(Z::tutorial, 0);
  EXPECT_FALSE(MenuCtrl::starterArmyDue);
  struct Case {
    int step;
    bool shown;
  };
  // 28 means the tutorial is over, so the button stays hidden even after the answer. Step 5 comes
  // last because the skip below starts from it.
  for (const Case& c : {Case{28, false}, Case{5, true}}) {
    net->manageuser = "answered";
    Z::tutorial = c.step;
    // Visibility is updated during a frame, so a new step shows only after one has run.
    eng.Frame(0.02f);
    EXPECT_EQ(button->activeSelf(), c.shown) << c.step;
  }
  menu->BtnSkipTutorial();
  EXPECT_EQ(Z::tutorial, 28);
  // Step 5 is past the early steps, so the skip does not ask for a new army.
  EXPECT_FALSE(MenuCtrl::starterArmyDue);
  eng.Frame(0.02f);
  EXPECT_FALSE(button->activeSelf());
  // Left in place, the singleton would make later tests wait for an answer as well.
  Internet::singleton.reset();
  Z::tutorial = 0;
}

}  // namespace
}  // namespace vorkan
