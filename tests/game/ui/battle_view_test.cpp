/*
 * Dresses a battle scene without a window and checks what the view builds on it: minimap, base
 * marker, fog plane, camera, sounds and the optional hint. Each test makes a View, passes its
 * scene and content library to DressBattleView with chosen options, then looks objects up by name.
 * Looks and positions that follow other objects are read only after a frame has run. The last test
 * covers BaseCentre, which turns base records into a point.
 */
#include "game/ui/battle_view.hpp"

#include <gtest/gtest.h>

#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/transform.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/null_renderer.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/widgets.hpp"
#include "game/camera/mouse_mvt.hpp"
#include "game/ui/fog_of_war.hpp"
#include "game/ui/sound_controler.hpp"
#include "tools/sim/watch.hpp"

namespace vorkan {
namespace {

using engine::Vector2;
using engine::Vector3;

// The battlefield's named roots as the scene builder makes them, dressed without a window.
struct View {
  // Members are destroyed in reverse order, so the library, interface and renderer go before the
  // engine they work with, and the engine before its clock.
  engine::ManualClock clock;
  engine::Engine eng{clock};
  engine::NullRenderer renderer{800, 480};
  std::unique_ptr<engine::Ui> ui;
  std::unique_ptr<InterfaceLibrary> library;

  View() {
    renderer.Attach(eng);
    ui = std::make_unique<engine::Ui>(eng);
    ui->Attach(renderer);
    // The roots start bare, so a canvas, rectangle or renderer found on them later was put there
    // by the dressing.
    eng.RegisterScene(3, "battle", [](engine::Scene& s) {
      s.CreateGameObject("Terrain");
      s.CreateGameObject("Canvas3D");
      s.CreateGameObject("minimap");
      s.CreateGameObject("FogOfWar")->AddComponent<FogOfWar>();
    });
    eng.LoadSceneNow(3);
    library = std::make_unique<InterfaceLibrary>(eng, VORKAN_CONTENT_DIR);
  }
  // The singleton is static and would outlast this engine. The destructor body runs before the
  // members are destroyed, so it is released while the engine still exists.
  ~View() { SoundControler::singleton.reset(); }
  engine::Scene& scene() { return eng.activeScene(); }
};

TEST(BattleView, DressesTheRootsAndPlacesTheBaseMarker) {
  struct Case {
    Vector3 base;
    Vector2 marker;  // truncating integer division, as the attack mode places it
  };
  // The results fit 83 + coordinate / 12, with x giving the marker's x and z its y. 700 / 12
  // truncates to 58, hence 141 and 25. -5 / 12 truncates to 0 and stays at 83, where rounding down
  // would give 82.
  const Case cases[] = {
      {{-700, 0, 700}, {25, 141}}, {{700, 0, -700}, {141, 25}}, {{-5, 0, 11}, {83, 83}}};
  for (const auto& c : cases) {
    // Each case needs its own scene, or the lookups by name could find the marker of the case
    // before.
    View v;
    auto& eng = v.eng;
    BattleViewOptions o;
    o.enemyBase = c.base;
    o.rocks = o.trees = 3;
    DressBattleView(v.scene(), &v.library->library(), o);
    auto minimap = eng.Find("minimap");
    ASSERT_TRUE(minimap);
    auto rect = minimap->GetComponent<engine::RectTransform>();
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->sizeDelta, (Vector2{166, 166}));
    EXPECT_EQ(rect->anchorMin, (Vector2{0, 0}));
    auto marker = eng.Find("imgBase2");
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->GetComponent<engine::RectTransform>()->anchoredPosition, c.marker);
    EXPECT_EQ(eng.Find("Canvas3D")->GetComponent<engine::Canvas>()->renderMode,
              engine::Canvas::Mode::World);
    EXPECT_TRUE(eng.Find("fogPlane")->GetComponent<engine::MeshRenderer>()->mainTexture());
    EXPECT_TRUE(engine::Camera::Main(eng));
    EXPECT_TRUE(eng.Find("CameraControl")->GetComponent<MouseMvt>());
    EXPECT_EQ(eng.Service<SoundCues>(), SoundControler::singleton.get());
  }
}

TEST(BattleView, PlainIconsAndBarsGetTheirLookAndFollowTheirObjects) {
  View v;
  auto& eng = v.eng;
  auto scene = [&]() -> engine::Scene& { return v.scene(); };
  DressBattleView(scene(), &v.library->library(), BattleViewOptions{});
  auto minimap = eng.Find("minimap");
  // The icons and the bar are made after the dressing and without interface components, as units
  // appear during a battle. The next frame has to find them and give them their look.
  auto blue = scene().CreateGameObject("minimapUnit", &minimap->transform());
  blue->transform().SetLocalPosition({90, 70, 0});
  auto red = scene().CreateGameObject("minimapUnit2", &minimap->transform());
  red->transform().SetLocalPosition({40, 120, 0});
  auto bar = scene().CreateGameObject("LifeBar", &eng.Find("Canvas3D")->transform());
  scene().CreateGameObject("imgLife", &bar->transform());
  eng.Frame(0.02f);
  ASSERT_TRUE(blue->GetComponent<engine::Image>());
  ASSERT_TRUE(red->GetComponent<engine::Image>());
  EXPECT_GT(blue->GetComponent<engine::Image>()->color.b, 0.8f);
  EXPECT_GT(red->GetComponent<engine::Image>()->color.r, 0.8f);
  EXPECT_EQ(blue->GetComponent<engine::RectTransform>()->anchoredPosition, (Vector2{90, 70}));
  // A second move after the look was given shows that the rectangle is updated again, not just
  // placed once.
  blue->transform().SetLocalPosition({91, 72, 0});
  eng.Frame(0.02f);
  EXPECT_EQ(blue->GetComponent<engine::RectTransform>()->anchoredPosition, (Vector2{91, 72}));
  EXPECT_TRUE(bar->GetComponent<engine::RectTransform>());
  EXPECT_TRUE(bar->transform().Find("imgLife")->gameObject().GetComponent<engine::Image>());
}

TEST(BattleView, CameraStartsWhereTheOwnerLooks) {
  View v;
  auto& eng = v.eng;
  BattleViewOptions o;
  o.lookAt = Vector3{10, 0, -45};
  DressBattleView(v.scene(), &v.library->library(), o);
  eng.Frame(0.02f);
  auto mvt = eng.Find("CameraControl")->GetComponent<MouseMvt>();
  // The camera stands off from the point looked at by (0, 100, -66), so z is -45 - 66 = -111.
  // BtnCenter then ignores lookAt and goes to the fixed home position.
  EXPECT_EQ(mvt->desiredPos, (Vector3{10, 100, -111}));
  mvt->BtnCenter();
  EXPECT_EQ(mvt->desiredPos, MouseMvt::kHome);
}

TEST(BattleView, TheHintLineShowsOnlyWhenGiven) {
  for (const std::string hint : {"", "Escape closes the battle"}) {
    View v;
    BattleViewOptions o;
    o.hint = hint;
    DressBattleView(v.scene(), &v.library->library(), o);
    auto line = v.eng.Find("txtHint");
    // An empty hint must leave no text object at all, not an empty one.
    ASSERT_EQ(static_cast<bool>(line), !hint.empty());
    if (line) {
      EXPECT_EQ(line->GetComponent<engine::Text>()->text, hint);
    }
  }
}

TEST(WatchBaseCentre, MeanOfTheRecordsOrNone) {
  EXPECT_EQ(BaseCentre(""), std::nullopt);
  EXPECT_EQ(BaseCentre("garbage"), std::nullopt);
  // Records end with '*' and their fields are split by ';'. The last three values are x, z and the
  // like only after the leading one is dropped: x is (-60 + 0 + 60) / 3 = 0 and z is (160 + 140 +
  // 180) / 3 = 160.
  EXPECT_EQ(BaseCentre("0;-60;160*6;0;140*7;60;180*"), (Vector3{0, 0, 160}));
  EXPECT_EQ(BaseCentre("3;10;-20*"), (Vector3{10, 0, -20}));
}

}  // namespace
}  // namespace vorkan
