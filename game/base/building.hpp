#pragma once
// Building: the component of every building of a battle scene, the player's own (team 1) and
// the enemy's (team 2). At its first frame it sets itself up (minimap icon, selection marker,
// the construction label of an unfinished building of the player, training set-up of a
// factory, the life bar of a tower); every frame it handles its destruction into a ruin, the
// construction countdown against the service clock (checked once a second, finishing with the
// voice cue "complet" and the finished look), the extractor's arm and drill, and a tower's
// registration, aiming and fire routine. Factories train units (building_training.cpp).
//
// Template values are the first block of fields (content/templates/buildings/ composes them
// with the figures of content/tables/buildings.json); the rest is state.
//
// Threads: the main thread owns every field. The target-search workers read `firedistance`,
// `life` and `myPos` and write `target`; the projectile worker lowers `life` (one atomic
// read-subtract-write per hit). A destroyed building stays as a ruin: references to it stay
// valid and `life` below 1 tells that it is destroyed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/atomic_field.hpp"
#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/core/object_template.hpp"
#include "engine/core/ref.hpp"
#include "engine/render/material.hpp"
#include "game/base/training_queue.hpp"
#include "game/battle/records.hpp"

namespace vorkan {

class SoundCues;
class UnitControler;
namespace engine {
class MeshRenderer;
class Transform;
}  // namespace engine

// The kind of a building (set on each template). Not the model number of the service's lists.
enum class BuildingType : int32_t {
  Center = 0,
  PowerPlant = 1,
  Extractor = 2,
  Factory = 3,
  TankFactory = 4,
  Airport = 5,
  Turret = 6,
  Parking = 7,
};

// The kind of each building model number (0 generator .. 7 cannon); Center outside 0..7.
BuildingType BuildingTypeOfModel(int model);

// The anchored minimap position of a world position (x / 12 + 83, z / 12 + 83).
engine::Vector2 BuildingMinimapPosition(engine::Vector3 world);

// Where the ready-in label sits relative to the building, by type.
engine::Vector3 ReadyLabelOffset(BuildingType type);

// Reports a training order to the game service and calls back with its verdict. The game's
// link implements it with the user-data request (buyunit = type + 1, training_link.hpp);
// tests answer in code. On Accepted the resources of Z already show the price spent (the
// service's answer has been applied). Without one, an order is refused: nothing may be
// queued or paid that the service has not accepted.
class TrainingService {
 public:
  enum class Verdict {
    Accepted,
    NotEnoughResources,  // the service found the price unpaid
    NoCapacity,          // the army is full
    Failed,              // no answer (the request gave up)
  };
  virtual ~TrainingService() = default;
  // `done` runs on the main thread, once, possibly in a later frame.
  virtual void ReportPurchase(int type, std::function<void(Verdict)> done) = 0;
};

// The tower fields the battle workers share (`life`, `firedistance`, `target`, `myPos`) are
// SharedTower's; the registry record of a ready tower points at that part only.
class Building : public engine::ComponentOf<Building>, public SharedTower {
 public:
  using engine::Lifetime::IsDestroyed;

  Building() : SharedTower(static_cast<const engine::Lifetime&>(*this)) {}
  Building(const Building& other);  // template values only
  ~Building() override;

  // ---- Template values ----
  int team = 1;    // 1 for the player's buildings, 2 for the enemy's
  int model = -1;  // building model number of the lists (0..7); -1 the command center
  BuildingType buildingType = BuildingType::Center;
  int subType = 0;  // tower variant: 1 turret ("tank" sound), 0 cannon ("canon" sound)
  // `life` (SharedTower): hit points, 0 or less means destroyed; from the building table.
  // The finished look is each part's own material; under construction and as a ruin every
  // part of the body (and a tower's head) takes `matUnder`.
  engine::Material matUnder{engine::Color{0.42f, 0.45f, 0.5f, 0.55f}, engine::Color::clear(), "",
                            true, false};
  std::string bodyPath = "model";               // child whose meshes change look
  std::string readyLabel = "readyLabel";        // interface template of the ready-in label
  std::string progressBar = "progressBar";      // interface template of a factory's training bar
  std::string minimapIcon = "minimapBuilding";  // interface template of the minimap icon
  std::string selectPath;                       // child path of the selection marker
  std::string smokePath;  // child path of the smoke of a generator or extractor
  std::string armPath;    // extractor: the moving arm and the rotating drill
  std::string drillPath;
  // Towers.
  std::string headPath;                   // the part that turns, carrying the fire points
  std::vector<std::string> firePosPaths;  // one projectile leaves from each per volley
  std::string projectile;                 // template of one projectile
  float firewait = 1;                     // seconds between fire decisions
  int damage = 100;                       // of each projectile
  // `firedistance` (SharedTower): range, world units of plane distance.
  std::string lifeBar = "lifeBar";  // interface template of the life bar
  float heightLife = 6;             // the bar's height above the tower
  // Factories: one unit template per unit model number (set by the scene builder); a model
  // without a template is never created.
  std::vector<const engine::ObjectTemplate*> unitTemplates;

  // ---- State ----
  int id = 0;       // the building id of the own list (0 for enemy buildings)
  int readyat = 0;  // service time in seconds at which construction ends
  bool isReady = false;
  float maxLife = 50;  // full life, for the life bar
  bool destroyed = false;
  float dt = 0;  // seconds since the last construction check
  SoundCues* sound = nullptr;
  engine::Ref<engine::GameObject> txtReadyIn;  // the ready-in label copy (its first child
                                               // carries the text)
  std::string readyInText;                     // what the label shows
  engine::Ref<engine::GameObject> selectBuilding;
  engine::Ref<engine::GameObject> minimapUnit;
  engine::Ref<engine::GameObject> smoke;
  engine::Transform* arm = nullptr;
  engine::Transform* drill = nullptr;
  engine::Vector3 newPos{};
  int sens = 1;
  // Towers.
  engine::Transform* head = nullptr;
  std::vector<engine::Transform*> firePos;
  // `target` (SharedTower): the unit to shoot at, written by the target-search workers.
  engine::Quaternion rotationToTarget;
  bool RoutineFireOK = false;  // the fire routine is running
  std::shared_ptr<Building1> building1;
  bool isInitialized = false;
  engine::Ref<engine::GameObject> myImgLife;
  engine::Transform* imgLife = nullptr;
  int oldLife = 0;
  bool lifeVisible = false;
  int64_t volleys = 0;  // volleys fired (statistics)
  // Training (factories of the player).
  TrainingQueue listToCreate;
  int airportPos = 1;                              // side (+1 or -1) of an airport's next unit
  engine::Ref<engine::GameObject> imgTimeToBuild;  // the progress bar's fill
  engine::Ref<engine::GameObject> progressBarCopy;
  TrainingService* internet = nullptr;
  std::string refusal;  // why the last order was refused (shown by the panels), else empty

  // ---- Engine calls ----
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // ---- Operations ----
  void SelectThisBuilding(bool value);
  bool isTower() const { return buildingType == BuildingType::Turret; }
  bool isFactory() const {
    return buildingType == BuildingType::Factory || buildingType == BuildingType::TankFactory ||
           buildingType == BuildingType::Airport;
  }

  // Training (building_training.cpp).
  void TrainUnit(int type);
  // The capacity and price check; true when the order may go to the service. Pays nothing:
  // the service takes the price when it accepts.
  bool CanTrainUnit(int type);
  engine::Ref<engine::GameObject> CreateUnit(int type, engine::Vector3 pos);
  void ReadData();
  void SaveData();
  // One tick of the training routine (every 0.1 s); public for tests.
  void TrainingTick();
  // The key of the stored queue: the scene object's name ("Building" + id).
  std::string StoreKey() const;

  // Towers: registration in the tower list (acts once).
  void Init();

  // ---- Routines ----
  engine::Routine RoutineFire();
  engine::Routine RoutineBuilding();

 private:
  void ResolveChildren();
  void CaptureLook();
  void SetLook(bool ready);
  void ShowReadyIn();
  void Finish();
  void Destroy();
  void Aim();
  void FireVolley();
  void TrainingSetUp();
  void LifeBarSetUp();
  void OrderAccepted(int type);
  // Orders the units this factory made to their spot once they have had their first frame.
  void SendStartedUnits();

  struct PartLook {
    engine::Ref<engine::MeshRenderer> renderer;
    engine::Material ready;
  };
  std::vector<PartLook> looks_;
  int fireGeneration_ = 0;  // the one fire routine that may run
  bool waitingForClock_ = false;
  struct UnitToSend {
    std::weak_ptr<UnitControler> unit;  // weak: the factory never keeps a unit alive
    engine::Vector3 to;
  };
  std::vector<UnitToSend> unitsToSend_;  // unfinished, and the service clock has not come yet
};

}  // namespace vorkan
