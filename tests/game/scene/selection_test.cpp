// Selection and orders on a real battlefield: the pointer ray is a physics ray straight down
// at world (x, z) = pixel (x, y), so taps hit the real units and ground.
#include "game/scene/selection.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/input/input.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/platform/device.hpp"
#include "game/base/placement.hpp"
#include "game/state/z.hpp"
#include "game/tables/building_table.hpp"
#include "tests/game/units/battle_fixture.hpp"

namespace vorkan {
namespace {

using engine::Vector3;
using testing_support::BattleFixture;

// Runs Orders against real units and colliders, with the rest of the game replaced by hooks. A tap
// or double tap goes through the ray hook to whatever stands at that place; the order then shows
// in the units' state, the sound cues, Z::tutorial or the lists the hooks fill. Most hooks reach
// the fixture's members through this, so a test can change ready, placing or free after Orders is
// built. Units need a few frames after creation before they are selected or ordered.
class Selection : public BattleFixture {
 protected:
  void SetUp() override {
    BattleFixture::SetUp();
    // A step past the ones that orders advance here (1 to 2 by a tap on a unit, 2 to 3 by a ground
    // order); tests about those steps set their own.
    Z::tutorial = 28;
    OrderHooks h;
    h.ray = [this](Vector3 pixel, engine::RaycastHit& hit) {
      // Two limits give three cases: at x -6000 the ray misses but groundPoint answers, at -9500
      // both miss, and from -5000 up both work.
      if (pixel.x < -5000) return false;  // "the sky"
      // Tests tap buildings in the same frame they create them, so the colliders must be brought
      // to their transforms before the ray is cast.
      world().SyncTransforms();
      return world().Raycast({pixel.x, 300, pixel.y}, {0, -1, 0}, 1000,
                             engine::kDefaultRaycastLayers, hit);
    };
    h.groundPoint = [](Vector3 pixel, Vector3& g) {
      if (pixel.x < -9000) return false;
      g = {pixel.x, 0, pixel.y};
      return true;
    };
    h.openPanel = [this](int id) { opened.push_back(id); };
    h.btnPanel = [this](int id) { panels.push_back(id); };
    h.panelId = [] { return -1; };
    h.selectBuilding = [this](engine::GameObject& b, bool on) {
      selectedBuilding = on ? &b : nullptr;
    };
    h.buildingReady = [this](engine::GameObject&) { return ready; };
    h.buildingReadyAt = [](engine::GameObject&) { return int64_t{5000}; };
    h.trainUnit = [this](engine::GameObject& b, int type) {
      trained.push_back(b.tag + ":" + std::to_string(type));
    };
    h.placing = [this] { return placing; };
    h.canPlaceHere = [this] { return free; };
    h.placeBuilding = [this] { ++placed; };
    h.phone = false;
    hooks = h;
    orders = std::make_unique<Orders>(GameControler::listTeam1, &sound, hooks);
  }
  void TearDown() override { Z::ResetForTests(); }
  // A static building with a tag, a box of 10 m at (x, 0, z).
  engine::GameObject& Building(const std::string& tag, float x, float z) {
    auto go = scene().CreateGameObject(tag);
    go->tag = tag;
    // Centred at height 5, the 10 m box stands on the ground, from 0 to 10.
    go->transform().SetPosition({x, 5, z});
    go->AddComponent<engine::BoxCollider>()->size = {10, 10, 10};
    return *go;
  }
  static Vector3 Px(float x, float z) { return {x, z, 0}; }
  std::vector<int> opened, panels;
  std::vector<std::string> trained;
  engine::GameObject* selectedBuilding = nullptr;
  bool ready = true, free = false;
  // A placing of -1 means no placement is under way; 0 already counts as one.
  int placing = -1, placed = 0;
  OrderHooks hooks;
  std::unique_ptr<Orders> orders;
};

TEST_F(Selection, GroupKeepsItsShapeOnAGroundOrder) {
  auto a = Blue(0, {0, 1, 0});
  auto b = Blue(0, {20, 1, 0});
  Frames(3);
  a->SelectThisUnit(true);
  b->SelectThisUnit(true);
  const Vector3 pa = GameControler::listTeam1.At(0)->pos.load();
  orders->DoubleClickAction(Px(100, 50));
  // The group's centre is x 10, so a stands 10 to its left and b 10 to its right: 100 - 10 = 90
  // and 100 + 10 = 110.
  EXPECT_NEAR(a->targetPos.x, 90, 0.6f);
  EXPECT_NEAR(b->targetPos.x, 110, 0.6f);
  EXPECT_NEAR(a->targetPos.z, 50 + pa.z, 0.01f);
  EXPECT_EQ(a->mvt, Mvt::moving);
  EXPECT_EQ(sound.voices.back(), "orderreceived");
}

TEST_F(Selection, AnAircraftIsAttackedOnlyByUnitsThatFireAtAir) {
  auto tank = Blue(3, {0, 1, 0});    // no air fire
  auto robot = Blue(0, {10, 1, 0});  // fires at air
  auto plane = Red(9, 0, 100);
  Frames(3);
  tank->SelectThisUnit(true);
  robot->SelectThisUnit(true);
  // Read after the frames, so the tap meets the aircraft where it is now and not where it was
  // created.
  const Vector3 at = plane->gameObject().transform().position();
  orders->DoubleClickAction(Px(at.x, at.z));
  // One tap gives two orders: the unit that cannot hit aircraft only moves there and gets no
  // target, while the other goes after it.
  EXPECT_EQ(tank->mvt, Mvt::moving);
  EXPECT_FALSE(tank->targetUnit.alive());
  EXPECT_EQ(robot->mvt, Mvt::movingtotarget);
  EXPECT_EQ(robot->targetUnit.load().get(), static_cast<SharedUnit*>(plane.get()));
  EXPECT_EQ(sound.voices.back(), "attackPosition");
}

TEST_F(Selection, NoSelectionNoOrderNoMarkerNoCue) {
  auto a = Blue(0, {0, 1, 0});
  Frames(3);
  auto marker = scene().CreateGameObject("marker");
  marker->transform().SetLocalScale({0, 0, 0});
  orders->positionCircle = marker;
  sound.Clear();
  // The step a ground order completes; it must stay at 2 while nothing is selected.
  Z::tutorial = 2;
  orders->DoubleClickAction(Px(50, 50));
  EXPECT_TRUE(sound.voices.empty());
  EXPECT_EQ(marker->transform().localScale().x, 0);
  EXPECT_EQ(Z::tutorial, 2);
  a->SelectThisUnit(true);
  orders->DoubleClickAction(Px(50, 50));
  EXPECT_EQ(marker->transform().localScale().x, 8);
  EXPECT_EQ(Z::tutorial, 3);
  // 40 calls must bring the scale from 8 to almost nothing, which is 0.2 a call on average.
  for (int i = 0; i < 40; ++i) orders->ShrinkMarker();
  EXPECT_LE(marker->transform().localScale().x, 0.001f);
  // Past its end it stays at nothing, never a mirrored (negative) speck.
  for (int i = 0; i < 5; ++i) orders->ShrinkMarker();
  EXPECT_EQ(marker->transform().localScale().x, 0);
  EXPECT_EQ(marker->transform().localScale().z, 0);
}

TEST_F(Selection, TapSelectsOneUnitOrToggleWithShift) {
  auto a = Blue(0, {0, 1, 0});
  auto b = Blue(5, {30, 1, 0});
  Frames(3);
  a->SelectThisUnit(true);
  Z::tutorial = 1;
  const Vector3 pb = b->gameObject().transform().position();
  orders->SimpleClickAction(Px(pb.x, pb.z));
  EXPECT_FALSE(a->isSelected);
  EXPECT_TRUE(b->isSelected);
  EXPECT_EQ(sound.voices.back(), "yes3");
  EXPECT_EQ(Z::tutorial, 2);
  const Vector3 pa = a->gameObject().transform().position();
  // With Shift the tap flips this one unit and leaves b selected; the same tap again takes it back
  // out.
  orders->SimpleClickAction(Px(pa.x, pa.z), true);
  EXPECT_TRUE(a->isSelected);
  EXPECT_TRUE(b->isSelected);
  orders->SimpleClickAction(Px(pa.x, pa.z), true);
  EXPECT_FALSE(a->isSelected);
}

TEST_F(Selection, BuildingTapsOpenTheirPanels) {
  struct Case {
    const char* tag;
    bool ready;
    int panel;
  };
  const Case cases[] = {
      {"PowerPlant", false, 12},   {"PowerPlant", true, 11}, {"Extractor", true, 10},
      {"FactoryVehicle", true, 7}, {"FactoryTank", true, 8}, {"Airport", true, 9},
      {"Turret1", true, 16},       {"Turret2", true, 17},    {"CommandCenter", false, 6},
  };
  float x = -200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + (c.ready ? " ready" : " building"));
    // Each case builds 20 further along x; the boxes are 10 wide, so a tap meets its own building
    // and not the one before.
    auto& b = Building(c.tag, x, 200);
    ready = c.ready;
    // Cleared for each case, so a 5000 found below was written by this tap.
    Z::readyat = 0;
    opened.clear();
    orders->SimpleClickAction(Px(x, 200));
    EXPECT_EQ(opened, (std::vector<int>{c.panel}));
    EXPECT_EQ(selectedBuilding, &b);
    if (c.panel == 12) {
      EXPECT_EQ(Z::readyat, 5000);
    }
    x += 20;
  }
}

TEST_F(Selection, RectangleEitherWayAdditiveAndMissedCorners) {
  auto a = Blue(0, {0, 1, 0});
  auto b = Blue(0, {40, 1, 0});
  auto c = Blue(0, {80, 1, 0});
  Frames(3);
  // Spans x -20 to 60, which takes in the units at 0 and 40 but not the one at 80.
  orders->SelectTroup(Px(60, -20), Px(-20, 20));  // right to left
  EXPECT_TRUE(a->isSelected && b->isSelected);
  EXPECT_FALSE(c->isSelected);
  orders->SelectTroup(Px(-20, -20), Px(60, 20));
  EXPECT_TRUE(a->isSelected && b->isSelected);
  EXPECT_FALSE(c->isSelected);
  orders->SelectTroup(Px(70, -20), Px(90, 20), true);  // Shift adds
  EXPECT_TRUE(a->isSelected && b->isSelected && c->isSelected);
  // A corner in the sky is taken on the ground plane...
  orders->SelectTroup(Px(-6000, -20), Px(20, 20));
  // The missed corner becomes x -6000 on the ground, so the rectangle runs from there to 20 and
  // holds only a.
  EXPECT_TRUE(a->isSelected);
  EXPECT_FALSE(b->isSelected);
  // ...and one that meets nothing at all leaves the selection alone.
  orders->SelectTroup(Px(-9500, -20), Px(90, 20));
  // Taken as x -9500, the corner would have put all three units inside; b staying unselected shows
  // that the rectangle was dropped.
  EXPECT_TRUE(a->isSelected);
  EXPECT_FALSE(b->isSelected);
}

TEST_F(Selection, DoubleTapDuringAPlacementNeverOrders) {
  auto a = Blue(0, {0, 1, 0});
  Frames(3);
  a->SelectThisUnit(true);
  placing = 0;
  orders->DoubleClickAction(Px(50, 50));
  EXPECT_EQ(a->mvt, Mvt::defending) << "no order";
  EXPECT_EQ(placed, 0) << "the ghost reports no free spot";
  free = true;
  orders->DoubleClickAction(Px(50, 50));
  EXPECT_EQ(placed, 1);
  EXPECT_EQ(panels, (std::vector<int>{-1}));
  // Placing and free are still set as for the placement that worked, so phone is the one thing
  // that keeps the count at 1.
  hooks.phone = true;
  Orders phone(GameControler::listTeam1, &sound, hooks);
  phone.DoubleClickAction(Px(50, 50));
  EXPECT_EQ(placed, 1) << "phones place with the confirm button only";
  orders->RightClickAction(Px(50, 50));
  EXPECT_EQ(a->mvt, Mvt::defending) << "a right click orders nothing while placing";
}

TEST_F(Selection, TrainingOnlyInAReadyFactory) {
  auto& gen = Building("PowerPlant", -100, 200);
  auto& fac = Building("FactoryVehicle", -60, 200);
  orders->SimpleClickAction(Px(-100, 200));
  // The tap makes the power plant the current building, and it is ready; training is still refused
  // because it is no factory.
  EXPECT_EQ(orders->bu.get(), &gen);
  orders->BtnCreateUnit(1);
  EXPECT_TRUE(trained.empty());
  ready = false;
  orders->SimpleClickAction(Px(-60, 200));
  orders->BtnCreateUnit(1);
  EXPECT_TRUE(trained.empty());
  ready = true;
  // No new tap is needed: the factory was remembered while unready, and readiness is asked again
  // at each press.
  orders->BtnCreateUnit(1);
  EXPECT_EQ(trained, (std::vector<std::string>{"FactoryVehicle:1"}));
  EXPECT_EQ(orders->bu.get(), &fac);
}

TEST_F(Selection, GroupsAreStoredAndRecalled) {
  auto a = Blue(0, {0, 1, 0});
  auto b = Blue(1, {40, 1, 0});
  Frames(3);
  a->SelectThisUnit(true);
  orders->StoreGroup(1);
  a->SelectThisUnit(false);
  b->SelectThisUnit(true);
  orders->StoreGroup(2);
  // A recall replaces the selection, so b, selected just before, is dropped.
  EXPECT_TRUE(orders->RecallGroup(1));
  EXPECT_TRUE(a->isSelected);
  EXPECT_FALSE(b->isSelected);
  EXPECT_FALSE(orders->RecallGroup(3)) << "an empty group";
  EXPECT_TRUE(a->isSelected);
  scene().Destroy(b->gameObject());
  // Lets the destruction take effect, so group 2 has no living unit left to select.
  Frames(1);
  EXPECT_FALSE(orders->RecallGroup(2)) << "its only unit is gone";
}

}  // namespace
}  // namespace vorkan

namespace vorkan {
namespace {

// The scene controller's Escape: a placement is cancelled first; only then is quitting asked.
TEST_F(Selection, EscapeCancelsAPlacementBeforeItQuits) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "escape_placement";
  engine::Device device(dir);
  engine::Input input;
  sim->engine().SetService<engine::Device>(&device);
  sim->engine().SetService<engine::Input>(&input);
  const BuildingTable table =
      LoadBuildingTable(std::string(VORKAN_CONTENT_DIR) + "/tables/buildings.json");
  // Registered before the first frame, because that frame sets up the placement.
  sim->engine().SetService<const BuildingTable>(&table);
  gc().baseMode = true;
  Frames(1);  // the first frame sets up the placement
  ASSERT_TRUE(gc().placement);
  Z::canBuildBuilding = true;
  Z::metal = 100000;
  gc().BtnCreateBuilding(5);
  ASSERT_EQ(gc().placeBuilding(), 5);
  int64_t frame = 1;
  // A full press and release, each in its own numbered input frame, so the second call counts as a
  // new press and not as a key still held.
  auto escape = [&] {
    input.BeginFrame(frame++, 0);
    input.OnKey("escape", true);
    Frames(1);
    input.BeginFrame(frame++, 0);
    input.OnKey("escape", false);
    Frames(1);
  };
  escape();
  EXPECT_EQ(gc().placeBuilding(), -1);
  EXPECT_FALSE(Z::isPlacingBuilding);
  EXPECT_FALSE(device.quitRequested());
  escape();  // nothing left to cancel: this scene has no quit box, so it quits
  EXPECT_TRUE(device.quitRequested());
  // The three services are locals of this test while the engine belongs to the fixture and
  // outlives them, so it must not keep their pointers.
  sim->engine().SetService<engine::Device>(nullptr);
  sim->engine().SetService<engine::Input>(nullptr);
  sim->engine().SetService<const BuildingTable>(nullptr);
}

}  // namespace
}  // namespace vorkan
