/*
 * Drives the interface's pointer, text and key handling without a window and checks what reaches
 * buttons, fields and named actions. The fixture loads a scene, builds a Ui on its engine and adds
 * a canvas holding the button and the field. Tests then feed positions and button states straight
 * into HandlePointer, or through an Input given to HandlePointerInput; the last one lets whole
 * engine frames do it. A click needs a press and then a release, both on the button. The world
 * follower test stands apart and uses an engine without a Ui.
 */
#include <gtest/gtest.h>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/input/input.hpp"
#include "engine/render/null_renderer.hpp"
#include "engine/ui/ui.hpp"

namespace vorkan::engine {
namespace {

// An 800x480 screen with a 100x40 button centred at (400, 240) and a field below it.
class UiPointer : public ::testing::Test {
 protected:
  // The order matters: engine is built on clock and ui on engine, and members are destroyed in
  // reverse, so ui goes before what it refers to.
  ManualClock clock;
  Engine engine{clock};
  std::unique_ptr<Ui> ui;
  Ref<Button> button;
  Ref<InputField> field;
  int clicks = 0;

  void SetUp() override {
    engine.RegisterScene(0, "ui", [](Scene&) {});
    engine.LoadSceneNow(0);
    ui = std::make_unique<Ui>(engine);
    Scene& s = engine.activeScene();
    auto canvas = s.CreateGameObject("Canvas");
    canvas->AddComponent<Canvas>();
    auto b = s.CreateGameObject("Button", &canvas->transform());
    // With no anchors set the button stays at the screen's centre and covers x 350 to 450, y 220
    // to 260.
    b->AddComponent<RectTransform>()->sizeDelta = {100, 40};
    b->AddComponent<Image>();
    button = b->AddComponent<Button>();
    button->AddListener([this] { ++clicks; });
    auto label = s.CreateGameObject("Label", &b->transform());
    label->AddComponent<RectTransform>();  // children of a button press it too
    label->AddComponent<Image>();
    auto f = s.CreateGameObject("Name", &canvas->transform());
    auto rt = f->AddComponent<RectTransform>();
    rt->sizeDelta = {200, 30};
    // y counts upwards, so -100 puts the field's centre at (400, 140); it covers x 300 to 500 and
    // y 125 to 155.
    rt->anchoredPosition = {0, -100};
    f->AddComponent<Image>();
    field = f->AddComponent<InputField>();
    field->characterLimit = 5;
  }
  void Click(Vector2 p) {
    ui->HandlePointer(p, true);
    ui->HandlePointer(p, false);
  }
};

TEST_F(UiPointer, ClickOnButtonCallsHandlerAndBesideDoesNot) {
  Click({400, 240});
  EXPECT_EQ(clicks, 1);
  Click({455, 240});  // 5 px right of the button's edge
  EXPECT_EQ(clicks, 1);
  Click({360, 225});  // on the child image, inside the button
  EXPECT_EQ(clicks, 2);
}

// At a low frame rate a quick click is pressed and released between two frames; the
// button still gets it, once, and a held press clicks only on its release.
TEST_F(UiPointer, ClickWithinOneFrameFromInputIsNotLost) {
  Input in;
  in.BeginFrame(1, 0.0);
  in.OnPointerMove({400, 240});
  in.OnMouseButton(0, true);
  in.OnMouseButton(0, false);
  ui->HandlePointerInput(in);
  EXPECT_EQ(clicks, 1);
  // Frame 2 brings no button events, so the click already delivered in frame 1 must not be counted
  // again.
  in.BeginFrame(2, 0.1);
  ui->HandlePointerInput(in);
  EXPECT_EQ(clicks, 1);
  in.OnMouseButton(0, true);
  ui->HandlePointerInput(in);
  EXPECT_EQ(clicks, 1);
  in.BeginFrame(3, 0.2);
  in.OnMouseButton(0, false);
  ui->HandlePointerInput(in);
  EXPECT_EQ(clicks, 2);
}

TEST_F(UiPointer, ReleaseAwayFromTheButtonOrWhenDisabledDoesNotClick) {
  ui->HandlePointer({400, 240}, true);
  EXPECT_TRUE(button->pressed());
  // Still held down, but dragged past the button's right edge at x 450.
  ui->HandlePointer({600, 240}, true);
  EXPECT_FALSE(button->pressed());  // the pressed look follows the pointer
  ui->HandlePointer({600, 240}, false);
  EXPECT_EQ(clicks, 0);
  button->interactable = false;
  Click({400, 240});
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(ui->IsPointerOverInteractive({400, 240}));
  EXPECT_TRUE(ui->IsPointerOverUi({400, 240}));  // still blocks the battlefield
}

TEST_F(UiPointer, HitTestTellsInteractiveElementsFromEmptyScreen) {
  EXPECT_TRUE(ui->IsPointerOverInteractive({400, 240}));
  EXPECT_TRUE(ui->IsPointerOverInteractive({400, 140}));  // the input field
  EXPECT_FALSE(ui->IsPointerOverInteractive({100, 100}));
  EXPECT_FALSE(ui->IsPointerOverUi({100, 100}));
  // The result tells whether the pointer met an element: true for the press on the button, false
  // for the release and the press over empty screen.
  EXPECT_TRUE(ui->HandlePointer({400, 240}, true));
  EXPECT_FALSE(ui->HandlePointer({100, 100}, false));
  EXPECT_FALSE(ui->HandlePointer({100, 100}, true));
}

TEST_F(UiPointer, InputFieldTakesTextUpToItsLimitWhenFocused) {
  ui->HandleTextInput("ignored");
  EXPECT_EQ(field->text, "");
  Click({400, 140});
  ASSERT_TRUE(field->focused());
  ui->HandleTextInput("Ab");
  ui->HandleTextInput("é");  // one code point, two bytes
  // The limit counts code points, not bytes: "Abé" is 3, so x and y fit and z is dropped, although
  // the text then takes 6 bytes.
  ui->HandleTextInput("xyz");
  EXPECT_EQ(field->text, "Abéxy");
  // Each Backspace removes one whole code point: y, x, then both bytes of é.
  ui->HandleKey(Ui::Key::Backspace);
  ui->HandleKey(Ui::Key::Backspace);
  ui->HandleKey(Ui::Key::Backspace);
  EXPECT_EQ(field->text, "Ab");
  std::string ended;
  field->onEndEdit = [&](const std::string& t) { ended = t; };
  Click({100, 100});  // clicking elsewhere ends the edit
  EXPECT_FALSE(field->focused());
  EXPECT_EQ(ended, "Ab");
}

TEST_F(UiPointer, NamedActionRunsWithItsArgumentAndUnknownOneIsLogged) {
  std::string got;
  ui->RegisterAction("BtnPanel", [&](const std::string& arg) { got = arg; });
  button->action = "BtnPanel";
  button->argument = "13";
  Click({400, 240});
  EXPECT_EQ(got, "13");
  log::Capture capture;
  button->action = "BtnMissing";
  Click({400, 240});
  EXPECT_TRUE(capture.Contains("no handler named \"BtnMissing\""));
}

TEST(WorldFollowerTest, FollowsATargetNamedInContent) {
  ManualClock clock;
  Engine engine(clock);
  engine.RegisterScene(0, "w", [](Scene&) {});
  engine.LoadSceneNow(0);
  Scene& s = engine.activeScene();
  auto unit = s.CreateGameObject("Blue1");
  unit->transform().SetPosition({10, 0, 5});
  auto label = s.CreateGameObject("Label");
  auto f = label->AddComponent<WorldFollower>();
  f->targetName = "Blue1";
  // Added to the target's position: {10, 0, 5} plus {0, 3, 0} gives {10, 3, 5}.
  f->offset = {0, 3, 0};
  engine.Frame(0.02f);
  EXPECT_EQ(label->transform().position(), (Vector3{10, 3, 5}));
  unit->transform().SetPosition({12, 0, 5});
  engine.Frame(0.02f);
  EXPECT_EQ(label->transform().position(), (Vector3{12, 3, 5}));
  s.Destroy(*unit);
  engine.Frame(0.02f);
  engine.Frame(0.02f);  // a gone target leaves the follower where it was
  EXPECT_EQ(label->transform().position(), (Vector3{12, 3, 5}));
}

// The Input service drives the pointer once the Ui draws through a renderer.
TEST_F(UiPointer, InputServiceClicksThroughTheRenderStage) {
  NullRenderer renderer(800, 480);
  renderer.Attach(engine);
  ui->Attach(renderer);
  Input input;
  engine.SetService<Input>(&input);
  // Events must be in the Input before engine.Frame runs, because the Ui reads them during that
  // frame. The frame is numbered one past the engine's current count.
  auto frame = [&](Vector2 p, bool down) {
    input.BeginFrame(engine.time().frameCount + 1, engine.time().unscaledTime);
    input.OnPointerMove(p);
    input.OnMouseButton(0, down);
    engine.Frame(1.0f / 60);
  };
  frame({400, 240}, true);
  EXPECT_TRUE(button->pressed());
  frame({400, 240}, false);
  EXPECT_EQ(clicks, 1);
  frame({700, 400}, true);
  frame({700, 400}, false);
  EXPECT_EQ(clicks, 1);
  EXPECT_GT(renderer.stats().screenQuads, 0);
  // input is a local while the engine belongs to the fixture, so the pointer is taken back before
  // input is destroyed.
  engine.SetService<Input>(nullptr);
}

}  // namespace
}  // namespace vorkan::engine
