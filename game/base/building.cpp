#include "game/base/building.hpp"

#include <cmath>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/time.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/ui/widgets.hpp"
#include "game/battle/game_controler_registry.hpp"
#include "game/navigation/grid.hpp"
#include "game/state/z.hpp"
#include "game/ui/sound_cues.hpp"
#include "game/units/unit_controler.hpp"

namespace vorkan {

using engine::Quaternion;
using engine::Vector3;

namespace {

// Every projectile a tower fires flies at this speed (world units per second).
constexpr int kProjectileSpeed = 100;
// The head turns towards its target by this factor per second (spherical blend).
constexpr float kHeadTurnFactor = 4;

// A copy of the interface template `name` under `parent` at world `at`, or a plain object of
// that name with one plain child when the library has no such template (a headless run): the
// building's logic only needs the objects, the battle view dresses them.
engine::Ref<engine::GameObject> MakeHud(engine::Scene& scene, const std::string& name,
                                        engine::Transform* parent, Vector3 at, Quaternion rot,
                                        const char* childName) {
  if (!name.empty()) {
    if (auto* lib = scene.engine().Service<engine::ContentLibrary>()) {
      if (const auto* t = lib->FindTemplate(name)) {
        auto copy = scene.Instantiate(*t, at, rot, parent);
        return copy;
      }
    }
  }
  auto copy = scene.CreateGameObject(name.empty() ? "hud" : name, parent);
  copy->transform().SetPositionAndRotation(at, rot);
  if (childName) scene.CreateGameObject(childName, &copy->transform());
  return copy;
}

void CollectRenderers(engine::Transform& t, std::vector<engine::Ref<engine::MeshRenderer>>& out) {
  for (const auto& r : t.gameObject().GetComponents<engine::MeshRenderer>()) out.push_back(r);
  for (engine::Transform* c : t.children()) CollectRenderers(*c, out);
}

}  // namespace

BuildingType BuildingTypeOfModel(int model) {
  switch (model) {
    case 0:
      return BuildingType::PowerPlant;
    case 1:
      return BuildingType::Extractor;
    case 2:
      return BuildingType::Factory;
    case 3:
      return BuildingType::TankFactory;
    case 4:
      return BuildingType::Airport;
    case 5:
      return BuildingType::Parking;
    case 6:
    case 7:
      return BuildingType::Turret;
    default:
      return BuildingType::Center;
  }
}

engine::Vector2 BuildingMinimapPosition(Vector3 p) {
  return {p.x / 12 + 83, p.z / 12 + 83};
}

Vector3 ReadyLabelOffset(BuildingType type) {
  switch (type) {
    case BuildingType::PowerPlant:
    case BuildingType::Extractor:
      return {0, 10, -6};
    case BuildingType::Airport:
      return {0, 10, 2};
    case BuildingType::Turret:
      return {0, 8, 0};
    default:
      return {0, 10, 0};
  }
}

Building::Building(const Building& o)
    : engine::ComponentOf<Building>(o),
      SharedTower(static_cast<const engine::Lifetime&>(*this), o),
      team(o.team),
      model(o.model),
      buildingType(o.buildingType),
      subType(o.subType),
      matUnder(o.matUnder),
      bodyPath(o.bodyPath),
      readyLabel(o.readyLabel),
      progressBar(o.progressBar),
      minimapIcon(o.minimapIcon),
      selectPath(o.selectPath),
      smokePath(o.smokePath),
      armPath(o.armPath),
      drillPath(o.drillPath),
      headPath(o.headPath),
      firePosPaths(o.firePosPaths),
      projectile(o.projectile),
      firewait(o.firewait),
      damage(o.damage),
      lifeBar(o.lifeBar),
      heightLife(o.heightLife),
      unitTemplates(o.unitTemplates),
      id(o.id),
      readyat(o.readyat) {}

Building::~Building() = default;

void Building::ResolveChildren() {
  auto find = [this](const std::string& path) -> engine::Transform* {
    return path.empty() ? nullptr : transform().Find(path);
  };
  head = find(headPath);
  firePos.clear();
  for (const auto& p : firePosPaths) {
    if (engine::Transform* t = find(p)) firePos.push_back(t);
  }
  arm = find(armPath);
  drill = find(drillPath);
  if (auto* s = find(smokePath)) smoke = s->gameObject().ref();
  if (auto* s = find(selectPath)) selectBuilding = s->gameObject().ref();
}

void Building::CaptureLook() {
  looks_.clear();
  std::vector<engine::Ref<engine::MeshRenderer>> renderers;
  if (engine::Transform* body = bodyPath.empty() ? nullptr : transform().Find(bodyPath)) {
    CollectRenderers(*body, renderers);
  }
  for (auto& r : renderers) looks_.push_back({r, r->material()});
}

void Building::SetLook(bool ready) {
  for (auto& part : looks_) {
    if (part.renderer) part.renderer->SetMaterial(ready ? part.ready : matUnder);
  }
}

void Building::Awake() {
  maxLife = static_cast<float>(life.load());
  ResolveChildren();
  CaptureLook();
  if (selectBuilding) selectBuilding->SetActive(false);
}

void Building::Start() {
  // 1. The grid's next building pass takes this building in.
  Grid::refreshBuilding = true;
  const Vector3 p = transform().position();
  // 2. Towers: the life bar.
  if (isTower()) LifeBarSetUp();
  // 3.
  sound = engine().Service<SoundCues>();
  myPos = p;
  // 4. Enemy buildings are finished, have no minimap icon and never train.
  if (team != 1) {
    isReady = true;
    return;
  }
  // 5. Minimap icon.
  if (auto mm = scene().Find("minimap")) {
    minimapUnit =
        MakeHud(scene(), minimapIcon, &mm->transform(), {}, Quaternion::identity(), nullptr);
    const engine::Vector2 at = BuildingMinimapPosition(p);
    minimapUnit->transform().SetLocalPosition({at.x, at.y, 0});
    if (auto rect = minimapUnit->GetComponent<engine::RectTransform>()) rect->anchoredPosition = at;
  }
  // 6.
  SelectThisBuilding(false);
  // 7. Construction. A parking and the command center are ready at once whatever their ready
  // time; so is any building whose ready time is not after the clock's start. Until the service
  // clock has arrived the rest wait, neither counting down nor finished (see Update).
  const bool builds = buildingType != BuildingType::Center && buildingType != BuildingType::Parking;
  if (builds && readyat > 0 && (!Z::clockKnown || Z::now < readyat)) {
    isReady = false;
    SetLook(false);
    if (smoke &&
        (buildingType == BuildingType::PowerPlant || buildingType == BuildingType::Extractor)) {
      smoke->SetActive(false);
    }
    if (Z::clockKnown) {
      ShowReadyIn();
    } else {
      waitingForClock_ = true;
    }
  } else {
    isReady = true;
  }
  // 8.
  if (buildingType == BuildingType::Extractor) newPos.y = engine::Random::Range(-3.0f, 2.0f);
  // 9.
  if (isFactory()) TrainingSetUp();
}

void Building::ShowReadyIn() {
  const int32_t left = readyat - static_cast<int32_t>(std::floor(Z::now));
  readyInText = Z::FormatTime(left);
  if (!txtReadyIn) {
    auto canvas = scene().Find("Canvas3D");
    if (!canvas) return;
    txtReadyIn = MakeHud(scene(), readyLabel, &canvas->transform(),
                         transform().position() + ReadyLabelOffset(buildingType),
                         Quaternion::Euler(45, 0, 0), "txtTime");
  }
  txtReadyIn->SetActive(true);
  engine::Transform& t = txtReadyIn->transform();
  if (t.childCount() > 0) {
    if (auto text = t.GetChild(0)->gameObject().GetComponent<engine::Text>()) {
      text->text = readyInText;
    }
  }
}

void Building::Finish() {
  isReady = true;
  if (txtReadyIn) txtReadyIn->SetActive(false);
  SetLook(true);
  if (sound) sound->PlayVoice("complet");
  if (smoke &&
      (buildingType == BuildingType::PowerPlant || buildingType == BuildingType::Extractor)) {
    smoke->SetActive(true);
  }
}

void Building::SelectThisBuilding(bool value) {
  if (selectBuilding) selectBuilding->SetActive(value);
}

void Building::Update() {
  if (!unitsToSend_.empty()) SendStartedUnits();
  // 1. Destruction, once; a ruin does nothing more.
  if (life <= 0) {
    if (!destroyed) Destroy();
    return;
  }
  // 2. Towers: the life bar follows the life.
  if (isTower()) {
    const int l = life;
    if (l != oldLife) {
      oldLife = l;
      if (imgLife) imgLife->SetLocalScale({static_cast<float>(l) / maxLife, 1, 1});
      if (!lifeVisible && myImgLife) {
        myImgLife->SetActive(true);
        lifeVisible = true;
      }
    }
  }
  // 3. Finished: animations, towers.
  if (isReady) {
    if (buildingType == BuildingType::Extractor && arm) {
      if (newPos.y > 2) sens = -1;
      if (newPos.y < -2) sens = 1;
      newPos.y += static_cast<float>(sens) * 0.1f;
      arm->SetLocalPosition(newPos);
      if (drill) drill->SetRotation(Quaternion::Euler(0, 10, 0) * drill->rotation());
    }
    if (isTower()) {
      Init();
      Aim();
    }
    return;
  }
  // 4. Under construction (the player's only): the once-a-second check. While the service
  // clock has not arrived there is nothing to compare with; the first check after it comes
  // decides, and a building that finished while the game was closed finishes silently.
  if (team != 1) return;
  if (waitingForClock_) {
    if (!Z::clockKnown) return;
    waitingForClock_ = false;
    if (Z::now < readyat) {
      ShowReadyIn();
    } else {
      isReady = true;
      SetLook(true);
      if (smoke) smoke->SetActive(true);
    }
    return;
  }
  dt += time().deltaTime;
  if (dt > 1) {
    dt = 0;
    if (Z::now < readyat) {
      ShowReadyIn();
    } else {
      Finish();
    }
  }
}

void Building::Destroy() {
  destroyed = true;
  if (myImgLife) scene().Destroy(*myImgLife);
  myImgLife = {};
  imgLife = nullptr;
  if (txtReadyIn) txtReadyIn->SetActive(false);
  if (progressBarCopy) progressBarCopy->SetActive(false);
  SetLook(false);
  if (smoke) smoke->SetActive(false);
  if (isTower()) {
    RoutineFireOK = false;
    ++fireGeneration_;
    StopRoutine("RoutineFire");
    if (building1) {
      (team == 1 ? GameControlerRegistry::listTowerTeam1 : GameControlerRegistry::listTowerTeam2)
          .Remove(building1.get());
    }
  }
}

void Building::OnDestroy() {
  // The interface copies live under the scene's canvases, not under the building.
  if (!scene().building()) {
    for (auto* hud : {&myImgLife, &txtReadyIn, &minimapUnit, &progressBarCopy}) {
      if (*hud) scene().Destroy(**hud);
    }
  }
  if (building1) {
    (team == 1 ? GameControlerRegistry::listTowerTeam1 : GameControlerRegistry::listTowerTeam2)
        .Remove(building1.get());
  }
}

// ---- Towers ----

void Building::LifeBarSetUp() {
  oldLife = life;
  maxLife = static_cast<float>(life.load());
  auto canvas = scene().Find("Canvas3D");
  if (!canvas) return;
  myImgLife = MakeHud(scene(), lifeBar, &canvas->transform(),
                      transform().position() + Vector3{0, heightLife, 0},
                      Quaternion::Euler(45, 0, 0), "imgLife");
  imgLife = myImgLife->transform().Find("imgLife");
  if (imgLife) imgLife->SetLocalScale(Vector3::one());
  myImgLife->SetActive(false);  // shown at the first change of life
}

void Building::Init() {
  if (isInitialized) return;
  isInitialized = true;
  building1 = std::make_shared<Building1>();
  auto self = std::static_pointer_cast<Building>(shared_from_this());
  building1->_building = engine::Ref<Building>(self);
  building1->state = engine::Ref<SharedTower>(std::shared_ptr<SharedTower>(self));
  building1->pos = transform().position();
  (team == 1 ? GameControlerRegistry::listTowerTeam1 : GameControlerRegistry::listTowerTeam2)
      .Add(building1);
}

void Building::Aim() {
  const auto t = target.load();
  if (!t.alive() || !head) return;
  // One fire routine per tower: a new one starts only once the last has ended, so a target
  // found during the last routine's final wait never doubles the cadence.
  if (!RoutineFireOK && !IsRoutineRunning("RoutineFire"))
    StartRoutine("RoutineFire", RoutineFire());
  const Vector3 dir = t->myPos.load() - head->position();
  if (dir.sqrMagnitude() > 0) rotationToTarget = Quaternion::LookRotation(dir);
  head->SetRotation(
      Quaternion::Slerp(head->rotation(), rotationToTarget, time().deltaTime * kHeadTurnFactor));
}

engine::Routine Building::RoutineFire() {
  const int generation = ++fireGeneration_;
  RoutineFireOK = true;
  int shots = 0;
  const float wait = firewait;
  for (;;) {
    if (!RoutineFireOK || generation != fireGeneration_) co_return;
    if (!target.load().alive()) {
      RoutineFireOK = false;
    } else {
      // Kept as the units aim: the Euler angles are compared without wrapping, so a head at
      // 359 degrees and a target at 1 degree count as far apart until the head turns past 0.
      if (shots >= 1 && head &&
          FireAngleOK(rotationToTarget.eulerAngles(), head->rotation().eulerAngles())) {
        FireVolley();
      }
      ++shots;
    }
    co_await engine::Seconds(wait);
  }
}

void Building::FireVolley() {
  const engine::ObjectTemplate* tpl = nullptr;
  if (!projectile.empty()) {
    if (auto* lib = engine().Service<engine::ContentLibrary>()) tpl = lib->FindTemplate(projectile);
  }
  auto& out = team == 1 ? GameControlerRegistry::listProjectileTeam1
                        : GameControlerRegistry::listProjectileTeam2;
  for (engine::Transform* fp : firePos) {
    const Vector3 at = fp->position();
    const Quaternion rot = fp->rotation();
    auto go = tpl ? scene().Instantiate(*tpl, at, rot) : scene().CreateGameObject("Projectile");
    if (!tpl) go->transform().SetPositionAndRotation(at, rot);
    auto record = std::make_shared<Projectile>();
    record->tr = go.shared();
    record->fireInitPos = at;
    record->firePos = at;
    record->damage = damage;
    record->speed = kProjectileSpeed;
    record->fireDistance = firedistance.load();
    out.Add(std::move(record));
    if (sound) {
      if (subType == 1) sound->PlaySound("tank");
      if (subType == 0) sound->PlaySound("canon");
    }
  }
  ++volleys;
}

}  // namespace vorkan
