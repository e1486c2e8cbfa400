/*
 * Loads templates and scenes from JSON and checks both the objects built from them and the errors
 * for bad input. The fixture registers a test component, whose fields the library then fills by
 * name. Templates come from parsed text or from a folder on disk; scenes go from a folder into the
 * library, then into an engine, and can be loaded only after that.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"

namespace vorkan::engine {
namespace {

// Has one field of each kind the tests bind: float, int, string, vector and a reference to another
// template.
class Spinner : public ComponentOf<Spinner> {
 public:
  float speed = 0;
  int turns = 0;
  std::string label;
  Vector3 axis;
  TemplateRef spawn;
};

// The library is built over a registry that is still empty, so it has to be declared after it;
// SetUp adds the component before a test loads anything.
class ContentLoading : public testing::Test {
 protected:
  ComponentRegistry registry;
  ContentLibrary library{registry};
  void SetUp() override {
    registry.Add<Spinner>("Spinner")
        .Field("speed", &Spinner::speed)
        .Field("turns", &Spinner::turns)
        .Field("label", &Spinner::label)
        .Field("axis", &Spinner::axis)
        .Field("spawn", &Spinner::spawn);
  }
};

TEST_F(ContentLoading, SetsFieldsByNameAndBuildsChildren) {
  // The library key "shell" differs from the template's own name "Shell", so the spawn check below
  // proves that the reference was resolved through the key.
  library.AddTemplate("shell", nlohmann::json::parse(R"({"name":"Shell"})"), "shell.json");
  const auto& t = library.AddTemplate("top", nlohmann::json::parse(R"({
      "tag": "Player", "layer": 9, "position": [1, 2, 3],
      "components": [{"type": "Spinner", "speed": 2.5, "turns": 3, "label": "hi", "axis": [0, 1, 0],
                      "spawn": "shell"}],
      "children": [{"name": "Kid"}]})"),
                                      "top.json");
  ManualClock clock;
  Engine engine(clock);
  engine.RegisterScene(0, "a", [](Scene&) {});
  engine.LoadSceneNow(0);
  auto go = engine.activeScene().Instantiate(t);
  auto s = go->GetComponent<Spinner>();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->speed, 2.5f);
  EXPECT_EQ(s->turns, 3);
  EXPECT_EQ(s->label, "hi");
  EXPECT_EQ(s->axis, Vector3(0, 1, 0));
  ASSERT_TRUE(s->spawn);
  EXPECT_EQ(s->spawn.get()->name, "Shell");
  EXPECT_EQ(go->layer, 9);
  EXPECT_NE(go->transform().Find("Kid"), nullptr);
}

struct BadCase {
  const char* json;
  const char* key;  // the key the error must name
};

TEST_F(ContentLoading, ErrorsNameTheFileAndTheKey) {
  // Unknown keys are errors rather than ignored, and 1.5 is refused for an int rather than cut to
  // 1. A component's field is named bare, while a bad type or a key inside a child carries its
  // path, as in children[0].tag.
  const BadCase cases[] = {
      {R"({"components": [{"type": "Spinner", "sped": 1}]})", "sped"},
      {R"({"components": [{"type": "Spinner", "speed": "fast"}]})", "speed"},
      {R"({"components": [{"type": "Spinner", "turns": 1.5}]})", "turns"},
      {R"({"components": [{"type": "Nope"}]})", "components[0].type"},
      {R"({"layer": 40})", "layer"},
      {R"({"position": [1, 2]})", "position"},
      {R"({"colour": 1})", "colour"},
      {R"({"children": [{"tag": 5}]})", "children[0].tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      library.AddTemplate("bad", nlohmann::json::parse(c.json), "bad.json");
      // ADD_FAILURE does not leave the function, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const ContentError& e) {
      EXPECT_EQ(e.key, c.key);
      EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
    }
  }
}

TEST_F(ContentLoading, FolderWithAMissingReferenceOrBrokenJsonIsRefused) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "content_case";
  // Leftovers of an earlier run would be loaded too, so the folder starts empty.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "templates");
  std::ofstream(dir / "templates" / "a.json")
      << R"({"components":[{"type":"Spinner","spawn":"ghost"}]})";
  // The JSON is well formed here; the load fails because no template is called "ghost".
  EXPECT_THROW(library.LoadFolder(dir), ContentError);
  // Opening the file again truncates it, so the broken text replaces the first version.
  std::ofstream(dir / "templates" / "a.json") << R"({"components": [)";
  try {
    library.LoadFolder(dir);
    ADD_FAILURE() << "no error";
  } catch (const ContentError& e) {
    EXPECT_NE(std::string(e.what()).find("a.json"), std::string::npos);
  }
}

TEST_F(ContentLoading, ScenesRegisterByBuildIndex) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "content_scenes";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "scenes");
  std::ofstream(dir / "scenes" / "menu.json")
      << R"({"name": "menu", "buildIndex": 1, "objects": [{"name": "Title"}]})";
  // The folder holds no templates directory, which LoadFolder accepts.
  library.LoadFolder(dir);
  ManualClock clock;
  Engine engine(clock);
  library.RegisterScenes(engine);
  // The index comes from the file's buildIndex, not from its position: the only scene is number 1.
  engine.LoadSceneNow(1);
  EXPECT_EQ(engine.activeScene().name(), "menu");
  EXPECT_TRUE(engine.Find("Title"));
}

}  // namespace
}  // namespace vorkan::engine
