#include "game/units/unit_controler.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/time.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "game/battle/fog_map.hpp"
#include "game/battle/game_controler_registry.hpp"
#include "game/navigation/grid.hpp"
#include "game/navigation/pathfinding.hpp"
#include "game/state/z.hpp"
#include "game/ui/sound_cues.hpp"

#ifndef VORKAN_CONTENT_DIR
#define VORKAN_CONTENT_DIR "content"
#endif

namespace vorkan {

using engine::Quaternion;
using engine::Vector3;

int UnitControler::objid = 0;
engine::Ref<engine::GameObject> UnitControler::Canvas3D;
engine::Ref<engine::GameObject> UnitControler::minimap;

namespace {
// Delay before a re-path once a unit engages (seconds; GameControler.waitTimeBeforeAutoPath).
constexpr float kWaitTimeBeforeAutoPath = 0.1f;

bool IsEngaged(Mvt m) {
  return m == Mvt::attacking || m == Mvt::attackingtarget;
}

// A minimap icon under `parent`: the interface template `name` ("minimapUnit" blue,
// "minimapUnit2" red) when the content library has it, else a plain object of that name (a
// headless run). Its local position is the anchored position; the battle view keeps the
// icon's rectangle on it.
engine::Ref<engine::GameObject> MakeMinimapIcon(engine::Scene& scene, const char* name,
                                                engine::Transform& parent) {
  if (auto* lib = scene.engine().Service<engine::ContentLibrary>()) {
    if (const auto* t = lib->FindTemplate(name)) {
      auto icon = scene.Instantiate(*t, &parent);
      icon->name = name;
      return icon;
    }
  }
  return scene.CreateGameObject(name, &parent);
}

Vector3 MinimapPosition(Vector3 p) {
  return {p.x / 12 + 83, p.z / 12 + 83, 0};
}

// Switches every mesh renderer of `t` and its children, except under `skip` (the life bar
// and markers are separate objects, never children, so all of a unit's meshes go).
void SetMeshes(engine::Transform& t, bool on) {
  for (const auto& r : t.gameObject().GetComponents<engine::MeshRenderer>()) r->enabled = on;
  for (engine::Transform* c : t.children()) SetMeshes(*c, on);
}
}  // namespace

namespace {
std::unique_ptr<UnitTable>& InstalledUnitTable() {
  static std::unique_ptr<UnitTable> table;
  return table;
}
}  // namespace

const UnitTable& CurrentUnitTable() {
  auto& t = InstalledUnitTable();
  if (!t) {
    t = std::make_unique<UnitTable>();
    try {
      *t = LoadUnitTable(std::filesystem::path(VORKAN_CONTENT_DIR) / "tables" / "units.json");
    } catch (const std::exception& e) {
      engine::log::Error("unit table unreadable, every model costs nothing and is silent: {}",
                         e.what());
    }
  }
  return *t;
}

void UseUnitTable(const UnitTable& table) {
  InstalledUnitTable() = std::make_unique<UnitTable>(table);
}

int PopulationCost(Model m) {
  const UnitDef* u = CurrentUnitTable().Find(static_cast<int>(m));
  return u ? u->size : 0;
}

const char* ShotSound(Model m) {
  const UnitDef* u = CurrentUnitTable().Find(static_cast<int>(m));
  return u ? u->shot_sound.c_str() : "";
}

bool FireAngleOK(Vector3 a, Vector3 b) {
  // Each angle's shortest difference: read back in [0, 360), a turret a hair past north
  // (359.9) and a target a hair before it (0.1) are aligned, not 359.8 apart.
  const Vector3 d{engine::mathf::DeltaAngle(a.x, b.x), engine::mathf::DeltaAngle(a.y, b.y),
                  engine::mathf::DeltaAngle(a.z, b.z)};
  return d.sqrMagnitude() < 200.0f;
}

void ResetUnitCounters() {
  UnitControler::objid = 0;
}

UnitControler::UnitControler()
    : SharedUnit(static_cast<const engine::Lifetime&>(*this)),
      _myobj(std::make_shared<AllObjects>()) {}

UnitControler::UnitControler(const UnitControler& o)
    : engine::ComponentOf<UnitControler>(o),
      SharedUnit(static_cast<const engine::Lifetime&>(*this), o),
      team(o.team),
      maxLife(o.maxLife),
      heightLife(o.heightLife),
      lifeBar(o.lifeBar),
      maxSpeed(o.maxSpeed),
      rotateSpeed(o.rotateSpeed),
      damage(o.damage),
      turretSpeed(o.turretSpeed),
      waitBeforeFire(o.waitBeforeFire),
      model(o.model),
      layerObstacle(o.layerObstacle),
      layerFire(o.layerFire),
      headPath(o.headPath),
      firePosPaths(o.firePosPaths),
      selectedPath(o.selectedPath),
      targetPos(o.targetPos),
      _myobj(std::make_shared<AllObjects>()) {}

UnitControler::~UnitControler() = default;

Vector3 UnitControler::position() const {
  return transform().position();
}

engine::PhysicsWorld* UnitControler::World() {
  return hasOwner() ? &scene().System<engine::PhysicsWorld>() : nullptr;
}

void UnitControler::ResolveChildren() {
  head = headPath.empty() ? nullptr : transform().Find(headPath);
  firePos.clear();
  for (const auto& p : firePosPaths) {
    if (engine::Transform* t = transform().Find(p)) firePos.push_back(t);
  }
  engine::Transform* s = selectedPath.empty() ? nullptr : transform().Find(selectedPath);
  selected = s ? &s->gameObject() : nullptr;
}

void UnitControler::Awake() {
  mvt = Mvt::defending;
  maxLife = static_cast<float>(life.load());
  ResolveChildren();
  if (selected) selected->SetActive(false);
}

void UnitControler::Start() {
  // 1. Body and collider.
  rb = gameObject().GetComponent<engine::Rigidbody>();
  collider = gameObject().GetComponent<engine::BoxCollider>();
  const Vector3 size = collider ? collider->size.get() : Vector3::one();
  rayon = size.x / 3;
  // 2-3.
  target = scene().FindWithTag("Terrain");
  CreateUnit();
  // 4.
  if (rb) {
    rb->SetVelocity({});
    rb->SetAngularVelocity({});
  }
  // 5. Pull units in from the map's edge.
  Vector3 p = position();
  if (p.x > 990) {
    p = {static_cast<float>(engine::Random::Range(900, 980)), 10, p.z};
  } else if (p.x < -990) {
    p = {static_cast<float>(engine::Random::Range(-979, -899)), 10, p.z};
  }
  if (p.z > 990) {
    p = {p.x, 10, static_cast<float>(engine::Random::Range(900, 980))};
  } else if (p.z < -990) {
    p = {p.x, p.y, static_cast<float>(engine::Random::Range(-979, -899))};
  }
  if (!(p == position())) transform().SetPosition(p);
  // 6.
  myPos = p;
  oldPos = p;
  oldLife = life;
  // 7-8. Life bar and (blue) minimap icon: plain scene objects, so a headless run carries them
  // without any interface loaded; a scene without the interface roots gets neither.
  if (Canvas3D) {
    const engine::ObjectTemplate* bar = nullptr;
    if (!lifeBar.empty()) {
      if (auto* lib = engine().Service<engine::ContentLibrary>()) bar = lib->FindTemplate(lifeBar);
    }
    engine::Transform* parent = &Canvas3D->transform();
    const Vector3 at = p + Vector3{0, heightLife, 0};
    const Quaternion tilt = Quaternion::Euler(45, 0, 0);
    if (bar) {
      myImgLife = scene().Instantiate(*bar, at, tilt, parent);
    } else {
      myImgLife = scene().CreateGameObject("LifeBar", parent);
      myImgLife->transform().SetPositionAndRotation(at, tilt);
      scene().CreateGameObject("imgLife", &myImgLife->transform());
    }
    imgLife = myImgLife->transform().Find("imgLife");
    if (imgLife) imgLife->SetLocalScale(Vector3::one());
    myImgLife->SetActive(false);  // shown at the first change of life
  }
  if (team == 1 && minimap) {
    minimapUnit = MakeMinimapIcon(scene(), "minimapUnit", minimap->transform());
    minimapUnit->transform().SetLocalPosition(MinimapPosition(p));
  }
  // 9-10.
  sound = engine().Service<SoundCues>();
  myId = objid++;
  // 11.
  if (!AirVehicle) {
    _myobj->diameter = 1;
    _myobj->pos = p;
    Grid::listOjects.Add(_myobj);
  }
  // 12-14.
  limitSpeed = static_cast<float>(maxSpeed);
  rotateSpeed = static_cast<float>(maxSpeed) * 0.25f;
  maxRay = 2 * size.z;
  // 15.
  Pathfinding::listAI.Add(myId);
  // 16.
  if (model == Model::drone) StartRoutine("RoutineElevation", RoutineElevation());
  // 17.
  if (team > 1) {
    waitForUpdate = engine::Random::Range(-300, -200);
    if (!head) {
      // Templates are checked at load; a unit built in code without a head stops here, as its
      // set-up cannot go on (steps 18 to 20 never run).
      engine::log::Error("{}: red unit without a head", gameObject().name);
      return;
    }
    ShowUnit(false);
  } else {
    unitVisible = true;
    Z::unitToSave = true;
    waitForUpdate = 100;
    Z::nbTeam1 += PopulationCost(model);
    StartRoutine("RoutineFog", RoutineFog());
  }
  // 18-20.
  mvt = Mvt::defending;
  StartRoutine("RoutineOneSecond", RoutineOneSecond());
  if (targetPos == Vector3::zero()) {
    if (auto* world = World()) {
      targetPos = Z::GetFreePlace(*world);
    }
  }
}

void UnitControler::CreateUnit() {
  auto record = std::make_shared<Unit>();
  const auto self = std::static_pointer_cast<UnitControler>(shared_from_this());
  record->state = engine::Ref<SharedUnit>(self);
  record->_controlUnit = engine::Ref<UnitControler>(self);
  record->tr = gameObject().weak_from_this();
  if (team == 1) {
    ++Z::idBlue;
    gameObject().name = "Blue" + std::to_string(Z::idBlue);
    GameControlerRegistry::listTeam1.Add(std::move(record));
  } else {
    ++Z::idRed;
    gameObject().name = "Red" + std::to_string(Z::idRed);
    GameControlerRegistry::listTeam2.Add(std::move(record));
  }
}

void UnitControler::ShowUnit(bool value) {
  unitVisible = value;
  SetMeshes(transform(), value);
}

void UnitControler::SelectThisUnit(bool value) {
  isSelected = value;
  if (selected) selected->SetActive(value);
}

void UnitControler::OnDestroy() {
  if (team == 1 && started()) Z::nbTeam1 -= PopulationCost(model);
  if (myImgLife) scene().Destroy(*myImgLife);
  if (minimapUnit) scene().Destroy(*minimapUnit);
  if (!AirVehicle) Grid::listOjects.Remove(_myobj.get());
}

// ---------------------------------------------------------------------------------------
// Movement

void UnitControler::MoveTo(Vector3 pos) {
  targetPos = pos;
  keepToPath_ = false;
  if (model == Model::drone) {
    StopRoutine("RoutineDroneFlight");
    StartRoutine("RoutineDroneFlight", RoutineDroneFlight());
    return;
  }
  if (targetUnit.load().alive()) StopRoutine("RoutinePathRequest");
  StartRoutine("RoutinePathRequest", RoutinePathRequest());
}

void UnitControler::StopAgent() {
  followingPath = false;
  targetPos = position();
}

engine::Routine UnitControler::RoutinePathRequest() {
  co_await engine::EndOfFrame{};
  isSearchingPath = true;
  pathPartial = false;  // this request supersedes the path being followed
  MyPath* slot = Pathfinding::listAI.Get(myId);
  if (slot) slot->Clear();
  bool toldNoPath = false;
  for (int attempt = 1; attempt <= 10; ++attempt) {
    Pathfinding::FindPath2(myId, position(), targetPos);
    while (isSearchingPath) {
      co_await engine::Seconds(0.1);
      slot = Pathfinding::listAI.Get(myId);
      if (!slot) continue;
      auto answer = slot->Load();
      if (!answer) continue;
      if (!answer->points.empty()) {
        pathPartial = answer->outcome == PathOutcome::Partial;
        OnPathFound(answer->points, true);
        isSearchingPath = false;
        co_return;
      }
      // No way there (a found goal without points is the unit's own cell or the next one). It
      // keeps polling, as a later order replaces the request, and says so once.
      if (answer->outcome != PathOutcome::Found && !toldNoPath) {
        engine::log::Info("{}: no path to ({:.0f}, {:.0f})", gameObject().name, targetPos.x,
                          targetPos.z);
        toldNoPath = true;
      }
    }
  }
}

void UnitControler::OnPathFound(const PathPoints& waypoints, bool pathSuccessful) {
  if (!pathSuccessful) return;
  followingPath = false;
  pathAI.emplace(waypoints, position(), turnDstAI, stoppingDstAI);
  if (!waypoints.empty()) {
    StopRoutine("RoutineFollowPath");
    StartRoutine("RoutineFollowPath", RoutineFollowPath());
  }
}

engine::Routine UnitControler::RoutineFollowPath() {
  followingPathAI = true;
  nbRayOK = 0;
  followingPath = true;
  pathIndex = 0;
  while (true) {
    if (!followingPath) {
      if (mvt == Mvt::moving) mvt = Mvt::defending;
      co_return;
    }
    const Vector3 p = position();
    if (followingPathAI && pathAI && !pathAI->lookPoints.empty()) {
      while (Z::DistanceXZ(pathAI->lookPoints[static_cast<size_t>(pathIndex)], p) < 5) {
        if (pathIndex >= pathAI->finishLineIndex) {
          followingPathAI = false;
          if (pathPartial) {  // as near the goal as that search got: ask again from here
            pathPartial = false;
            StartRoutine("RoutinePathRequest", RoutinePathRequest());
          }
          break;
        }
        ++pathIndex;
      }
      nextPathPos = pathAI->lookPoints[static_cast<size_t>(pathIndex)];
    } else {
      nextPathPos = targetPos;
      if (Z::DistanceXZ(targetPos, p) < 5) followingPath = false;
    }
    SteerFrame(nextPathPos, pathIndex == 0 ? rotateSpeed * 2 : rotateSpeed);
    co_await engine::NextFrame{};
  }
}

engine::Routine UnitControler::RoutineDroneFlight() {
  followingPath = true;
  while (true) {
    if (!followingPath) {
      if (mvt == Mvt::moving) mvt = Mvt::defending;
      co_return;
    }
    const Vector3 p = position();
    SteerFrame(targetPos, rotateSpeed);
    if (Z::DistanceXZ(targetPos, p) < 5) followingPath = false;
    if (IsEngaged(mvt)) followingPath = false;
    co_await engine::NextFrame{};
  }
}

engine::Routine UnitControler::RoutineElevation() {
  while (position().y <= 20) {
    Vector3 p = position();
    p.y += 10 * time().deltaTime;
    transform().SetPosition(p);
    co_await engine::NextFrame{};
  }
  const int a = engine::Random::Range(-20, 20);
  const int b = engine::Random::Range(-20, 20);
  MoveTo(position() + Vector3{static_cast<float>(a), 20, static_cast<float>(b)});
}

// The heading toward `point` on the plane; kept as it was when the unit stands on the point.
void UnitControler::AimAt(Vector3 point) {
  targetAngle = point - position();
  targetAngle.y = 0;
  if (targetAngle.sqrMagnitude() > 0) targetRotation = Quaternion::LookRotation(targetAngle);
}

// The frame's share of the turn: what its physics steps have not already turned.
void UnitControler::SteerFrame(Vector3 point, float rate) {
  steerPoint = point;
  steerRate = rate;
  AimAt(point);
  const float t = std::max(0.0f, time().deltaTime - steerStepTime) * rate;
  steerStepTime = 0;
  stepsSinceSteer = 0;
  transform().SetRotation(Quaternion::Lerp(transform().rotation(), targetRotation, t));
}

void UnitControler::Move() {
  if (!followingPath) return;
  const float dt = time().deltaTime;  // the fixed step inside FixedUpdate
  // A frame with several physics steps (a slow machine, a fast game speed) turns toward the
  // point between them, so the unit follows the same curve as at one step a frame instead of
  // running straight on and overshooting. The first step of a frame moves on the frame's turn.
  if (stepsSinceSteer++ > 0) {
    AimAt(steerPoint);
    transform().SetRotation(
        Quaternion::Lerp(transform().rotation(), targetRotation, dt * steerRate));
    steerStepTime += dt;
  }
  LimitCollision();
  const Vector3 next = position() + transform().forward() * (dt * limitSpeed);
  if (rb) {
    rb->MovePosition(next);
  } else {
    transform().SetPosition(next);
  }
}

void UnitControler::LimitCollision() {
  engine::PhysicsWorld* world = World();
  if (!world) return;
  const Vector3 p = myPos.load();
  const Vector3 right = transform().right();
  engine::GameObject* self = &gameObject();
  auto isSelf = [&](const engine::RaycastHit& h) {
    return (h.rigidbody && rb && h.rigidbody.get() == rb.get()) ||
           (h.gameObject && h.gameObject.get() == self);
  };
  // 1. Line of sight to the goal: 11 clear steps in a row and the unit heads straight there.
  const Vector3 losOrigin = p + right * rightOffset + Vector3{0, 1, 0};
  const Vector3 losDir = (targetPos - p) + Vector3{0, 1, 0};
  const bool losHit =
      world->Raycast(losOrigin, losDir, engine::kMaxRayLength, engine::kDefaultRaycastLayers, hit);
  if (!losHit || isSelf(hit) ||
      (target && hit.gameObject && hit.gameObject.get() == target.get())) {
    if (++nbRayOK >= 11 && !keepToPath_) followingPathAI = false;
  } else {
    nbRayOK = 0;
  }
  // 2. Obstacle ray ahead: slow down near an obstacle, stop when it is very close.
  const Vector3 obsOrigin = p + right * rightOffset;
  if (world->Raycast(obsOrigin, transform().forward(), maxRay, layerObstacle, hit)) {
    if (!isSelf(hit)) {
      const float d = hit.distance;
      if (d > maxRay * 0.25f) {
        limitSpeed += (static_cast<float>(maxSpeed) / d - limitSpeed) * 0.1f;
      } else {
        limitSpeed = 0;
      }
    }
  } else {
    limitSpeed += (static_cast<float>(maxSpeed) - limitSpeed) * 0.1f;
  }
  // 3. Sweep centre, right, left over successive steps.
  rightOffset += rayon;
  if (rightOffset > rayon) rightOffset = -rayon;
}

void UnitControler::NewMvt() {
  // A decision every sixth 60 Hz frame of game time: a long frame counts for the 60 Hz frames
  // it spans, so slow machines decide as often per game second (and wait as long) as fast ones.
  const int ticks = std::max(1, static_cast<int>(std::lround(time().deltaTime * 60)));
  waitForUpdate += ticks;
  if (waitForUpdate < 6) return;
  // What is left over carries to the next frame; a "decide now" mark does not.
  waitForUpdate = std::min(waitForUpdate - 6, ticks - 1);
  // The waits below count one 60 Hz frame per decision; a long frame stands for several.
  const float dt =
      time().deltaTime / static_cast<float>(ticks) * static_cast<float>(std::max(1, ticks / 6));
  if (team < 2) {
    if (mvt != Mvt::movingtotarget) return;
    if (auto tu = targetUnit.load()) {
      waitBeforeTarget -= dt;
      if (waitBeforeTarget < 0) {
        waitBeforeTarget = 5;
        MoveTo(tu->myPos.load());
      }
    } else if (auto tb = targetBuilding.load(); tb && !tb->IsDestroyed()) {
      waitBeforeTarget -= dt;
      if (waitBeforeTarget < 0) {
        waitBeforeTarget = 500;
        MoveTo(tb->myPos.load());
      }
    } else {
      StopAgent();
      mvt = Mvt::defending;
    }
    return;
  }
  // Red units: pick something of the player's to go after.
  const bool hasUnit = targetUnit.load().alive();
  const bool hasTower = targetBuilding.load().alive();
  if (hasUnit || hasTower) {
    if (mvt == Mvt::defending && !followingPath) {
      waitBeforeTarget -= dt;
      if (waitBeforeTarget < 0) {
        targetUnit.store(nullptr);
        waitBeforeTarget = 5;
      }
    }
    return;
  }
  auto& blue = GameControlerRegistry::listTeam1;
  const size_t count = blue.Count();
  if (count > 0) {
    if (Pathfinding::nbRequest.load() > 0) return;
    const int index = engine::Random::Range(0, static_cast<int>(count) - 1);
    auto record = blue.At(static_cast<size_t>(index));
    if (!record || !record->_controlUnit) return;
    engine::Ref<UnitControler> pick = record->_controlUnit;
    // The draw never lands on the last unit of the list: with a unit it may not fire at (a
    // drone, for a tank) drawn every time and the one it may fire at last, it would idle for
    // ever. It goes for the nearest unit it may fire at instead.
    if (!MayFireAt(*pick)) pick = NearestBlueItMayFireAt();
    targetUnit.store(pick);
    if (pick) MoveTo(pick->myPos.load());
    return;
  }
  auto& towers = GameControlerRegistry::listTowerTeam1;
  const size_t towerCount = towers.Count();
  if (towerCount == 0) {
    followingPath = false;
    return;
  }
  if (Pathfinding::nbRequest.load() > 0) return;
  const int index = engine::Random::Range(0, static_cast<int>(towerCount) - 1);
  auto record = towers.At(static_cast<size_t>(index));
  if (!record) return;
  targetBuilding.store(record->state);
  if (!canFireGround) {
    targetBuilding.store(nullptr);
    return;
  }
  MoveTo(record->state->myPos.load());
}

engine::Ref<UnitControler> UnitControler::NearestBlueItMayFireAt() const {
  const auto blue = GameControlerRegistry::listTeam1.Take();
  const Vector3 p = myPos.load();
  engine::Ref<UnitControler> best;
  float bestDistance = 0;
  for (const auto& record : *blue) {
    const engine::Ref<UnitControler>& u = record->_controlUnit;
    if (!u || !MayFireAt(*u)) continue;
    const float d = Z::DistanceXZ(p, u->myPos.load());
    if (!best || d < bestDistance) {
      best = u;
      bestDistance = d;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------
// Combat and status

void UnitControler::Update() {
  // 1. Publish the position.
  const Vector3 p = position();
  myPos = p;
  if (!AirVehicle) _myobj->pos = p;
  // 2. Life bar and minimap icon follow the unit.
  if (!(p == oldPos)) {
    oldPos = p;
    if (myImgLife) myImgLife->transform().SetPosition(p + Vector3{0, heightLife, 0});
    // A red unit's icon follows it while it is in sight and marks where it was last seen
    // once it hides: an icon left where the unit was first seen sent players after ghosts.
    if (minimapUnit && (team == 1 || unitVisible)) {
      minimapUnit->transform().SetLocalPosition(MinimapPosition(p));
    }
  }
  // 3. Life bar fill, shown from the first change of life.
  const int l = life;
  if (l != oldLife) {
    oldLife = l;
    if (imgLife) imgLife->SetLocalScale({static_cast<float>(l) / maxLife, 1, 1});
    if (!lifeVisible && myImgLife) {
      myImgLife->SetActive(true);
      lifeVisible = true;
    }
  }
  // 4. Closing in after engaging re-paths at once.
  const Mvt m = mvt;
  if (m != lastmvt) {
    lastmvt = m;
    if (IsEngaged(m)) waitBeforeTarget = kWaitTimeBeforeAutoPath;
  }
  // 5. Engagement.
  if (!IsEngaged(m)) {
    if (routineFireEnabled) StopRoutineFire();
    canFire = false;
  } else {
    auto tu = targetUnit.load();
    auto tb = targetBuilding.load();
    if (!tu && !tb) {
      mvt = Mvt::defending;
      canFire = false;
      StopRoutineFire();
    } else if (head) {
      const Vector3 aim = tu ? tu->myPos.load() : tb->myPos.load();
      const Vector3 dir = aim - head->position();
      if (dir.sqrMagnitude() > 0) rotationToTarget = Quaternion::LookRotation(dir);
      head->SetRotation(
          Quaternion::Slerp(head->rotation(), rotationToTarget, time().deltaTime * turretSpeed));
      if (!routineFireEnabled) {
        StartRoutine("RoutineFire", RoutineFire());
        followingPath = false;
      }
    }
  }
  // 6.
  NewMvt();
}

void UnitControler::StopRoutineFire() {
  routineFireEnabled = false;
  StartRoutine("RoutineResetTurret", RoutineResetTurret());
  StopRoutine("RoutineFire");
}

engine::Routine UnitControler::RoutineFire() {
  if (routineFireEnabled) co_return;
  routineFireEnabled = true;
  while (routineFireEnabled) {
    buildingBetween = -1;
    angleOK = head && FireAngleOK(rotationToTarget.eulerAngles(), head->rotation().eulerAngles());
    if (angleOK) {
      // Line of fire: only counted; nothing in the way holds a shot back.
      if (auto* world = World()) {
        const Vector3 origin = head->position() + Vector3{0, 1, 0};
        if (world->Raycast(origin, head->forward(), static_cast<float>(fireDistance.load()),
                           layerFire, hit) &&
            hit.gameObject && !hit.gameObject->CompareTag("Player") &&
            !hit.gameObject->CompareTag("Enemy")) {
          buildingBetween = buildingBetween + 1;
        } else {
          buildingBetween = 0;
        }
      }
      canFire = true;
      const char* s = ShotSound(model);
      if (sound && *s) sound->PlaySound(s);
    } else {
      canFire = false;
    }
    co_await engine::Seconds(waitBeforeFire);
  }
}

engine::Routine UnitControler::RoutineResetTurret() {
  for (int i = 0; i < 100; ++i) {
    if (head) {
      head->SetLocalRotation(Quaternion::Slerp(head->localRotation(), Quaternion::identity(),
                                               time().deltaTime * turretSpeed));
    }
    co_await engine::NextFrame{};
  }
}

engine::Routine UnitControler::RoutineOneSecond() {
  while (true) {
    // Righting: tipped over by more than 80 degrees -> upright, keeping the heading.
    const Vector3 e = transform().eulerAngles();
    if ((e.x > 80 && e.x < 271) || (e.z > 80 && e.z < 271)) {
      transform().SetRotation(Quaternion::Euler(0, e.y, 0));
    }
    // Rescue from below the map.
    const Vector3 p = position();
    if (p.y < -20) {
      engine::log::Warn("{}BAD ALTITUDE:({:.2f}, {:.2f}, {:.2f})", gameObject().name, p.x, p.y,
                        p.z);
      if (rb) {
        rb->SetVelocity({});
        rb->SetAngularVelocity({});
      }
      transform().SetPosition({800, 10, 800});
    }
    if (!followingPath && rb) {
      rb->SetVelocity({});
      rb->SetAngularVelocity({});
    }
    CheckHeadway(p);
    if (team > 1 && !fogCheckBroken_ && !FogCheck()) fogCheckBroken_ = true;
    co_await engine::Seconds(1);
  }
}

// A unit on its way that gets nowhere is pressed against something its rays miss: the corner
// of a building too low for the line-of-sight ray (it cut the corner straight at its goal),
// or a wedge of other units. It asks for a new path from where it stands and keeps to that
// path's points; if that does not free it either, it gives the order up and stands, ready to
// fight, rather than push for ever: a unit that never arrives never fights back, and the
// battle waits on it.
void UnitControler::CheckHeadway(Vector3 p) {
  // Below 2 units in a second only a stalled unit stays for long: the slowest model runs 4.
  constexpr float kHeadway = 2;
  constexpr int kRepathEvery = 4;  // seconds without headway between two new paths
  constexpr int kGiveUpAfter = 12;
  if (!followingPath || Z::DistanceXZ(p, headwayPos_) >= kHeadway) {
    headwayPos_ = p;
    secondsWithoutHeadway_ = 0;
    return;
  }
  ++secondsWithoutHeadway_;
  if (secondsWithoutHeadway_ >= kGiveUpAfter) {
    engine::log::Info("{}: stuck at ({:.0f}, {:.0f}) on its way to ({:.0f}, {:.0f}); it stops",
                      gameObject().name, p.x, p.z, targetPos.x, targetPos.z);
    StopAgent();
    secondsWithoutHeadway_ = 0;
  } else if (secondsWithoutHeadway_ % kRepathEvery == 0) {
    MoveTo(targetPos);
    keepToPath_ = true;
  }
}

bool UnitControler::FogCheck() {
  const Vector3 p = position();
  if (!unitVisible) {
    const int c = FogMap::CellFloor(p.x);
    const int r = FogMap::CellFloor(p.z);
    if (!FogMap::tabPixel.InRange(c, r)) return false;
    if (FogMap::tabPixel.Get(c, r)) {
      ShowUnit(true);
      if (!minimapUnit && minimap) {
        minimapUnit = MakeMinimapIcon(scene(), "minimapUnit2", minimap->transform());
      }
      if (minimapUnit) minimapUnit->transform().SetLocalPosition(MinimapPosition(p));
    }
    return true;
  }
  const int c = FogMap::CellTrunc(p.x);
  const int r = FogMap::CellTrunc(p.z);
  if (!FogMap::tabPixel.InRange(c, r)) return false;
  if (!FogMap::tabPixel.Get(c, r)) ShowUnit(false);
  return true;
}

engine::Routine UnitControler::RoutineFog() {
  while (FogMap::RevealUnitArea(position())) co_await engine::Seconds(0.5);
}

}  // namespace vorkan
