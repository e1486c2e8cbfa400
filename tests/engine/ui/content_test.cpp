#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "engine/core/content.hpp"
#include "engine/core/game_object.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/null_renderer.hpp"
#include "engine/render/render_components.hpp"
#include "engine/render/texture.hpp"
#include "engine/ui/font.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/ui_components.hpp"
#include "tests/engine/render/gl_test_support.hpp"

namespace vorkan::engine {

// Stand-in for game components named in content (this test links the engine only).
struct AnyValue {
  nlohmann::json value;
};
void ReadField(const nlohmann::json& j, AnyValue& v) {
  v.value = j;
}

namespace {

class Stub : public ComponentOf<Stub> {
 public:
  AnyValue any;
};

const std::filesystem::path kContent = VORKAN_CONTENT_DIR;

// Registers a stub for every component type in content that the engine does not know.
void StubUnknownTypes(ComponentRegistry& registry) {
  std::map<std::string, std::set<std::string>> unknown;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
    if (j.is_object()) {
      if (j.contains("type") && j["type"].is_string() &&
          !registry.Find(j["type"].get<std::string>())) {
        for (const auto& [k, _] : j.items()) unknown[j["type"].get<std::string>()].insert(k);
      }
      for (const auto& [_, v] : j.items()) walk(v);
    } else if (j.is_array()) {
      for (const auto& v : j) walk(v);
    }
  };
  std::vector<std::string> dirs(std::begin(ContentLibrary::kTemplateFolders),
                                std::end(ContentLibrary::kTemplateFolders));
  dirs.push_back("scenes");
  for (const auto& dir : dirs) {
    if (!std::filesystem::is_directory(kContent / dir)) continue;
    for (const auto& e : std::filesystem::directory_iterator(kContent / dir)) {
      if (e.path().extension() != ".json") continue;
      std::ifstream in(e.path());
      walk(nlohmann::json::parse(in, nullptr, false, true));
    }
  }
  for (const auto& [type, fields] : unknown) {
    auto b = registry.Add<Stub>(type);
    for (const auto& f : fields) b.Field(f, &Stub::any);
  }
}

struct ContentStage {
  ComponentRegistry registry;
  std::unique_ptr<ContentLibrary> library;
  void Load() {
    RegisterRenderComponents(registry);
    RegisterUiComponents(registry);
    StubUnknownTypes(registry);
    library = std::make_unique<ContentLibrary>(registry);
    LoadUiTemplates(*library, kContent);
    LoadModelTemplates(*library, kContent);
    library->LoadFolder(kContent);
  }
};

// The content loaded into an engine with a hand-stepped clock, for tests that lay out
// interface templates or a content scene without drawing them.
class UiContentLayout : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_THROW(content.Load()); }
  // An empty scene to instantiate templates into.
  void LoadEmptyScene() {
    engine.RegisterScene(5, "t", [](Scene&) {});
    engine.LoadSceneNow(5);
  }
  // One of the content's own scenes, by build index.
  void LoadContentScene(int index) {
    content.library->RegisterScenes(engine);
    engine.LoadSceneNow(index);
  }
  ContentStage content;
  ManualClock clock;
  Engine engine{clock};
};

bool IsLight(Rgba8 p) {
  return p.r > 200 && p.g > 200 && p.b > 190;
}

TEST(UiContent, LoadingSceneShowsBackgroundTitleAndMessage) {
  testing::GlStage stage;
  VORKAN_START_GL(stage, 800, 480);
  ContentStage content;
  ASSERT_NO_THROW(content.Load());
  stage.renderer->textures().SetContentRoot(kContent);
  ASSERT_TRUE(content.library->scenes().count(0)) << "content/scenes has no build index 0";
  Ui ui(*stage.engine);
  ui.Attach(*stage.renderer);
  content.library->RegisterScenes(*stage.engine);
  stage.engine->LoadSceneNow(0);
  auto message = stage.engine->Find("Message");
  ASSERT_TRUE(message);
  ASSERT_TRUE(message->GetComponent<Text>());
  stage.Frames(2);
  const auto px = stage.renderer->ReadPixels();
  ASSERT_FALSE(px.empty());
  EXPECT_TRUE(stage.renderer->SaveScreenshot(::testing::TempDir() + "loading_scene.png"));
  // Light title glyphs inside the title's rect; the background is dark, not the clear colour.
  auto title = stage.engine->Find("Title");
  ASSERT_TRUE(title);
  const PixelRect tr = title->GetComponent<RectTransform>()->rect();
  int light = 0;
  for (int y = static_cast<int>(tr.y); y < static_cast<int>(tr.y + tr.height); ++y) {
    for (int x = static_cast<int>(tr.x); x < static_cast<int>(tr.x + tr.width); ++x) {
      light += IsLight(stage.Pixel(px, x, y)) ? 1 : 0;
    }
  }
  EXPECT_GT(light, 500);
  const Rgba8 corner = stage.Pixel(px, 5, 5);
  EXPECT_GT(corner.b, 20);
  EXPECT_LT(corner.r, 120);
}

// The interface kit on one screen: the information box with a unit's text, the minimap with
// icons, a button and an input field over a battlefield colour.
TEST(UiContent, PanelTemplatesRenderTheirTexts) {
  testing::GlStage stage;
  VORKAN_START_GL(stage, 800, 480);
  ContentStage content;
  ASSERT_NO_THROW(content.Load());
  Ui ui(*stage.engine);
  ui.Attach(*stage.renderer);
  Scene& s = stage.engine->activeScene();
  auto cam = s.CreateGameObject("Camera");
  cam->AddComponent<Camera>()->backgroundColor = {0.36f, 0.42f, 0.3f, 1};
  auto canvas = s.CreateGameObject("Canvas");
  canvas->AddComponent<Canvas>();
  auto& lib = *content.library;
  auto info = s.Instantiate(lib.GetTemplate("panelInfo"), &canvas->transform());
  info->transform().Find("txtTitle")->gameObject().GetComponent<Text>()->text = "Tank-A";
  info->transform().Find("txtInfo")->gameObject().GetComponent<Text>()->text =
      "Armor : 300\nAttack : 200\nCooldown:1s\nRange : 40\nSpeed : 7\nBuild time : 36s";
  auto minimap = s.Instantiate(lib.GetTemplate("minimap"), &canvas->transform());
  for (int i = 0; i < 5; ++i) {
    auto icon = s.Instantiate(lib.GetTemplate(i < 3 ? "minimapUnit" : "minimapUnit2"),
                              &minimap->transform());
    icon->GetComponent<RectTransform>()->anchoredPosition = {60.0f + 12 * i, 70.0f + 7 * i};
  }
  auto button = s.Instantiate(lib.GetTemplate("button"), &canvas->transform());
  auto brt = button->GetComponent<RectTransform>();
  brt->anchorMin = brt->anchorMax = brt->pivot = {1, 0};
  brt->anchoredPosition = {-16, 16};
  button->transform().Find("Text")->gameObject().GetComponent<Text>()->text = "Attack";
  auto field = s.Instantiate(lib.GetTemplate("inputField"), &canvas->transform());
  field->GetComponent<RectTransform>()->anchoredPosition = {250, 150};
  stage.Frames(1);
  EXPECT_TRUE(stage.renderer->SaveScreenshot(::testing::TempDir() + "ui_kit.png"));
  const auto px = stage.renderer->ReadPixels();
  const PixelRect body =
      info->transform().Find("txtInfo")->gameObject().GetComponent<RectTransform>()->rect();
  int light = 0;
  for (int y = static_cast<int>(body.y); y < static_cast<int>(body.y + body.height); ++y) {
    for (int x = static_cast<int>(body.x); x < static_cast<int>(body.x + body.width); ++x) {
      light += IsLight(stage.Pixel(px, x, y)) ? 1 : 0;
    }
  }
  EXPECT_GT(light, 200);  // six lines of 15 px body text leave about 270
}

TEST_F(UiContentLayout, EveryModelAndInterfaceTemplateInstantiates) {
  NullRenderer renderer;  // its mesh library resolves the models' meshes
  renderer.Attach(engine);
  LoadEmptyScene();
  int models = 0;
  for (const auto& e : std::filesystem::directory_iterator(kContent / "models")) {
    if (e.path().extension() != ".json") continue;
    auto o =
        engine.activeScene().Instantiate(content.library->GetTemplate(e.path().stem().string()));
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->GetComponentInChildren<MeshRenderer>()) << e.path();
    for (const auto& mr : o->GetComponents<MeshRenderer>()) EXPECT_GE(mr->meshId(), 0) << e.path();
    ++models;
  }
  EXPECT_GE(models, 10);

  // Interface templates load by name and lay out under a screen canvas.
  Ui ui(engine);
  auto canvas = engine.activeScene().CreateGameObject("Canvas");
  canvas->AddComponent<Canvas>();
  int templates = 0;
  for (const auto& e : std::filesystem::directory_iterator(kContent / "ui")) {
    if (e.path().extension() != ".json") continue;
    auto o = engine.activeScene().Instantiate(
        content.library->GetTemplate(e.path().stem().string()), &canvas->transform());
    ASSERT_TRUE(o->GetComponent<RectTransform>()) << e.path();
    o->SetActive(true);
    ++templates;
  }
  ui.Layout();
  auto info = engine.Find("panelInfo");
  ASSERT_TRUE(info);
  const PixelRect panel = info->GetComponent<RectTransform>()->rect();
  EXPECT_EQ(panel, (PixelRect{250, 60, 300, 220}));  // hangs from y = 280 at 800 x 480
  const PixelRect title =
      info->transform().Find("txtTitle")->gameObject().GetComponent<RectTransform>()->rect();
  EXPECT_GE(title.x, panel.x);
  EXPECT_LE(title.y + title.height, panel.y + panel.height);
  EXPECT_GE(templates, 8);
}

// The own base's top band: the purchase button "+" opens the energy purchase the tutorial
// points at, so it must read as part of the energy figure, not of the metal one beside it; and
// no figure may run into the icon that follows it, whatever the screen.
TEST_F(UiContentLayout, TheTopBandKeepsThePurchaseButtonWithTheEnergyFigure) {
  LoadContentScene(2);
  auto font = Font::Default();
  ASSERT_TRUE(font);
  struct Screen {
    int w, h;
  };
  for (const Screen sc : {Screen{800, 480}, Screen{1280, 720}, Screen{1024, 768}}) {
    Ui ui(engine);
    ui.SetScreenSize(sc.w, sc.h);
    auto rect = [&](const char* name) {
      auto o = engine.Find(name);
      EXPECT_TRUE(o) << name;
      return o ? o->GetComponent<RectTransform>()->rect() : PixelRect{};
    };
    // Where a left-aligned figure's glyphs end, for a wide value.
    auto figureEnd = [&](const char* name, const std::string& value) {
      auto t = engine.Find(name)->GetComponent<Text>();
      t->text = value;
      const int px = static_cast<int>(std::lround(t->fontSize * ui.scaleFactor()));
      float w = 0;
      for (uint32_t c : DecodeUtf8(value)) w += font->Advance(px, c);
      return rect(name).x + w;
    };
    ui.Layout();
    const PixelRect plus = rect("btnBuyPower");
    const PixelRect energyIcon = rect("txtPowerIcon");
    const float gemEnd = figureEnd("txtGem", "99999");
    const float energyEnd = figureEnd("txtPower", "9999999");
    const float metalEnd = figureEnd("txtMetal", "9999999");
    const PixelRect metalIcon = rect("txtMetalIcon");
    const std::string at = std::to_string(sc.w) + "x" + std::to_string(sc.h);
    // "+" right before the energy icon, well clear of the gem figure on its other side.
    const float toEnergy = energyIcon.x - (plus.x + plus.width);
    const float toGems = plus.x - gemEnd;
    EXPECT_GE(toEnergy, 0) << at;
    EXPECT_LT(toEnergy * 3, toGems) << at;
    EXPECT_LT(energyEnd, metalIcon.x) << at;
    EXPECT_LE(metalEnd, static_cast<float>(sc.w)) << at;
    // The figures stay clear of the capacity label centred in the band.
    const PixelRect capacity = rect("txtMaxUnit");
    const float capacityHalf =
        figureEnd("txtMaxUnit", "capacity : 120 / 120") - capacity.x;  // its width
    EXPECT_LT(capacity.x + capacity.width / 2 + capacityHalf / 2, rect("txtGemIcon").x) << at;
  }
}

// The countdown over a building under construction: the longest time a build takes (days,
// hours, minutes and seconds) fits inside its dark box, with a margin on each side.
TEST_F(UiContentLayout, TheCountdownLabelHoldsTheLongestTime) {
  LoadEmptyScene();
  auto label = engine.activeScene().Instantiate(content.library->GetTemplate("readyLabel"));
  ASSERT_TRUE(label);
  auto txt = label->transform().Find("txtTime")->gameObject().GetComponent<Text>();
  ASSERT_TRUE(txt);
  auto font = Font::Default();
  ASSERT_TRUE(font);
  const int px = static_cast<int>(txt->fontSize);
  float width = 0;
  for (uint32_t c : DecodeUtf8("9d 23h 59m 59s")) width += font->Advance(px, c);
  const float box = label->GetComponent<RectTransform>()->sizeDelta.x;
  EXPECT_LT(width + 2 * 8, box) << "text " << width << " in a box of " << box;
}

// Each button of a base panel takes its own part of the panel: a press lands on the button it
// shows. Only an information "?" may sit on the corner of the button it explains.
TEST_F(UiContentLayout, NoTwoButtonsOfAPanelOverlap) {
  LoadEmptyScene();
  Ui ui(engine);
  auto canvas = engine.activeScene().CreateGameObject("Canvas");
  canvas->AddComponent<Canvas>();
  auto panels = engine.activeScene().Instantiate(content.library->GetTemplate("basePanels"),
                                                 &canvas->transform());
  ASSERT_TRUE(panels);
  std::function<void(GameObject&)> activate = [&](GameObject& o) {
    o.SetActive(true);
    for (Transform* c : o.transform().children()) activate(c->gameObject());
  };
  activate(*panels);
  ui.Layout();
  auto overlap = [](const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
  };
  int checked = 0;
  std::function<void(GameObject&)> visit = [&](GameObject& parent) {
    std::vector<GameObject*> buttons;
    for (Transform* c : parent.transform().children()) {
      if (c->gameObject().GetComponent<Button>()) buttons.push_back(&c->gameObject());
      visit(c->gameObject());
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
      for (size_t j = i + 1; j < buttons.size(); ++j) {
        const bool info = buttons[i]->GetComponent<Button>()->action == "BtnInfo" ||
                          buttons[j]->GetComponent<Button>()->action == "BtnInfo";
        if (info) continue;
        ++checked;
        EXPECT_FALSE(overlap(buttons[i]->GetComponent<RectTransform>()->rect(),
                             buttons[j]->GetComponent<RectTransform>()->rect()))
            << parent.name << ": " << buttons[i]->name << " and " << buttons[j]->name;
      }
    }
  };
  visit(*panels);
  EXPECT_GT(checked, 20);
}

// The base's own buttons reach the panels a player opens by hand: the settings, help, the
// resources to buy, the name form (the name in the top band); a press at each button's centre
// lands on it.
TEST_F(UiContentLayout, TheBaseHasAButtonForEachPanelAPlayerOpens) {
  LoadContentScene(2);
  Ui ui(engine);
  ui.SetScreenSize(800, 480);
  ui.Layout();
  std::map<std::string, GameObject*> opener;
  for (const auto& o : engine.activeScene().objects()) {
    if (auto b = o->GetComponent<Button>(); b && b->action == "BtnPanel") {
      opener[b->argument] = o.get();
    }
  }
  for (const char* panel : {"1", "2", "4", "5"}) {
    ASSERT_TRUE(opener.count(panel)) << "no button opens panel " << panel;
    GameObject* b = opener[panel];
    const PixelRect r = b->GetComponent<RectTransform>()->rect();
    const Vector2 centre{r.x + r.width / 2, r.y + r.height / 2};
    EXPECT_EQ(ui.HitTest(centre), b) << b->name;
  }
  // The name form opens from the player's name.
  const PixelRect name = engine.Find("txtMyName")->GetComponent<RectTransform>()->rect();
  const PixelRect form = opener["5"]->GetComponent<RectTransform>()->rect();
  EXPECT_TRUE(form.Contains({name.x + 10, name.y + name.height / 2}));
  // The settings sit beside Help, on its row.
  const PixelRect help = opener["2"]->GetComponent<RectTransform>()->rect();
  const PixelRect settings = opener["1"]->GetComponent<RectTransform>()->rect();
  EXPECT_EQ(settings.y, help.y);
  EXPECT_GE(settings.x, help.x + help.width);
  EXPECT_LT(settings.x, help.x + help.width + 20);
}

}  // namespace
}  // namespace vorkan::engine
