#pragma once
// UnitControler: the component of every unit of either team. It registers the unit in the
// battle registry at its first frame, moves it (paths from the path search service, the
// drone's straight flight, forward motion with obstacle rays in every physics step), aims its
// turret, marks shots as due at its fire rate, and keeps itself upright, rescued and (red
// units) hidden or shown by the fog of war once a second. The scene controller's per-frame
// pass turns due shots into projectiles and removes dead units.
//
// Template values are the first block of fields; what a template leaves out keeps the
// default below. Statistics live in content/templates/units/, never in code.
//
// Threads: the main thread owns every field here. What the battle workers read and write
// (`life`, `mvt`, `targetUnit`, `targetBuilding`, `fireDistance`, the fire flags, `myPos`)
// is the SharedUnit base (game/battle/records.hpp); the workers see only that part. A
// destroyed unit reads as none through every Ref while its memory stays valid.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/atomic_field.hpp"
#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"
#include "engine/physics/layers.hpp"
#include "engine/physics/physics_world.hpp"
#include "game/battle/records.hpp"
#include "game/navigation/all_objects.hpp"
#include "game/navigation/path_types.hpp"
#include "game/tables/unit_table.hpp"

namespace vorkan {

class SoundCues;
namespace engine {
class Rigidbody;
class BoxCollider;
}  // namespace engine

// A unit's model (the index of its template and of its row in content/tables/units.json).
enum class Model : int32_t {
  robot1 = 0,
  jeep = 1,
  robot2 = 2,
  tank1 = 3,
  tank2 = 4,
  tank3 = 5,
  tank4 = 6,
  tank5 = 7,
  drone = 8,
  airplane = 9,
  air2 = 10,
};

// The unit table PopulationCost and ShotSound read (content/tables/units.json, the table the
// service counts army places with). The program installs the one of its content folder; until
// then the first use loads the build's, and an unreadable table is logged and lists nothing.
// Main thread only.
const UnitTable& CurrentUnitTable();
void UseUnitTable(const UnitTable& table);

// Army places one unit of the model takes: its `size` in the unit table, 0 for a model the
// table does not list.
int PopulationCost(Model m);
// The sound of the model's shots: its `shot_sound` in the unit table; empty (silent) for one
// the table does not list.
const char* ShotSound(Model m);

// The Euler-angle test of the fire routine: squared length of the component-wise difference
// (degrees, each the shortest way round) below 200.
bool FireAngleOK(engine::Vector3 eulerToTarget, engine::Vector3 eulerTurret);

class UnitControler : public engine::ComponentOf<UnitControler>, public SharedUnit {
 public:
  using engine::Lifetime::IsDestroyed;  // the component's own flag (SharedUnit reads it too)

  UnitControler();
  UnitControler(const UnitControler& other);  // template values only
  ~UnitControler() override;

  // ---- Template values ----
  int team = 1;  // 1 = blue (the player's), 2 = red
  // `life` (hit points at creation), `fireDistance`, `canFireAir`, `canFireGround`,
  // `AirVehicle` and `mvt` are template values too, in SharedUnit.
  float maxLife = 50;    // life at creation (set from life in Awake)
  float heightLife = 6;  // life bar height above the unit, world units
  // Template name of the life bar (the interface template); a plain bar object when the
  // content library has no such template (headless runs) or the name is empty.
  std::string lifeBar = "lifeBar";
  int maxSpeed = 5;              // cruising speed, world units per second
  float rotateSpeed = 0.5f;      // hull turn factor; maxSpeed * 0.25 from the first frame
  int damage = 1;                // life taken by each projectile fired
  float turretSpeed = 1;         // turret turn factor
  float waitBeforeFire = 0.05f;  // seconds between two cycles of the fire routine
  Model model = Model::robot1;
  int32_t layerObstacle = engine::kDefaultRaycastLayers;  // what the obstacle ray sees
  int32_t layerFire = engine::kDefaultRaycastLayers;      // what the line-of-fire ray sees
  std::string headPath = "head";          // child path of the turret ("head" in content)
  std::vector<std::string> firePosPaths;  // child paths of the fire points ("firePos")
  std::string selectedPath;               // child path of the selection marker ("selected")
  engine::Vector3 targetPos;              // where the unit is sent; zero: none given

  // ---- Resolved at creation ----
  engine::Transform* head = nullptr;
  std::vector<engine::Transform*> firePos;
  engine::GameObject* selected = nullptr;

  // ---- State ----
  bool unitVisible = false;
  bool lifeVisible = false;
  engine::Transform* imgLife = nullptr;  // the bar's fill
  engine::Ref<engine::GameObject> myImgLife;
  int oldLife = 0;
  float limitSpeed = 0;
  engine::Ref<engine::Rigidbody> rb;
  engine::Ref<engine::BoxCollider> collider;
  float maxRay = 5;
  float rayon = 0;
  bool canFire = false;
  engine::Ref<engine::GameObject> target;  // the object the unit heads for (terrain at first)
  engine::Ref<engine::GameObject> minimapUnit;
  bool isSelected = false;
  engine::Vector3 oldPos;
  std::shared_ptr<AllObjects> _myobj;
  int myId = -1;
  SoundCues* sound = nullptr;

  bool isSearchingPath = true;
  std::optional<Path> pathAI;
  bool pathPartial = false;  // pathAI ends short of the goal: at its end the unit asks again
  int pathIndex = 0;
  bool followingPath = false;
  bool followingPathAI = false;
  engine::Vector3 nextPathPos;
  engine::Quaternion targetRotation;
  engine::Vector3 targetAngle;
  engine::Vector3 steerPoint;  // what the hull turns toward, set once a frame
  float steerRate = 0;         // its turn factor
  float steerStepTime = 0;     // seconds turned in physics steps since the frame's turn
  int stepsSinceSteer = 0;
  float turnDstAI = 50;
  float stoppingDstAI = 10;
  float rightOffset = 0;
  int nbRayOK = 0;
  engine::RaycastHit hit;
  int waitForUpdate = 0;
  float waitBeforeTarget = 0;
  Mvt lastmvt = Mvt::attacking;

  engine::Quaternion rotationToTarget;
  int buildingBetween = -1;
  bool angleOK = false;
  bool routineFireEnabled = false;

  // Class-wide: the next unit id (reset to 0 at battle-scene creation), and the scene roots
  // the life bars and minimap icons go under (found by the scene controller; may be none).
  static int objid;
  static engine::Ref<engine::GameObject> Canvas3D;
  static engine::Ref<engine::GameObject> minimap;

  // ---- Engine calls ----
  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override { Move(); }
  void OnDestroy() override;

  // ---- Operations ----
  void CreateUnit();
  void ShowUnit(bool value);
  void SelectThisUnit(bool value);
  void MoveTo(engine::Vector3 pos);
  void StopAgent();
  void OnPathFound(const PathPoints& waypoints, bool pathSuccessful);
  void NewMvt();
  void AimAt(engine::Vector3 point);
  void SteerFrame(engine::Vector3 point, float rate);
  void Move();
  void LimitCollision();
  void StopRoutineFire();
  engine::Vector3 position() const;

  // ---- Routines (public for tests) ----
  engine::Routine RoutinePathRequest();
  engine::Routine RoutineFollowPath();
  engine::Routine RoutineDroneFlight();
  engine::Routine RoutineElevation();
  engine::Routine RoutineFire();
  engine::Routine RoutineResetTurret();
  engine::Routine RoutineOneSecond();
  engine::Routine RoutineFog();

 private:
  engine::PhysicsWorld* World();
  void ResolveChildren();
  void PlaceHud();
  // The once-per-second fog check of a red unit; false ends the routine (cell off the grid).
  bool FogCheck();
  // A red unit's fallback pick: the blue unit nearest it on the plane that it may fire at
  // (first in the list on ties); none when there is no such unit.
  engine::Ref<UnitControler> NearestBlueItMayFireAt() const;
  bool fogCheckBroken_ = false;
  // Headway of a unit on its way (checked once a second): where it last made some, and the
  // seconds since. keepToPath_ holds it to its path's points after a stall.
  engine::Vector3 headwayPos_;
  int secondsWithoutHeadway_ = 0;
  bool keepToPath_ = false;
  void CheckHeadway(engine::Vector3 p);
};

// Makes the scene-wide defaults the scene controller resets at battle-scene creation.
void ResetUnitCounters();

}  // namespace vorkan
