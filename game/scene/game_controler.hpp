#pragma once
// GameControler, the battle scene controller: its battle side. At creation it resets the
// scene-wide counters and empties the registry; at its first frame it sets the scene's
// physics and starts the worker watchdog; every frame it advances the service clock, writes
// the workers' heartbeat and runs the unit and projectile pass: projectiles fly and spent ones
// go, dead units explode and go, positions are published, due shots become projectiles.
// It also creates the units of both teams (CreateUnit, CreateUnitRed). Selection, orders,
// panels, the attack mode's enemy base and the army upload join it with the scene work.
//
// The registry lists and worker control are the class-wide members of GameControlerRegistry
// (game/battle), reachable here as GameControler::listTeam1 and so on.
//
// Main thread only; the workers read the registry as GameControlerRegistry documents.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/core/object_template.hpp"
#include "game/battle/game_controler_registry.hpp"

namespace vorkan {

class SoundCues;
class Grid;
class UnitControler;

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
  // Rewrites the army record of the player (isMe) or of the enemy from the battlefield.
  void SaveUnits(bool isMe);

 private:
  void ProjectilePass(RecordList<Projectile>& list, float dt);
  void UnitPass(RecordList<Unit>& list, int team);
  void Fire(UnitControler& u, int team);
};

}  // namespace vorkan
