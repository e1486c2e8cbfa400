// The building and unit tables: one file, one loader for the game and the service, and the
// figures of the composed templates are the table's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/content.hpp"
#include "game/base/building.hpp"
#include "game/tables/building_table.hpp"
#include "game/tables/unit_table.hpp"
#include "server/content.hpp"
#include "tests/game/base/base_fixture.hpp"

namespace vorkan {
namespace {

// Root of the shipped content, fixed at build time; the tests below read the real tables from it,
// not samples.
const std::filesystem::path kContent = VORKAN_CONTENT_DIR;

// Loads the tables once through the game's loaders and once through the service's, then compares
// them entry by entry, so a model must hold the same position in both lists.
TEST(Tables, TheServiceReadsTheSameFiguresAsTheGame) {
  const BuildingTable buildings = LoadBuildingTable(kContent / "tables" / "buildings.json");
  const UnitTable units = LoadUnitTable(kContent / "tables" / "units.json");
  const server::Content service = server::LoadContent(kContent);
  // Stops the test on a size mismatch, since the loop below indexes the service's list by the
  // game's count.
  ASSERT_EQ(service.buildings.size(), buildings.models.size());
  for (size_t i = 0; i < buildings.models.size(); ++i) {
    const BuildingDef& a = buildings.models[i];
    const BuildingDef& b = service.buildings[i];
    EXPECT_EQ(a.metal, b.metal) << i;
    EXPECT_EQ(a.build_seconds, b.build_seconds) << i;
    EXPECT_EQ(a.capacity, b.capacity) << i;
    EXPECT_EQ(a.life, b.life) << i;
  }
  ASSERT_EQ(service.units.size(), units.models.size());
  for (size_t i = 0; i < units.models.size(); ++i) {
    EXPECT_EQ(units.models[i].metal, service.units[i].metal) << i;
    EXPECT_EQ(units.models[i].energy, service.units[i].energy) << i;
    EXPECT_EQ(units.models[i].train_seconds, service.units[i].train_seconds) << i;
    EXPECT_EQ(units.models[i].size, service.units[i].size) << i;
  }
  // The two towers carry their fire figures, the other buildings none.
  for (const BuildingDef& d : buildings.models)
    EXPECT_EQ(d.isTower(), d.model == kTurretModel || d.model == kCannonModel) << d.model;
}

// Each row makes one edit to a fresh copy of the real table and expects the loader to throw with
// the exact key path and file.
TEST(Tables, ABadTableNamesTheFileAndTheKey) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "vorkan-tables-test";
  std::filesystem::create_directories(dir);
  const std::string good = [&] {
    std::ifstream in(kContent / "tables" / "buildings.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  struct Row {
    std::string from, to;  // an edit of the real table
    const char* key;
  };
  // The three rows are a value of the wrong type, a missing key, and a fire figure on a building
  // that is no tower. Only the first match of `from` is edited, so the index in `key` must be that
  // of the first model containing the text.
  const Row rows[] = {
      {"\"firewait\": 0.4", "\"firewait\": \"fast\"", "models[6].firewait"},
      {"\"capacity\": 0, \"life\": 500 }", "\"capacity\": 0 }", "models[0].life"},
      {"\"capacity\": 4, \"life\": 300", "\"capacity\": 4, \"life\": 300, \"damage\": 5",
       "models[5].damage"},
  };
  for (const Row& r : rows) {
    std::string text = good;
    const size_t at = text.find(r.from);
    // Fails with the missing text once the real table no longer contains it; replacing at npos
    // would throw instead.
    ASSERT_NE(at, std::string::npos) << r.from;
    text.replace(at, r.from.size(), r.to);
    const auto file = dir / "buildings.json";
    // The temporary stream closes at the end of this statement, so the text is fully written
    // before the loader opens the file.
    std::ofstream(file) << text;
    try {
      LoadBuildingTable(file);
      ADD_FAILURE() << "accepted " << r.to;
    } catch (const engine::ContentError& e) {
      EXPECT_EQ(e.key, r.key) << e.what();
      EXPECT_EQ(e.file, file.string());
    }
  }
  std::filesystem::remove_all(dir);
}

class TemplatesFromTheTable : public testing_support::BaseFixture {};

TEST_F(TemplatesFromTheTable, EveryBuildingTakesItsFiguresFromTheTable) {
  const BuildingTable table = LoadBuildingTable(kContent / "tables" / "buildings.json");
  for (int team = 1; team <= 2; ++team) {
    for (int m = 0; m < kBuildingModelCount; ++m) {
      auto b = team == 1 ? Own(m, 0, 0) : Enemy(m, 0, 0);
      ASSERT_TRUE(b) << m;
      const BuildingDef& d = *table.Find(m);
      EXPECT_EQ(b->life, d.life) << m;
      EXPECT_EQ(b->model, m);
      EXPECT_EQ(b->buildingType, BuildingTypeOfModel(m));
      // Fire figures are compared for towers only; the other models are held to life, model and
      // type.
      if (d.isTower()) {
        EXPECT_EQ(b->firedistance, d.firedistance) << m;
        EXPECT_EQ(b->damage, d.damage) << m;
        EXPECT_FLOAT_EQ(b->firewait, d.firewait) << m;
        EXPECT_FALSE(b->firePos.empty()) << m;
        EXPECT_EQ(b->subType, m == kTurretModel ? 1 : 0);
      }
      EXPECT_EQ(b->gameObject().tag == "Enemy", team == 2) << m;
    }
  }
  // The ghosts exist for every model and carry no Building.
  for (int m = 0; m < kBuildingModelCount; ++m) {
    const auto* ghost = sim->buildingTemplates().ghost[static_cast<size_t>(m)];
    ASSERT_TRUE(ghost) << m;
    // The ghost is instantiated first, so the check covers the object a scene really gets.
    auto g = scene().Instantiate(*ghost, {0, 0.5f, 0}, engine::Quaternion::identity());
    EXPECT_FALSE(g->GetComponent<Building>()) << m;
  }
}

}  // namespace
}  // namespace vorkan
