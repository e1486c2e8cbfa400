#pragma once
// GameControler, the battle scene controller: its battle side. At creation it resets the
// scene-wide counters and empties the registry; at its first frame it sets the scene's
// physics and starts the worker watchdog; every frame it advances the service clock, writes
// the workers' heartbeat and runs the unit and projectile pass: projectiles fly and spent ones
// go, dead units explode and go, positions are published, due shots become projectiles.
// It also creates the units of both teams (CreateUnit, CreateUnitRed).
//
// The scene side, one file per concern:
//  - game_controler_scene.cpp: the first frame's scene work (labels, buttons, the fade in, the
//    army loader) and the frame loop's one-second tick, resource labels, input dispatch,
//    leaving the scene (BtnScene, RoutineScene) and Escape's confirmed quit;
//  - army_record.cpp: the army record (SaveUnits, RoutineMyUnits, the tutorial army), the
//    capacity label and the gem purchases of energy and metal;
//  - game_controler_actions.cpp: the actions later work fills (selection and orders, building
//    placement and sync, the attack mode, the panels), each an empty documented hook today.
// Every scene object and service it uses may be missing (the simulator's battlefield has no
// labels, no service client and no input): what needs one is then skipped.
//
// The registry lists and worker control are the class-wide members of GameControlerRegistry
// (game/battle), reachable here as GameControler::listTeam1 and so on.
//
// Main thread only; the workers read the registry as GameControlerRegistry documents.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/core/object_template.hpp"
#include "engine/render/color.hpp"
#include "game/battle/game_controler_registry.hpp"

namespace vorkan::engine {
class Button;
class Text;
struct RaycastHit;
}  // namespace vorkan::engine

namespace vorkan {

class SoundCues;
class Grid;
class UnitControler;
class Internet;
class AdsControler;
class MouseMvt;
class ScreenFade;
class PanelControler;
class PanelEnd;
struct GemPrices;
class Orders;
class Placement;
struct BuildingTemplates;
struct BuildingTable;

// One death seen by the pass (the simulator's timeline).
struct UnitDeath {
  double time = 0;  // scaled seconds since the scene started
  int team = 1;
  int model = 0;
  std::string name;
};

class GameControler : public engine::ComponentOf<GameControler>, public GameControlerRegistry {
 public:
  GameControler() = default;
  GameControler(const GameControler& other);  // scene-author values only
  ~GameControler() override;

  // ---- Scene-author values ----
  bool baseMode = true;
  // Unit templates of team 1 and team 2, indexed by model (0..10); projectile templates of
  // each team and the explosion effect. Set by the scene builder.
  std::vector<const engine::ObjectTemplate*> unitTemplatesBlue;
  std::vector<const engine::ObjectTemplate*> unitTemplatesRed;
  const engine::ObjectTemplate* projectileBlue = nullptr;
  const engine::ObjectTemplate* projectileRed = nullptr;
  const engine::ObjectTemplate* explosion = nullptr;
  // Units of a team turn due shots into projectiles only while its flag is set.
  bool blueAttack = true;
  bool redAttack = true;
  // True in the live game: the watchdog starts the worker threads. False when the owner runs
  // the worker passes itself, inline and in a fixed order (simulator, tests).
  bool useWorkerThreads = true;

  // ---- State ----
  SoundCues* sound = nullptr;
  engine::Ref<Grid> grid;
  bool attackStarted = false;
  bool attackEnded = false;
  double sceneTime = 0;                           // scaled seconds of this scene's frames
  int64_t shotsFired = 0;                         // due shots turned into projectiles
  int64_t projectilesFired = 0;                   // one per fire point of each shot
  std::function<void(const UnitDeath&)> onDeath;  // called for every death, if set

  static inline float waitTimeBeforeAutoPath = 0.1f;  // seconds, read by the units

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnApplicationQuit() override;

  // A team-1 unit of model `type` at `pos` (a free place when pos is zero), turned 180 degrees.
  // Returns the new object, or none for a model without a template.
  engine::Ref<engine::GameObject> CreateUnit(int type, engine::Vector3 pos);
  // A team-2 unit at (x, 10, z), or (x, 20, z) for air models (8 and up), unrotated.
  engine::Ref<engine::GameObject> CreateUnitRed(int type, int x, int z);
  // The unit and projectile pass of one frame of `dt` scaled seconds.
  void UnitAndProjectilePass(float dt);
  // Rewrites the army record of the player (isMe) or of the enemy from the battlefield and
  // uploads it through the service client (whose one-second gate sends a dropped upload later).
  void SaveUnits(bool isMe);

  // ---- Scene side: objects found by name at the first frame (none when missing) ----
  engine::Ref<engine::GameObject> btnAttack;       // base mode: enters the attack scene
  engine::Ref<engine::GameObject> btnCancel;       // attack mode: back to the own base
  engine::Ref<engine::GameObject> positionCircle;  // the order marker
  engine::Ref<engine::GameObject> panelQuit;       // Escape's "quit the game?" box
  engine::Ref<engine::Text> txtMyName, txtGem, txtPower, txtMetal, txtMaxUnit;
  // The "+" (resources) and the name (the name form): their panels stay locked until the
  // tutorial's last steps, and the buttons grey out meanwhile instead of doing nothing.
  engine::Ref<engine::Button> btnBuyPower, btnName;
  engine::Ref<ScreenFade> fade;  // the full-screen fade ("imgFade") of a scene without panels
  // The panel manager on this object (or the scene's "PanelControler"): when present it owns
  // the fade, the quit question and the panels; without it the scene's own imgFade and
  // panelQuit stand in.
  engine::Ref<PanelControler> panelControler;
  engine::Ref<Internet> internet;
  engine::Ref<AdsControler> ads;  // the long-lived ads component, taken at the first frame
  engine::Ref<MouseMvt> _mouse;
  const GemPrices* gemPrices = nullptr;  // the engine's price table service

  // ---- Scene side: run-time state ----
  float dt = 99;  // seconds towards the next one-second tick; 99 makes the first frame tick
  int oldGem = 0;
  float oldPower = 0, oldMetal = 0;
  int oldNbUnit = 0;
  bool initEnemy = false;
  float enemyPower = 0, enemyMetal = 0;
  engine::Vector3 positionSize{8, 8, 8};
  engine::Vector3 nextPositionSize{0.2f, 0.2f, 0.2f};
  // Capacity label colours: below capacity, and full.
  engine::Color blue{131.0f / 255, 252.0f / 255, 1, 1};
  static constexpr engine::Color kCapacityFull{1, 235.0f / 255, 4.0f / 255, 1};
  bool leaving = false;  // RoutineScene runs: further leave requests are ignored
  // The army loader has placed the army and its units have joined the registry. Until then
  // (with a service client) the player's record is not rewritten from the battlefield.
  bool armyPlaced = false;
  bool MaySaveOwnArmy() const;
  // In an attack: where each unit of the player's army stood at home, by its scene object.
  // The attack happens on the same battlefield, at a corner; the survivors come home to their
  // places, not to where the fight left them.
  std::unordered_map<const engine::GameObject*, std::pair<int64_t, int64_t>> homePlaces;
  // Seconds played since the last video ad; survives scene changes.
  static inline float playedTimeAds = 0;
  // Build index of the own-base scene and the attack scene.
  static constexpr int kOwnBaseScene = 2;
  static constexpr int kAttackScene = 3;

  // Leaves for the scene with build index `id`: saves the army, fades to black, loads it.
  void BtnScene(int id);
  engine::Routine RoutineScene(int id);
  // Waits for the army record, then creates the player's army from it (or the tutorial army).
  engine::Routine RoutineMyUnits();
  // The tutorial's starting army of 36 units (only while Z.tutorial < 2 and the record is in).
  void InitTutorialArmy(bool test);
  // After a skipped tutorial: the starting army needs more places than the bare base holds,
  // and the tutorial's fight that would have thinned it never happened. Once the building
  // list is in, parkings are placed (paid in metal like any other) until one place is free.
  engine::Routine RoutineStarterParkings();
  // Up to `count` parking spots on the base's grid, clear of the starting army's ground and of
  // the buildings standing at `taken` (closer than `clear` on both axes), in a fixed order of
  // preference.
  static std::vector<engine::Vector3> StarterParkingSpots(int count,
                                                          const std::vector<engine::Vector3>& taken,
                                                          float clear);
  // The capacity label "capacity : n / max"; `refresh` forces a rewrite.
  void RefreshTextUnit(bool refresh);
  // Buy a pack with gems; an amount outside the price table can never be afforded.
  void BtnBuyEnergy(int energy);
  void BtnBuyMetal(int metal);
  // Escape in base mode: opens the quit box (or quits when the scene has none); BtnQuit
  // confirms, BtnStay closes it.
  void AskQuit();
  void BtnQuit();
  void BtnStay();
  // The quit path's part of the scene: the army record is rewritten and handed to the service
  // client, which sends it before the process ends.
  void PrepareQuit();
  // The watchdog: the attack report check (base mode) before the worker check, every second.
  engine::Routine RoutineCheckThread();
  // The base-mode branch of the watchdog: shows the attack report once it says so.
  void CheckBaseAttacked();

  // ---- Hooks of the frame loop that later work fills (game_controler_actions.cpp) ----
  void SimpleClickAction();  // a tap on the battlefield (selection)
  void DoubleClickAction();  // a double tap (orders, placing a building)
  void SelectTroup();        // the long press's selection rectangle
  void MoveBuilding();       // the ghost of the building being placed follows the pointer
  void ManageMyBuilding();   // applies a newly arrived building list
  void Attack();             // the tutorial's enemy wave
  void AttackModeStep();     // attack mode: the enemy base once it arrives, the battle's end
  void BtnPanel(int id);     // opens panel `id` (-1 closes the open one)

  // ---- Selection, orders and placement (game_controler_command.cpp) ----
  std::shared_ptr<Orders> orders;        // taps, the rectangle, orders, groups
  std::shared_ptr<Placement> placement;  // the ghost, the building requests, the sync
  // The building model being placed, -1 when none: the placement's own state, read there.
  int placeBuilding() const;
  const BuildingTemplates* buildingTemplates = nullptr;  // the engine's building templates
  // Opens a building's panel: ends a placement, plays "clic", then BtnPanel.
  void OpenPanel(int type);
  void BtnCreateUnit(int type);
  void BtnCreateBuilding(int type);
  void BtnBuildConfirm();
  void BtnBuildCancel();
  void HideBuildingPanel();
  void BtnBuyTimeForBuilding();
  void BtnCloseBuilding();
  // The desktop's extra input of a frame: right click, groups, Escape (cancel a placement,
  // else close the open panel, else ask to quit).
  void DesktopInput();
  // The pointer ray from the main camera through a pixel (every ray-cast layer).
  bool PointerRay(engine::Vector3 pixel, engine::RaycastHit& hit);

  // ---- Attack mode (attack_mode.cpp) ----
  // The enemy's buildings come from buildingTemplates (the engine's service when unset).
  engine::Ref<PanelEnd> panelEnd;               // "panelEnd", opened when the battle ends
  engine::Ref<engine::GameObject> minimapRoot;  // "minimap": the enemy base's marker goes there
  int enemyCorner = -1;                         // 0..3 forces the base's corner (tests); -1 draws
  engine::Vector3 enemyOrigin{};                // the enemy base's corner once built
  int battleReports = 0;                        // results sent to the service in this scene
  // The corner (x, z) of index 0..3: (-700, 700), (-700, -700), (700, 700), (700, -700).
  static engine::Vector3 EnemyCorner(int index);
  // Builds the enemy base, its army and the prize from Internet::baseEnemy.
  void CreateEnemyBase();
  // The battle's end: reports it (a loss as -1, -1), plays the cue and opens the end panel.
  void EndBattle(bool win);
  // Leaving an attack that has not ended is a loss: the service frees the defender at once.
  void ReportLeaving();

 private:
  void StartScene();    // the first frame's scene work
  void SetUpCommand();  // makes `orders` and `placement` with the scene's collaborators
  void RegisterCommandButtons();
  void SceneFrame(float scaled_dt, float unscaled_dt);
  void OneSecondTick();
  void RefreshResourceLabels();
  void DispatchInput();
  void RegisterButtons();
  void CreateArmy(const std::string& record);

  void ProjectilePass(RecordList<Projectile>& list, float dt);
  void UnitPass(RecordList<Unit>& list, int team);
  void Fire(UnitControler& u, int team);
};

}  // namespace vorkan
