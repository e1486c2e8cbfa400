/*
 * Runs the battle's life cycle and its per-frame simulation. Awake clears the shared counters and
 * the registry, Start sets up time, physics and the workers, and Update then moves projectiles
 * before it handles units. Units and projectiles are records in per-team lists that point at scene
 * objects; each pass walks a snapshot, drops records whose object is gone, and removes the dead.
 * UnitPass turns an engaged unit that is ready into new projectile records through Fire, and saves
 * the team's army after each death.
 */
#include "game/scene/game_controler.hpp"

#include <cmath>
#include <memory>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/time.hpp"
#include "engine/physics/physics_world.hpp"
#include "game/navigation/grid.hpp"
#include "game/state/z.hpp"
#include "game/ui/sound_cues.hpp"
#include "game/units/unit_controler.hpp"

namespace vorkan {

using engine::Quaternion;
using engine::Vector3;

namespace {
constexpr int kFirstAirModel = 8;  // drone, airplane and the second aircraft fly at 20
constexpr Vector3 kGravity{0, -30, 0};
}  // namespace

// Copies only the setup: mode, templates, attack switches and the worker choice. The registry base
// is built afresh, so a copy never shares or inherits the units and projectiles of a running
// battle.
GameControler::GameControler(const GameControler& o)
    : engine::ComponentOf<GameControler>(o),
      GameControlerRegistry(),
      baseMode(o.baseMode),
      unitTemplatesBlue(o.unitTemplatesBlue),
      unitTemplatesRed(o.unitTemplatesRed),
      projectileBlue(o.projectileBlue),
      projectileRed(o.projectileRed),
      explosion(o.explosion),
      blueAttack(o.blueAttack),
      redAttack(o.redAttack),
      useWorkerThreads(o.useWorkerThreads) {}

GameControler::~GameControler() = default;

void GameControler::Awake() {
  Z::baseMode = baseMode;
  ResetUnitCounters();
  // Without the interface roots these lookups yield nothing, and the static references of an
  // earlier scene are overwritten all the same.
  UnitControler::Canvas3D = scene().Find("Canvas3D");
  UnitControler::minimap = scene().Find("minimap");
  ClearRegistry();
  attackStarted = false;
  Z::isPlacingBuilding = false;
  attackEnded = false;
  Z::nbTeam1 = 0;
  Z::idBlue = 0;
  Z::idRed = 0;
}

void GameControler::Start() {
  // Attack may have left the time scale at 2, so a new scene has to put it back.
  engine().time().timeScale = 1;
  scene().System<engine::PhysicsWorld>().SetGravity(kGravity);
  engine().time().targetFrameRate = 60;
  sound = engine().Service<SoundCues>();
  if (auto pf = scene().Find("PathFinding")) grid = pf->GetComponent<Grid>();
  if (useWorkerThreads) {
    Workers().SetGameSpeed(time().speed);  // before the watchdog starts them
    StartRoutine("RoutineCheckThread", RoutineCheckThread());
  }
  StartScene();
}

void GameControler::OnDestroy() {
  if (useWorkerThreads) StopThreads();
}

void GameControler::OnApplicationQuit() {
  if (useWorkerThreads) StopThreads();
  engine::log::Info("GameControler: application quit, battle workers stopped");
}

void GameControler::Update() {
  const float step = time().deltaTime;
  // Adds scaled time, so the stamp in UnitDeath follows game speed: at a time scale of 2 it gains
  // two seconds per real second.
  sceneTime += step;
  SceneFrame(step, time().unscaledDeltaTime);
  if (useWorkerThreads) Workers().Heartbeat();
  UnitAndProjectilePass(step);
}

engine::Ref<engine::GameObject> GameControler::CreateUnit(int type, Vector3 pos) {
  if (type < 0 || type >= static_cast<int>(unitTemplatesBlue.size()) ||
      !unitTemplatesBlue[static_cast<size_t>(type)]) {
    return {};
  }
  // Exactly (0, 0, 0) means "no place chosen" and is replaced by a free spot. An aircraft at (0,
  // 20, 0) is not affected, but a ground unit recorded at the origin is.
  if (pos == Vector3::zero()) pos = Z::GetFreePlace(scene().System<engine::PhysicsWorld>());
  return scene().Instantiate(*unitTemplatesBlue[static_cast<size_t>(type)], pos,
                             Quaternion::Euler(0, 180, 0));
}

engine::Ref<engine::GameObject> GameControler::CreateUnitRed(int type, int x, int z) {
  if (type < 0 || type >= static_cast<int>(unitTemplatesRed.size()) ||
      !unitTemplatesRed[static_cast<size_t>(type)]) {
    return {};
  }
  const float height = type < kFirstAirModel ? 10.0f : 20.0f;
  auto made = scene().Instantiate(*unitTemplatesRed[static_cast<size_t>(type)],
                                  Vector3{static_cast<float>(x), height, static_cast<float>(z)},
                                  Quaternion::identity());
  // Set only once a unit really exists: CreateEnemyBase reads it to tell an enemy without an army,
  // and AttackModeStep judges no battle before it.
  attackStarted = true;
  return made;
}

void GameControler::UnitAndProjectilePass(float dt) {
  // Projectiles go first, so a shot fired by UnitPass stays at its muzzle until the next frame's
  // pass.
  ProjectilePass(listProjectileTeam1, dt);
  ProjectilePass(listProjectileTeam2, dt);
  UnitPass(listTeam1, 1);
  UnitPass(listTeam2, 2);
}

void GameControler::ProjectilePass(RecordList<Projectile>& list, float dt) {
  // From the last record to the first, over one snapshot (one lock, not one per record);
  // records are removed by identity, so the list and the snapshot never need to agree.
  const auto items = list.Take();
  for (size_t i = items->size(); i-- > 0;) {
    const auto& p = (*items)[i];
    auto go = p->tr.lock();
    if (!go || go->IsDestroyed()) {  // its object went some other way: drop the record
      list.Remove(p.get());
      continue;
    }
    engine::Transform& t = go->transform();
    const Vector3 next = t.position() + t.forward() * (static_cast<float>(p->speed.load()) * dt);
    t.SetPosition(next);
    p->firePos = next;
    // Tested after the move, so a flagged projectile takes one last step before its object and
    // record go.
    if (p->toDelete) {
      scene().Destroy(*go);
      list.Remove(p.get());
    }
  }
}

void GameControler::UnitPass(RecordList<Unit>& list, int team) {
  const auto items = list.Take();  // as in ProjectilePass
  for (size_t i = items->size(); i-- > 0;) {
    const auto& rec = (*items)[i];
    auto go = rec->tr.lock();
    UnitControler* u = rec->_controlUnit.get();
    // Team-1 records whose object is gone are dropped. Team-2 units are destroyed only here,
    // but a record without its object is dropped too rather than read.
    if (!go || go->IsDestroyed() || !u) {
      list.Remove(rec.get());
      continue;
    }
    const Vector3 p = go->transform().position();
    if (u->life < 1) {
      if (explosion) {
        scene().Instantiate(
            *explosion, p + Vector3{0, 2, 0},
            Quaternion::Euler(0, static_cast<float>(engine::Random::Range(-180, 180)), 0));
      }
      if (sound) sound->PlaySound("explosion");
      // Filled before the unit is destroyed, because the callback below runs when the object is
      // already on its way out.
      UnitDeath death{sceneTime, team, static_cast<int>(u->model), go->name};
      scene().Destroy(*go);
      // The record must leave the list before SaveUnits, which takes a fresh snapshot; otherwise
      // the dead unit could be written into the army record.
      list.Remove(rec.get());
      SaveUnits(team == 1);
      if (onDeath) onDeath(death);
      continue;
    }
    rec->pos = p;
    const Mvt m = u->mvt;
    // Blue units have two firing states, red units one; a unit in another state is done for this
    // frame.
    const bool engaged =
        team == 1 ? (m == Mvt::attacking || m == Mvt::attackingtarget) : m == Mvt::attacking;
    if (!engaged) continue;
    // Both targets must be gone before the unit falls back to defending, and it does not fire in
    // that frame. While its team's attack switch is off, it stays engaged and keeps its readiness.
    if (!u->targetUnit.alive() && !u->targetBuilding.alive()) {
      u->mvt = Mvt::defending;
    } else if (u->canFire && (team == 1 ? blueAttack : redAttack)) {
      Fire(*u, team);
    }
  }
}

// Makes one projectile for each muzzle, each with the unit's full damage: a unit with two muzzles
// adds 2 to projectilesFired but 1 to shotsFired. Clearing canFire keeps the unit from firing
// again until it is set anew.
void GameControler::Fire(UnitControler& u, int team) {
  u.canFire = false;
  const engine::ObjectTemplate* tpl = team == 1 ? projectileBlue : projectileRed;
  auto& out = team == 1 ? listProjectileTeam1 : listProjectileTeam2;
  for (engine::Transform* fp : u.firePos) {
    const Vector3 at = fp->position();
    const Quaternion rot = fp->rotation();
    auto record = std::make_shared<Projectile>();
    if (tpl) {
      auto go = scene().Instantiate(*tpl, at, rot);
      record->tr = go.shared();
    } else {
      // Without a template a bare object still carries the shot, since ProjectilePass drops a
      // record that has no object.
      auto go = scene().CreateGameObject("Projectile");
      go->transform().SetPositionAndRotation(at, rot);
      record->tr = go.shared();
    }
    // Stays at the muzzle while ProjectilePass advances firePos, so the two together give the
    // distance flown.
    record->fireInitPos = at;
    record->firePos = at;
    record->fireDistance = u.fireDistance.load();
    record->damage = u.damage;
    out.Add(std::move(record));
    ++projectilesFired;
  }
  ++shotsFired;
  u.StopAgent();
}

}  // namespace vorkan
