#pragma once
// GameControler, battle side: the class-wide registry lists and the worker control of the
// battle scene controller. The scene controller component (game/scene) grows around these
// members later; until then this class is the one place the live game reaches them.
//
//   GameControler::listTeam1.Add(record);     // main thread
//   GameControler::timeThread = now_ticks;    // main thread, every frame
//   GameControler::CheckThreads();            // the watchdog routine, every second
//
// The lists outlive scenes (emptied by ClearRegistry at battle-scene creation); the workers
// run until StopThreads (scene destroyed, application quit) or the heartbeat goes silent.
// The worker bodies are BattleWorkers::ThreadDistanceBetweenUnits and ThreadProjectile; their
// passes (TargetSearchPass, ProjectilePass) are plain functions the simulator calls inline.
// Set the device's processor count before the first start: Workers().SetProcessorCount(n).
#include "engine/core/routine.hpp"
#include "game/battle/battle_workers.hpp"
#include "game/battle/check_thread_routine.hpp"
#include "game/battle/records.hpp"

namespace vorkan {

class GameControlerRegistry {
 public:
  // The process-wide registry and workers (made on first use; workers stop and join at exit
  // before the registry goes).
  static BattleRegistry& Registry();
  static BattleWorkers& Workers();

  static inline RecordList<Unit>& listTeam1 = Registry().listTeam1;
  static inline RecordList<Unit>& listTeam2 = Registry().listTeam2;
  static inline RecordList<Building1>& listTowerTeam1 = Registry().listTowerTeam1;
  static inline RecordList<Building1>& listTowerTeam2 = Registry().listTowerTeam2;
  static inline RecordList<Projectile>& listProjectileTeam1 = Registry().listProjectileTeam1;
  static inline RecordList<Projectile>& listProjectileTeam2 = Registry().listProjectileTeam2;

  static inline std::atomic<bool>& threadEnabled = Workers().threadEnabled;
  static inline std::atomic<int64_t>& timeThread = Workers().timeThread;
  static inline std::atomic<int>& nbThread = Workers().nbThread;

  // Battle-scene creation: empties the six lists.
  static void ClearRegistry() { Registry().Clear(); }
  static void StartThread() { Workers().StartThread(); }
  // The body of the watchdog routine RoutineCheckThread (once at once, then every second).
  static void CheckThreads() { Workers().CheckThreads(); }
  static void StopThreads() { Workers().StopThreads(); }
  // The worker bodies (StartThread runs them on their own threads; `generation` names the set).
  static void ThreadDistanceBetweenUnits(std::stop_token stop, int k, uint64_t generation) {
    Workers().ThreadDistanceBetweenUnits(stop, k, generation);
  }
  static void ThreadProjectile(std::stop_token stop, uint64_t generation) {
    Workers().ThreadProjectile(stop, generation);
  }
  // The watchdog routine, started by the scene controller at its first frame:
  //   StartRoutine("RoutineCheckThread", GameControler::RoutineCheckThread());
  static engine::Routine RoutineCheckThread() { return CheckThreadRoutine(Workers()); }
};

}  // namespace vorkan
