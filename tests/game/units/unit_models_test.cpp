// The unit table reader: the build's table loads, and a broken one is an error naming the key.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/content.hpp"
#include "game/units/unit_models.hpp"

namespace vorkan {
namespace {

// Feeds the unit table reader small broken tables and checks that the error text contains the path
// of the offending key, then loads the build's own table and checks its length and its lookup by
// model number.
TEST(UnitModels, BrokenTablesAreErrorsNamingTheKey) {
  struct Row {
    const char* json;
    const char* key;
  };
  // The entry with model 1 is otherwise complete but stands at index 0: a row's model number must
  // equal its position.
  const Row rows[] = {
      {R"([])", "models"},
      {R"({"models": 3})", "models"},
      {R"({"models": [7]})", "models[0]."},
      {R"({"models": [{"model": 1, "size": 1, "shot_sound": ""}]})", "models[0].model"},
      {R"({"models": [{"model": 0, "shot_sound": ""}]})", "models[0].size"},
      {R"({"models": [{"model": 0, "size": -1, "shot_sound": ""}]})", "models[0].size"},
      {R"({"models": [{"model": 0, "size": 1}]})", "models[0].shot_sound"},
      {R"({"models": [{"model": 0, "size": 1, "shot_sound": 5}]})", "models[0].shot_sound"},
  };
  for (const Row& r : rows) {
    try {
      UnitModels::FromJson(nlohmann::json::parse(r.json), "t.json");
      // Reached only if nothing was thrown; the failure is not fatal, so the remaining rows still
      // run.
      ADD_FAILURE() << "accepted " << r.json;
    } catch (const engine::ContentError& e) {
      EXPECT_NE(std::string(e.what()).find(r.key), std::string::npos) << e.what();
    }
  }
}

TEST(UnitModels, TheBuildsTableListsEveryModelInOrder) {
  const UnitModels t = UnitModels::Load(std::string(VORKAN_CONTENT_DIR) + "/tables/units.json");
  ASSERT_EQ(t.models().size(), 11u);
  EXPECT_EQ(t.Of(10)->name, "air2");
  // Numbers just outside 0 to 10 give null.
  EXPECT_EQ(t.Of(11), nullptr);
  EXPECT_EQ(t.Of(-1), nullptr);
}

}  // namespace
}  // namespace vorkan
