/*
 * Checks the placing of a building from the table's figures through the ghost's position and
 * verdict to the service's answer. The flow tests drive Placement by its button methods: a start
 * makes the ghost, a move follows the pointer, a confirm sends a request, and a later list or a
 * given-up request ends the wait. Placement reaches its surroundings through hooks, which here
 * record calls in vectors or return values the test has set. The verdict and the player's state
 * are static (PrefabBuilding and Z), so they outlive a scene and the fixtures set them before each
 * test.
 */
#include "game/base/placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/scene.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/physics_world.hpp"
#include "game/net/wire_records.hpp"
#include "game/state/z.hpp"

namespace vorkan {
namespace {

using engine::Vector2;

// Loaded on the first call and shared by the tests. It reads the game's own content table, so a
// changed figure in buildings.json can fail the tests below.
const PlacementTable& Table() {
  static const PlacementTable t =
      PlacementTable::Load(std::string(VORKAN_CONTENT_DIR) + "/tables/buildings.json");
  return t;
}

// Later tests lean on these figures: the 500 metal of model 5 in the refused start, the step of 5
// and the offset of 10 in the snapping cases.
TEST(PlacementTable, FiguresOfTheModels) {
  EXPECT_EQ(Table().Of(0).metal, 1200);
  EXPECT_EQ(Table().Of(5).metal, 500);
  EXPECT_EQ(Table().Of(4).offset, 10);
  EXPECT_EQ(Table().Of(6).step, 5);
  EXPECT_EQ(Table().Of(2).minZ, -75);
  // Unlisted numbers: the unlisted price and model 0's area.
  const PlacementModel odd = Table().Of(42);
  EXPECT_EQ(odd.metal, 9999999);
  EXPECT_EQ(odd.minX, -95);
  EXPECT_EQ(odd.step, 20);
}

// The hit is clamped to the model's area first, then each axis is rounded to a multiple of the
// step, with the offset on top; y comes out as 0.5. With a step of 20, 47.3 / 20 = 2.365 gives 40,
// and the airport's offset of 10 makes it 50.
TEST(GhostPosition, ClampThenSnap) {
  struct Case {
    const char* name;
    int model;
    Vector3 hit;
    Vector3 expected;
  };
  // Because the snap comes after the clamp, a result may lie outside the area: 130 is clamped to
  // 95, 95 / 20 = 4.75 rounds to 5, and the ghost stands at 100. Exact halves go to the even
  // multiple: 50 / 20 = 2.5 gives 2, while 70 / 20 = 3.5 gives 4.
  const Case cases[] = {
      {"generator", 0, {47.3f, 0, -12}, {40, 0.5f, -20}},
      {"turret", 6, {47.3f, 0, -12}, {45, 0.5f, -10}},
      {"airport", 4, {47.3f, 0, -12}, {50, 0.5f, -10}},
      {"factory clamped to 95 then snapped", 2, {130, 0, 0}, {100, 0.5f, 0}},
      {"factory's own z minimum", 2, {0, 0, -200}, {0, 0.5f, -80}},
      {"half goes to even, down", 0, {50, 0, 0}, {40, 0.5f, 0}},
      {"half goes to even, up", 0, {70, 0, 0}, {80, 0.5f, 0}},
      {"negative half to even", 0, {-50, 0, 0}, {-40, 0.5f, 0}},
      {"airport beyond its area by its offset", 4, {-500, 0, -500}, {-90, 0.5f, -110}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GhostPosition(Table().Of(c.model), c.hit), c.expected);
  }
}

// The price is the seconds left times 0.003, rounded up: 333 s is 0.999 and costs 1, 334 s is
// 1.002 and costs 2. The 1000 s case also guards the arithmetic, since a product a hair above 3
// would be raised to 4.
TEST(FinishPrice, CeilingOfTheSecondsLeft) {
  EXPECT_EQ(FinishPrice(1000, 0), 3);
  EXPECT_EQ(FinishPrice(333, 0), 1);
  EXPECT_EQ(FinishPrice(334, 0), 2);
  EXPECT_EQ(FinishPrice(1000, 400), 2);
  EXPECT_EQ(FinishPrice(100, 100), 0);
}

// A scene with terrain (a slab whose top is at y = 0) and a crate at (40, 0, 40).
class GhostVerdict : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.RegisterScene(0, "base", [](engine::Scene&) {});
    engine.LoadSceneNow(0);
    auto ground = scene().CreateGameObject("Ground");
    ground->tag = "Terrain";
    ground->transform().SetPosition({0, -0.5f, 0});
    ground->AddComponent<engine::BoxCollider>()->size = {400, 1, 400};
    auto crate = scene().CreateGameObject("Crate");
    crate->transform().SetPosition({40, 1, 40});
    crate->AddComponent<engine::BoxCollider>()->size = {2, 2, 2};
    PrefabBuilding::canBeBuildHere = true;  // a verdict left over from an earlier ghost
  }
  engine::Scene& scene() { return engine.activeScene(); }
  engine::Ref<PrefabBuilding> Ghost(Vector3 at) {
    auto g = scene().CreateGameObject("Ghost");
    g->transform().SetPosition(at);
    return g->AddComponent<PrefabBuilding>();
  }
  // The engine is built from the clock, so the clock has to be declared first: members are
  // initialised in this order and destroyed in reverse.
  engine::ManualClock clock;
  engine::Engine engine{clock};
};

// SetUp leaves the static verdict at true, so the false seen here can only come from making the
// ghost. An old verdict therefore can't let a new ghost be confirmed before it is judged.
TEST_F(GhostVerdict, FalseUntilTheFirstQuery) {
  auto g = Ghost({0, 0.5f, 0});
  EXPECT_FALSE(PrefabBuilding::canBeBuildHere);
  EXPECT_FALSE(g->verdictKnown());
  g->Judge();
  EXPECT_TRUE(g->verdictKnown());
  EXPECT_TRUE(PrefabBuilding::canBeBuildHere);
}

TEST_F(GhostVerdict, TableOfGrounds) {
  struct Case {
    const char* name;
    Vector3 at;
    bool free;
  };
  // The crate spans 39 to 41 on x. The edge cases fit a footprint reaching 9 from its centre: at x
  // = 30 it ends at 39 and touching already counts as blocked, at 29.5 it ends at 38.5 and is
  // free.
  const Case cases[] = {
      {"open terrain", {0, 0.5f, 0}, true},
      {"footprint over the crate", {40, 0.5f, 40}, false},
      {"footprint edge on the crate", {40 - 9 - 1, 0.5f, 40}, false},
      {"a metre clear of the crate", {40 - 9 - 1.5f, 0.5f, 40}, true},
      {"off the terrain", {500, 0.5f, 0}, false},
  };
  auto g = Ghost({0, 0.5f, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->gameObject().transform().SetPosition(c.at);
    // The ghost is moved through its transform with no frame run in between, so the physics world
    // is brought up to date by hand before the query.
    scene().System<engine::PhysicsWorld>().SyncTransforms();
    g->Judge();
    EXPECT_EQ(PrefabBuilding::canBeBuildHere, c.free);
  }
}

// Judge is not called here; the frame itself has to do it. The second frame shows that a refusal
// is not kept once the ghost has moved to open ground.
TEST_F(GhostVerdict, JudgedEveryPhysicsStepOfAFrame) {
  auto g = Ghost({40, 0.5f, 40});
  engine.Frame(0.02f);
  EXPECT_TRUE(g->verdictKnown());
  EXPECT_FALSE(PrefabBuilding::canBeBuildHere);
  g->gameObject().transform().SetPosition({0, 0.5f, 0});
  engine.Frame(0.02f);
  EXPECT_TRUE(PrefabBuilding::canBeBuildHere);
}

// Placement against recording hooks.
class PlacementFlow : public ::testing::Test {
 protected:
  // Starts from a state in which nothing hinders a placement: building allowed, metal in plenty,
  // and the tutorial at its last step. A test that wants a refusal or a step to advance sets its
  // own values.
  void SetUp() override {
    Z::ResetForTests();
    Z::canBuildBuilding = true;
    Z::metal = 100000;
    Z::tutorial = 28;
    engine.RegisterScene(0, "base", [](engine::Scene&) {});
    engine.LoadSceneNow(0);
    PlacementHooks h;
    // Command and position are joined into one string, such as "B;5@-40,60", so one comparison
    // checks both.
    h.request = [this](const std::string& c, int64_t x, int64_t z) {
      requests.push_back(c + "@" + std::to_string(x) + "," + std::to_string(z));
    };
    h.btnPanel = [this](int id) { panels.push_back(id); };
    h.openPanel = [this](int id) { opened.push_back(id); };
    h.voice = [this](const std::string& c) { cues.push_back(c); };
    h.message = [this](const std::string& m) { messages.push_back(m); };
    h.pointer = [this] { return pointer; };
    // The placement panel: a strip of 300 x 60 pixels at the bottom centre.
    h.overInterface = [](Vector3 p) { return p.x > 250 && p.x < 550 && p.y < 60; };
    h.ray = [this](Vector3 p, Vector3& hit) {
      if (p.x < 0) return false;
      hit = {p.x / 4, 0, p.y / 4};  // a plain map from pixels to ground
      return true;
    };
    h.cameraPosition = [this] { return camera; };
    // Adding PrefabBuilding lowers the static verdict to false. These tests run no frames, so
    // nothing judges the ghost and each test sets canBeBuildHere itself before a confirm that
    // should pass.
    h.makeGhost = [this](int, Vector3 at) {
      auto g = scene().CreateGameObject("Ghost");
      g->transform().SetPosition(at);
      g->AddComponent<PrefabBuilding>();
      return g;
    };
    h.makeBuilding = [this](int model, Vector3 at) {
      auto g = scene().CreateGameObject("made");
      g->transform().SetPosition(at);
      made.push_back(model);
      return g;
    };
    h.destroy = [this](engine::GameObject& g) { scene().Destroy(g); };
    h.setBuilding = [this](engine::GameObject&, int64_t id, int64_t readyat) {
      readyats.push_back({id, readyat});
    };
    h.realTimeSinceStart = [] { return 10.0; };
    h.revealFog = [this](Vector3 at) { revealed.push_back(at); };
    p = std::make_unique<Placement>(Table(), h);
  }
  void TearDown() override { Z::ResetForTests(); }
  engine::Scene& scene() { return engine.activeScene(); }
  // Records are written as id, model, x, z, ready time and encoded to the wire text, so
  // ManageMyBuilding is fed the form it has to decode.
  std::string List(const std::vector<wire::BuildingRecord>& r) {
    return wire::EncodeBuildingList(r);
  }

  engine::ManualClock clock;
  engine::Engine engine{clock};
  std::unique_ptr<Placement> p;
  // The hooks read pointer and camera at the time of the call, so a test steers Placement by
  // assigning to them.
  Vector3 pointer{400, 400, 0};
  Vector3 camera{130, 60, -60};
  std::vector<std::string> requests, cues, messages;
  std::vector<int> panels, opened, made;
  std::vector<std::pair<int64_t, int64_t>> readyats;
  std::vector<Vector3> revealed;
};

TEST_F(PlacementFlow, FirstGhostPositionIsClampedAndSnapped) {
  // The pointer at (400, 400) would map to ground (100, 100); the expected z of 40 shows that the
  // first position comes from the camera instead.
  p->BtnCreateBuilding(0);
  // Camera x 130 is clamped to 95 and snapped to 100; z -60 + 100 = 40.
  EXPECT_EQ(p->newBuildingPos, (Vector3{100, 0.5f, 40}));
  EXPECT_EQ(p->newBuilding->transform().position(), (Vector3{100, 0.5f, 40}));
  EXPECT_EQ(panels, (std::vector<int>{14}));
  EXPECT_TRUE(Z::isPlacingBuilding);
}

TEST_F(PlacementFlow, StartIsRefusedWhileBusyOrShortOfMetal) {
  // One metal short of the price of 500. The same start with exactly 500 must pass, and only then
  // does the step go from 9 to 10.
  Z::metal = 499;
  Z::tutorial = 9;
  p->BtnCreateBuilding(5);
  EXPECT_EQ(p->placeBuilding, -1);
  EXPECT_EQ(cues, (std::vector<std::string>{"NotEnougheResources"}));
  EXPECT_EQ(messages, (std::vector<std::string>{"Not enough metal: 500 needed."}));
  EXPECT_EQ(Z::tutorial, 9) << "the step waits until the player can pay";
  Z::metal = 500;
  p->BtnCreateBuilding(5);
  EXPECT_EQ(p->placeBuilding, 5);
  EXPECT_EQ(Z::tutorial, 10);
  p->BtnCreateBuilding(0);
  EXPECT_EQ(p->placeBuilding, 5) << "a second start during a placement is ignored";
  Z::canBuildBuilding = false;
  // The running placement is cancelled first; otherwise it alone would explain why the next start
  // is ignored, and the flag would go untested.
  p->BtnBuildCancel();
  p->BtnCreateBuilding(0);
  EXPECT_EQ(p->placeBuilding, -1) << "a building request is in flight";
}

TEST_F(PlacementFlow, GhostFollowsThePointerOffTheInterface) {
  p->BtnCreateBuilding(6);
  pointer = {188.8f, 400, 0};  // ground (47.2, 100) -> clamped z 95 -> snapped (45, 95)
  p->MoveBuilding();
  EXPECT_EQ(p->newBuildingPos, (Vector3{45, 0.5f, 95}));
  // Were the panel not honoured, this pixel would map to ground (100, 7.5) and pull the ghost to
  // (95, 10).
  pointer = {400, 30, 0};  // over the placement panel: ignored
  p->MoveBuilding();
  EXPECT_EQ(p->newBuildingPos, (Vector3{45, 0.5f, 95}));
  pointer = {560, 100, 0};  // low on the screen beside the panel: followed
  p->MoveBuilding();
  EXPECT_EQ(p->newBuildingPos, (Vector3{95, 0.5f, 25}));  // ground (140, 25), x clamped
  pointer = {-5, 400, 0};                                 // the ray misses: ignored
  p->MoveBuilding();
  EXPECT_EQ(p->newBuildingPos, (Vector3{95, 0.5f, 25}));
}

TEST_F(PlacementFlow, ConfirmNeedsAFreeSpotThenSendsTheRequest) {
  Z::tutorial = 10;
  p->BtnCreateBuilding(5);
  // Set directly, past the clamp and snap, so the request can be checked against known
  // coordinates.
  p->newBuildingPos = {-40, 0.5f, 60};
  p->BtnBuildConfirm();
  EXPECT_TRUE(requests.empty()) << "no verdict yet";
  PrefabBuilding::canBeBuildHere = true;
  p->BtnBuildConfirm();
  EXPECT_EQ(requests, (std::vector<std::string>{"B;5@-40,60"}));
  EXPECT_EQ(p->placeBuilding, -1);
  EXPECT_TRUE(p->waitingForAnswer());
  EXPECT_EQ(Z::tutorial, 10) << "the step moves on when the building exists";
  EXPECT_EQ(panels.back(), -1);
}

TEST_F(PlacementFlow, GhostSurvivesListsThatAreNotItsAnswer) {
  Z::tutorial = 10;
  // Makes building 1 known before the placement starts, so the same list arriving again later
  // brings nothing new.
  p->ManageMyBuilding(List({{1, 0, -20, 20, 900}}), ListAnswer::List);
  p->BtnCreateBuilding(5);
  p->newBuildingPos = {-40, 0.5f, 60};
  PrefabBuilding::canBeBuildHere = true;
  p->BtnBuildConfirm();
  p->HideBuildingPanel();  // opening a panel while waiting keeps the frozen ghost
  EXPECT_TRUE(p->newBuilding);
  p->ManageMyBuilding(List({{1, 0, -20, 20, 900}}), ListAnswer::List);
  EXPECT_TRUE(p->newBuilding) << "an older start-up list does not end the placement";
  EXPECT_TRUE(p->waitingForAnswer());
  // Only an answer marked Build ends the wait. It holds the new id 2, so the ghost goes and the
  // step advances; id 1 was in all three lists but is made once.
  p->ManageMyBuilding(List({{1, 0, -20, 20, 900}, {2, 5, -40, 60, 1000}}), ListAnswer::Build);
  EXPECT_FALSE(p->newBuilding);
  EXPECT_FALSE(p->waitingForAnswer());
  EXPECT_EQ(Z::tutorial, 11);
  EXPECT_EQ(made, (std::vector<int>{0, 5}));
  EXPECT_TRUE(messages.empty());
}

TEST_F(PlacementFlow, RefusedPlacementIsSaidAndTheStepWaits) {
  Z::tutorial = 13;
  p->BtnCreateBuilding(0);
  PrefabBuilding::canBeBuildHere = true;
  p->BtnBuildConfirm();
  // A Build answer without a new building is how a refusal shows: the ghost and the wait end, but
  // the step stays at 13.
  p->ManageMyBuilding(List({}), ListAnswer::Build);
  EXPECT_FALSE(p->newBuilding);
  EXPECT_FALSE(p->waitingForAnswer());
  EXPECT_EQ(Z::tutorial, 13);
  EXPECT_EQ(cues, (std::vector<std::string>{"NotEnougheResources"}));
  EXPECT_EQ(messages.size(), 1u);
  // A request the link gave up is a refusal too.
  p->BtnCreateBuilding(0);
  // Needed again because the second start made a new ghost, which lowered the verdict.
  PrefabBuilding::canBeBuildHere = true;
  p->BtnBuildConfirm();
  p->PlacementGivenUp();
  EXPECT_FALSE(p->waitingForAnswer());
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(PlacementFlow, SyncCountsParkingsAndOnlyUpdatesKnownIds) {
  p->ManageMyBuilding(List({{1, 5, 0, 0, 10}, {2, 5, 20, 0, 99999}}), ListAnswer::List);
  EXPECT_EQ(Z::maxUnit, 40);
  EXPECT_EQ(cues, (std::vector<std::string>{"commencing", "commencing"}));
  ASSERT_NE(p->Find(2), nullptr);
  EXPECT_EQ(p->Find(2)->object->name, "Building2");
  EXPECT_EQ(revealed, (std::vector<Vector3>{{0, 0.1f, 0}, {20, 0.1f, 0}})) << "fog around each";
  // Cleared so the checks below see only what the second list causes; made and revealed keep their
  // entries, so their counts must stay at 2.
  cues.clear();
  readyats.clear();
  p->ManageMyBuilding(List({{1, 5, 0, 0, 10}, {2, 5, 20, 0, 50}}), ListAnswer::Finish);
  EXPECT_EQ(p->Find(2)->readyat, 50);
  EXPECT_TRUE(cues.empty());
  EXPECT_EQ(made.size(), 2u);
  EXPECT_EQ(readyats.back(), (std::pair<int64_t, int64_t>{2, 50}));
  EXPECT_EQ(revealed.size(), 2u) << "a known id reveals nothing again";
  // A building missing from a later list stays.
  p->ManageMyBuilding(List({{1, 5, 0, 0, 10}}), ListAnswer::List);
  EXPECT_NE(p->Find(2), nullptr);
  // Places are counted from the latest list, not from the buildings kept: two parkings gave 40,
  // one gives 36, so each adds 4 to a base of 32.
  EXPECT_EQ(Z::maxUnit, 36);
}

// With 1000 s left the price is 3 gems. Holding 2 opens a panel and sends nothing; holding exactly
// 3 is enough to send the request.
TEST_F(PlacementFlow, BuyTimeByGemsOrOpenTheGemPanel) {
  Z::now = 0;
  Z::readyat = 1000;
  p->bu = 7;
  Z::gem = 2;
  p->BtnBuyTimeForBuilding();
  EXPECT_EQ(opened, (std::vector<int>{3}));
  EXPECT_TRUE(requests.empty());
  Z::gem = 3;
  p->BtnBuyTimeForBuilding();
  EXPECT_EQ(requests, (std::vector<std::string>{"BT;7@0,0"}));
  EXPECT_EQ(opened.back(), -1);
}

}  // namespace
}  // namespace vorkan
