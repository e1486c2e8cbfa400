#include "game/ui/panel_controler.hpp"
#include "game/ui/panel_end.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/scene.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/ui/widgets.hpp"
#include "game/state/z.hpp"

namespace vorkan {
namespace {

using engine::Vector2;

// The base panels from content on a battle scene, with an 800 x 480 interface.
class Panels : public ::testing::Test {
 protected:
  void SetUp() override {
    Z::ResetForTests();
    Z::tutorial = 28;
    PanelControler::contentRoot = VORKAN_CONTENT_DIR;
    engine::RegisterUiComponents(registry);
    registry.Add<PanelEnd>("PanelEnd");  // the end panel's counter
    library.LoadTemplateFolder(std::string(VORKAN_CONTENT_DIR) + "/ui");
    eng.SetService<engine::ContentLibrary>(&library);
    ui.SetScreenSize(800, 480);
    eng.RegisterScene(0, "base", [](engine::Scene&) {});
    eng.LoadSceneNow(0);
    pc = eng.activeScene().CreateGameObject("GameControler")->AddComponent<PanelControler>();
    Frame();  // Start
  }
  void TearDown() override { Z::ResetForTests(); }
  void Frame(float dt = 0.02f) { eng.Frame(dt); }
  void Settle() {
    for (int i = 0; i < 200 && !(pc->openOK && pc->closeOK); ++i) Frame();
  }
  Vector2 Pos(int id) {
    return pc->rectPanel[static_cast<size_t>(id)]
        ->GetComponent<engine::RectTransform>()
        ->anchoredPosition;
  }
  bool Shown(int id) { return pc->rectPanel[static_cast<size_t>(id)]->activeSelf(); }

  engine::ManualClock clock;
  engine::Engine eng{clock};
  engine::ComponentRegistry registry;
  engine::ContentLibrary library{registry};
  engine::Ui ui{eng};
  engine::Ref<PanelControler> pc;
};

TEST_F(Panels, EveryPartIsFoundAndThePanelsStartHidden) {
  for (int i = 0; i < PanelControler::kPanels; ++i) {
    ASSERT_TRUE(pc->rectPanel[static_cast<size_t>(i)]) << i;
    EXPECT_FALSE(Shown(i)) << i;
  }
  EXPECT_TRUE(pc->txtGemPrice && pc->txtTitle && pc->txtInfo && pc->inputName && pc->inputEmail);
  EXPECT_TRUE(pc->btnParking && pc->btnTurret2 && pc->imgFade && pc->txtEnergyLost);
  EXPECT_TRUE(pc->panelBasic->activeSelf());
  EXPECT_FALSE(pc->panelDefense->activeSelf());
  EXPECT_FALSE(pc->panelInfo->activeSelf());
  EXPECT_EQ(pc->info.size(), 20u);
}

TEST_F(Panels, OpenSlidesInAndPublishesTheTouchRectangle) {
  pc->BtnPanel(6);
  EXPECT_EQ(pc->newid, 6);
  EXPECT_TRUE(Shown(6));
  EXPECT_LT(Pos(6).y, -90) << "placed closed, then the first slide step";
  EXPECT_EQ(Z::panelMin, (Vector2{200, 0}));
  EXPECT_EQ(Z::panelMax, (Vector2{650, 150}));
  Settle();
  EXPECT_LT((Pos(6) - Vector2{0, 70}).magnitude(), PanelControler::kArrive);
  EXPECT_TRUE(PanelControler::InsidePanel({400, 100, 0}));
  EXPECT_FALSE(PanelControler::InsidePanel({400, 200, 0}));
  pc->BtnPanel(6);  // the same id leaves it open
  Settle();
  EXPECT_TRUE(Shown(6));
}

TEST_F(Panels, CloseSlidesOutHidesAndEmptiesTheRectangle) {
  pc->BtnPanel(11);
  Settle();
  pc->BtnPanel(-1);
  Settle();
  EXPECT_FALSE(Shown(11));
  EXPECT_LT((Pos(11) - Vector2{0, -110}).magnitude(), PanelControler::kArrive);
  EXPECT_FALSE(PanelControler::InsidePanel({400, 100, 0}));
  EXPECT_EQ(pc->newid, -1);
}

TEST_F(Panels, TowerIdsCloseAndOpenNothing) {
  pc->BtnPanel(6);
  Settle();
  pc->BtnPanel(16);
  Settle();
  EXPECT_FALSE(Shown(6));
  for (int i = 0; i < PanelControler::kPanels; ++i) EXPECT_FALSE(Shown(i)) << i;
  EXPECT_EQ(Z::panelMin, (Vector2{200, 0})) << "16 leaves the rectangle as it was";
}

TEST_F(Panels, LockedPanelsWaitForTheTutorial) {
  Z::tutorial = 26;
  pc->BtnPanel(4);
  EXPECT_EQ(pc->newid, -99);
  EXPECT_EQ(Z::panelMin, (Vector2{9999, 9999})) << "not even the rectangle";
  pc->BtnPanel(5);
  EXPECT_EQ(Z::tutorial, 26);
  Z::tutorial = 27;
  pc->BtnPanel(5);  // the name form does not end the tutorial
  EXPECT_EQ(Z::tutorial, 27);
  pc->BtnPanel(-1);
  for (int i = 0; i < 200 && !(pc->openOK && pc->closeOK); ++i) Frame();
  pc->BtnPanel(4);  // the resources panel, the "+" beside the energy
  EXPECT_EQ(pc->newid, 4);
  EXPECT_EQ(Z::tutorial, 28);
}

TEST_F(Panels, ButtonPressesAreDebouncedGameRequestsAreNot) {
  pc->PressPanel(7);
  Frame(0.4f);
  pc->PressPanel(8);
  EXPECT_EQ(pc->newid, 7) << "0.4 s after the last press";
  EXPECT_EQ(Z::panelMin, (Vector2{290, 0}));
  Frame(0.2f);
  pc->PressPanel(-1);  // 0.6 s: taken; panel 7 still slides, so the press waits for it
  EXPECT_EQ(pc->newid, 7);
  EXPECT_FALSE(PanelControler::InsidePanel({400, 100, 0})) << "the rectangle follows at once";
  Settle();
  Frame();  // the slide has ended: the press made during it applies, it is not lost
  Settle();
  EXPECT_EQ(pc->newid, -1);
  EXPECT_FALSE(Shown(7));
  // The game's own requests always apply, even at once after a press and during a slide.
  Frame(1);
  pc->PressPanel(6);
  pc->BtnPanel(15);
  EXPECT_EQ(pc->newid, 6) << "a slide runs: the request waits for it";
  Settle();
  Frame();
  Settle();
  EXPECT_EQ(pc->newid, 15);
  EXPECT_TRUE(Shown(15));
  EXPECT_FALSE(Shown(6));
}

// A slide takes the same run time at any frame rate (at 60 frames a second, the frames it
// always took: 8 % of the way left per frame), and a third of it at game speed 3.
TEST_F(Panels, SlidesTakeSecondsNotFrames) {
  const float closed_to_open = (PanelTable(6).open - PanelTable(6).closed).magnitude();
  int frames_at_60 = 0;
  for (float left = closed_to_open; left >= PanelControler::kArrive; left *= 0.92f) ++frames_at_60;
  const double seconds = frames_at_60 / 60.0;
  struct Row {
    float fps, speed;
  };
  for (const Row r : {Row{60, 1}, Row{15, 1}, Row{24, 1}, Row{60, 3}, Row{15, 3}}) {
    pc->BtnPanel(-1);
    Settle();
    const float dt = 1 / r.fps;
    eng.time().speed = r.speed;
    Frame(dt);
    pc->BtnPanel(6);  // the first step is taken at once, on this frame's time
    int frames = 0;
    while (!(pc->openOK && pc->closeOK) && frames < 1000) {
      Frame(dt);
      ++frames;
    }
    eng.time().speed = 1;
    if (r.fps == 60 && r.speed == 1) {
      EXPECT_EQ(frames, frames_at_60);
    }
    EXPECT_NEAR(frames * dt, seconds / r.speed, dt + 1.0 / 60)
        << r.fps << " fps, speed " << r.speed;
  }
}

// Counting a prize takes the same run time at any frame rate, a third of it at game speed 3:
// one tick for the gems, 101 for 3000 energy, 8 for 7 metal, sixty ticks a second.
TEST_F(Panels, TheEndPanelCountsInSecondsNotFrames) {
  struct Row {
    float fps, speed;
  };
  for (const Row r : {Row{60, 1}, Row{15, 1}, Row{7, 1}, Row{60, 3}, Row{15, 3}}) {
    auto end = eng.activeScene().CreateGameObject("end")->AddComponent<PanelEnd>();
    const float dt = 1 / r.fps;
    Frame(dt);
    end->winenergy = 3000;
    end->winmetal = 7;
    eng.time().speed = r.speed;
    end->Show();
    int frames = 0;
    while (!end->counted() && frames < 1000) {
      Frame(dt);
      ++frames;
    }
    eng.time().speed = 1;
    if (r.fps == 60 && r.speed == 1) {
      EXPECT_EQ(frames, 110) << "one tick a frame";
    }
    EXPECT_NEAR(frames * dt, 110 / 60.0 / r.speed, dt) << r.fps << " fps, speed " << r.speed;
    eng.activeScene().Destroy(end->gameObject());
  }
}

TEST_F(Panels, RectangleFollowsTheWindowSize) {
  ui.SetScreenSize(1600, 960);
  pc->BtnPanel(13);
  EXPECT_EQ(Z::panelMin, (Vector2{620, 120}));
  EXPECT_EQ(Z::panelMax, (Vector2{1060, 820}));
  ui.SetScreenSize(800, 480);
  Frame();
  EXPECT_EQ(Z::panelMin, (Vector2{310, 60}));
  pc->BtnPanel(14);  // unscaled: the whole screen
  ui.SetScreenSize(1600, 960);
  Frame();
  EXPECT_EQ(Z::panelMax, (Vector2{999999, 999999}));
}

TEST_F(Panels, SpeedUpPriceIsReadyAtMinusNow) {
  Z::readyat = 1000;
  Z::now = 400;
  pc->BtnPanel(12);
  Frame();
  EXPECT_EQ(pc->txtGemPrice->text, "2");  // ceiling(600 * 0.003)
  // Two hundred seconds later the price is ceiling(400 * 0.003) = 2, then at 700: 1.
  Z::now = 700;
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_EQ(pc->txtGemPrice->text, "1");
  EXPECT_EQ(Z::readyat, 1000) << "the ready time is not counted down";
  Z::now = 1200;
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_EQ(pc->txtGemPrice->text, "0") << "a finished building costs nothing";
}

// The service clock counts seconds since 1970: a time left taken from two single-precision
// values of that size is off by up to two minutes.
TEST_F(Panels, SpeedUpTimeLeftIsExactOnTheServiceClock) {
  Z::now = 1798156800.25;
  Z::readyat = 1798156800 + 3725;
  pc->BtnPanel(12);
  Frame();
  EXPECT_EQ(pc->txtReadyIn->text, "Ready in 1h 2m 4s");
  EXPECT_EQ(pc->txtGemPrice->text, "12");  // ceiling(3724.75 * 0.003)
}

TEST_F(Panels, FadeTakesFiftyTwoFrames) {
  pc->Fade(true);
  int frames = 1;
  while (pc->IsRoutineRunning("RoutineFade") && frames < 100) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(pc->fadeFrames, 52);
  EXPECT_FALSE(pc->imgFade->gameObject().activeSelf());
  pc->Fade(false);
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_EQ(pc->fadeFrames, 52);
  EXPECT_TRUE(pc->imgFade->gameObject().activeSelf());
  EXPECT_NEAR(pc->imgFade->color.a, 1, 0.03);
}

TEST_F(Panels, InformationBoxFromTheTable) {
  struct Case {
    int info;
    const char* title;
    float x;
    const char* bodyStart;
  };
  const Case cases[] = {
      {0, "Mech-A", -80, "Armor : 200\nAttack : 6"},
      {7, "Mammout", 160, "Armor : 650"},
      {101, "Generator", -80, "Production: 1000/h"},
      {108, "Protection", 320, "Protect your base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    pc->BtnInfo(c.info);
    EXPECT_TRUE(pc->panelInfo->activeSelf());
    EXPECT_EQ(pc->txtTitle->text, c.title);
    EXPECT_EQ(pc->txtInfo->text.rfind(c.bodyStart, 0), 0u);
    EXPECT_EQ(pc->panelInfo->GetComponent<engine::RectTransform>()->anchoredPosition,
              (Vector2{c.x, 280}));
  }
  pc->BtnInfo(55);  // unknown: shown with the last texts
  EXPECT_TRUE(pc->panelInfo->activeSelf());
  EXPECT_EQ(pc->txtTitle->text, "Protection");
  pc->BtnPanel(6);  // opening a panel hides the box
  EXPECT_FALSE(pc->panelInfo->activeSelf());
}

TEST_F(Panels, AttackReportFullAndShort) {
  Z::attackedby = "1200;300;2026-12-24 10:00;Rival";
  pc->BtnPanel(15);
  EXPECT_EQ(pc->txtEnergyLost->text, "1200 x");
  EXPECT_EQ(pc->txtMetalLost->text, "300 x");
  EXPECT_EQ(pc->txtDate->text, "2026-12-24 10:00");
  EXPECT_EQ(pc->txtEnemyName->text, "Rival");
  Z::attackedby = "12;3";
  pc->UpdateAttackedPanel();
  EXPECT_EQ(pc->txtEnergyLost->text, "- x");
  EXPECT_EQ(pc->txtEnemyName->text, "-");
}

TEST_F(Panels, BuildButtonsByTutorialStep) {
  struct Case {
    int step;
    bool parking, power, extractor, factory, tank;
  };
  const Case cases[] = {
      {8, true, false, false, false, false},  {10, true, false, false, false, false},
      {11, false, true, false, false, false}, {17, false, false, true, false, false},
      {23, false, false, false, true, false}, {25, false, false, false, false, false},
      {26, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Z::tutorial = c.step;
    pc->BtnPanel(-1);
    Settle();
    pc->BtnPanel(6);
    EXPECT_EQ(pc->btnParking->interactable, c.parking);
    EXPECT_EQ(pc->btnPower->interactable, c.power);
    EXPECT_EQ(pc->btnExtractor->interactable, c.extractor);
    EXPECT_EQ(pc->btnFactory->interactable, c.factory);
    EXPECT_EQ(pc->btnTank->interactable, c.tank);
    EXPECT_EQ(pc->btnTurret1->interactable, c.tank);
    Settle();
  }
}

TEST_F(Panels, NameFormTabsAndQuitQuestion) {
  pc->BtnPanel(5);
  Settle();
  pc->inputName->text = "Ada";
  pc->inputEmail->text = "ada@example.org";
  pc->BtnSaveName();
  EXPECT_EQ(Z::nickname, "Ada");
  EXPECT_EQ(Z::email, "ada@example.org");
  Settle();
  EXPECT_EQ(pc->newid, -1) << "Save closes the form";
  EXPECT_FALSE(Shown(5));

  pc->BtnSelectCommandCenter(2);
  EXPECT_TRUE(pc->panelAdvanced->activeSelf());
  EXPECT_FALSE(pc->panelBasic->activeSelf());
  pc->BtnSelectCommandCenter(7);
  EXPECT_TRUE(pc->panelAdvanced->activeSelf());

  int quits = 0;
  pc->quit = [&] { ++quits; };
  pc->BtnPanel(99);
  EXPECT_TRUE(pc->quitAsked());
  EXPECT_EQ(quits, 0);
  pc->BtnQuitNo();
  EXPECT_FALSE(pc->quitAsked());
  pc->BtnPanel(99);
  pc->BtnQuitYes();
  EXPECT_EQ(quits, 1);
}

// Each settings switch flips its own stored value and its label says the state a player gets.
TEST_F(Panels, SettingsSwitchesFlipTheirValueAndSayTheirState) {
  ASSERT_TRUE(pc->txtSound && pc->txtMusic);
  EXPECT_EQ(pc->txtSound->text, "Sound: on");
  EXPECT_EQ(pc->txtMusic->text, "Music: on");
  struct Case {
    const char* action;
    int32_t sound, music;
    const char *soundLabel, *musicLabel;
  };
  const Case cases[] = {
      {"BtnSound", 0, 1, "Sound: off", "Music: on"},
      {"BtnMusic", 0, 0, "Sound: off", "Music: off"},
      {"BtnSound", 1, 0, "Sound: on", "Music: off"},
      {"BtnMusic", 1, 1, "Sound: on", "Music: on"},
  };
  pc->BtnPanel(1);
  Settle();
  ui.Layout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // Pressed where a player presses: the button's centre.
    const char* name = std::string(c.action) == "BtnSound" ? "btnSound" : "btnMusic";
    engine::GameObject* button = &pc->rectPanel[1]->transform().Find(name)->gameObject();
    const auto r = button->GetComponent<engine::RectTransform>()->rect();
    const Vector2 at{r.x + r.width / 2, r.y + r.height / 2};
    ASSERT_TRUE(ui.HandlePointer(at, true));
    ui.HandlePointer(at, false);
    EXPECT_EQ(Z::sound, c.sound);
    EXPECT_EQ(Z::music, c.music);
    EXPECT_EQ(pc->txtSound->text, c.soundLabel);
    EXPECT_EQ(pc->txtMusic->text, c.musicLabel);
  }
}

// A switch turned off in an earlier run shows as off when the base opens.
TEST_F(Panels, SettingsLabelsShowTheLoadedState) {
  Z::sound = 0;
  auto other = eng.activeScene().CreateGameObject("Other")->AddComponent<PanelControler>();
  Frame();
  EXPECT_EQ(other->txtSound->text, "Sound: off");
  EXPECT_EQ(other->txtMusic->text, "Music: on");
}

TEST_F(Panels, ContentButtonsReachTheirActions) {
  std::vector<std::string> actions;
  pc->onAction = [&](const std::string& a) { actions.push_back(a); };
  pc->BtnPanel(6);
  Settle();
  ui.Layout();
  // The basic tab's parking "?" opens the information box through the Ui.
  auto* rect = &pc->panelBasic->transform();
  engine::GameObject* info = nullptr;
  for (engine::Transform* c : rect->children()) {
    if (c->gameObject().name == "info100") info = &c->gameObject();
  }
  ASSERT_NE(info, nullptr);
  const auto r = info->GetComponent<engine::RectTransform>()->rect();
  const Vector2 at{r.x + r.width / 2, r.y + r.height / 2};
  ASSERT_TRUE(ui.HandlePointer(at, true));
  ui.HandlePointer(at, false);
  EXPECT_EQ(actions, (std::vector<std::string>{"BtnInfo"}));
  EXPECT_EQ(pc->txtTitle->text, "Parking");
}

}  // namespace
}  // namespace vorkan
