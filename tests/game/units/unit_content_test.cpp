// Unit templates: the real content loads for every model; a broken definition is a load error
// naming the file and the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/render/mesh_renderer.hpp"
#include "engine/render/render_components.hpp"
#include "game/scene/unit_content.hpp"
#include "tests/game/units/battle_fixture.hpp"

namespace vorkan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks the unit definition loader from both sides: the real content directory must give a
// template to each team for models 0 to 10, and a scratch directory holding one altered definition
// must end in a ContentError. The scratch fixture writes a valid definition of model 0, applies a
// case's edit to it, loads it and reduces the outcome to a file name and a key for the case table
// to compare. Between the two, live units are spawned in the simulated battle to check their
// selection disc.
TEST(UnitContent, EveryFactoryModelHasBothTeams) {
  engine::ComponentRegistry registry;
  RegisterBattleComponents(registry);
  engine::ContentLibrary library(registry);
  const UnitTemplates t = LoadUnitTemplates(library, VORKAN_CONTENT_DIR);
  ASSERT_EQ(t.blue.size(), 11u);
  for (int m = 0; m < 11; ++m) {
    // Fatal checks, because the tag and layer lines below dereference these pointers.
    ASSERT_NE(t.blue[m], nullptr) << m;
    ASSERT_NE(t.red[m], nullptr) << m;
    EXPECT_EQ(t.blue[m]->tag, "Player");
    EXPECT_EQ(t.red[m]->tag, "Enemy");
    EXPECT_EQ(t.blue[m]->layer, kUnitLayer);
  }
  EXPECT_NE(t.projectileBlue, nullptr);
  EXPECT_NE(t.projectileRed, nullptr);
  EXPECT_NE(t.explosion, nullptr);
}

// The player's units carry a selection disc under them, hidden until the unit is selected,
// of every model; the enemy's units are never selected and carry none.
using UnitSelectionMark = testing_support::BattleFixture;
TEST_F(UnitSelectionMark, APlayersUnitShowsItsDiscOnlyWhileSelected) {
  for (int m = 0; m < 11; ++m) {
    SCOPED_TRACE(m);
    auto blue = Blue(m, {static_cast<float>(20 * m), 0, 0});
    ASSERT_TRUE(blue);
    ASSERT_NE(blue->selected, nullptr);
    auto* disc = blue->selected->GetComponent<engine::MeshRenderer>().get();
    ASSERT_NE(disc, nullptr);
    EXPECT_FALSE(blue->selected->activeSelf());
    blue->SelectThisUnit(true);
    EXPECT_TRUE(blue->selected->activeSelf());
    blue->SelectThisUnit(false);
    EXPECT_FALSE(blue->selected->activeSelf());
    auto red = Red(m, 20 * m, 200);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->selected, nullptr);
  }
}

// Holds a content directory with just enough in it for one unit definition, so an edit to that
// definition is what decides the first error.
class BrokenUnit : public testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("vorkan_unit_content_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name.
    fs::remove_all(root);
    fs::create_directories(root / "templates" / "units");
    fs::create_directories(root / "models");
    // The shape the base definition refers to must exist, or every case would stop at its shape
    // instead of its own key.
    fs::copy_file(fs::path(VORKAN_CONTENT_DIR) / "models" / "model_tank1.json",
                  root / "models" / "model_tank1.json");
  }
  void TearDown() override { fs::remove_all(root); }

  // Writes model 0 with `stats` changed by `edit`; returns the error's (file, key).
  std::pair<std::string, std::string> Load(const std::function<void(json&)>& edit) {
    // Braced pairs that start with a string become object members, while the lone string under
    // firePos becomes a one-element array.
    json def = {{"model", 0},
                {"shape", "model_tank1"},
                {"collider", {4, 2, 4}},
                {"stats",
                 {{"life", 300},
                  {"damage", 200},
                  {"fireDistance", 40},
                  {"canFireGround", true},
                  {"head", "model/head"},
                  {"firePos", {"model/head/firePos"}}}}};
    edit(def);
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the loader reads it.
    std::ofstream(root / "templates" / "units" / "00_test.json") << def.dump();
    engine::ComponentRegistry registry;
    RegisterBattleComponents(registry);
    engine::ContentLibrary library(registry);
    try {
      LoadUnitTemplates(library, root);
    } catch (const engine::ContentError& e) {
      // Only the last path component is kept, so the expected name does not depend on the scratch
      // directory.
      return {fs::path(e.file).filename().string(), e.key};
    }
    return {"", ""};
  }
};

TEST_F(BrokenUnit, IsALoadErrorNamingTheKey) {
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    const char* key;
  };
  // Each edit spoils one thing. Model 11 is the first number past the valid 0 to 10, and ground
  // fire is the only kind of fire the base definition turns on, so switching it off leaves the
  // unit nothing to fire at.
  const Case cases[] = {
      {"no head", [](json& d) { d["stats"]["head"] = "model/turret"; }, "stats.head"},
      {"empty head", [](json& d) { d["stats"]["head"] = ""; }, "stats.head"},
      {"missing fire point", [](json& d) { d["stats"]["firePos"] = {"model/head/gun"}; },
       "stats.firePos"},
      {"no fire point", [](json& d) { d["stats"]["firePos"] = json::array(); }, "stats.firePos"},
      {"no life", [](json& d) { d["stats"]["life"] = 0; }, "stats.life"},
      {"no range", [](json& d) { d["stats"]["fireDistance"] = 0; }, "stats.fireDistance"},
      {"fires at nothing", [](json& d) { d["stats"]["canFireGround"] = false; },
       "stats.canFireGround"},
      {"unknown shape", [](json& d) { d["shape"] = "model_nothing"; }, "shape"},
      {"model out of range", [](json& d) { d["model"] = 11; }, "model"},
      {"no stats", [](json& d) { d.erase("stats"); }, "stats"},
  };
  for (const Case& c : cases) {
    // Each call overwrites the same file from a fresh base definition, so edits do not add up from
    // case to case.
    const auto [file, key] = Load(c.edit);
    EXPECT_EQ(file, "00_test.json") << c.what;
    EXPECT_EQ(key, c.key) << c.what;
  }
  // A good definition loads as far as the next check: models 1..10 are not defined here.
  const auto [file, key] = Load([](json&) {});
  EXPECT_EQ(key, "model");
  // A model without a definition has no file to blame, so the error names the directory.
  EXPECT_EQ(file, "units");
}

}  // namespace
}  // namespace vorkan
