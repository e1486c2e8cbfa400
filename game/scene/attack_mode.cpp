// GameControler, attack mode: the enemy base built from the service's answer at a corner of
// the battlefield, the end of the battle and its report, the end panel; and the tutorial's
// enemy wave. See game_controler.hpp.
#include <cmath>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/time.hpp"
#include "engine/ui/widgets.hpp"
#include "game/base/building_list.hpp"
#include "game/net/internet.hpp"
#include "game/net/wire_records.hpp"
#include "game/scene/game_controler.hpp"
#include "game/state/z.hpp"
#include "game/ui/fps.hpp"
#include "game/ui/panel_controler.hpp"
#include "game/ui/panel_end.hpp"
#include "game/ui/sound_cues.hpp"
#include "game/units/unit_controler.hpp"

namespace vorkan {

using engine::Vector3;

Vector3 GameControler::EnemyCorner(int index) {
  static constexpr float kX[4] = {-700, -700, 700, 700};
  static constexpr float kZ[4] = {700, -700, 700, -700};
  const int i = index < 0 ? 0 : index % 4;
  return {kX[i], 0, kZ[i]};
}

void GameControler::AttackModeStep() {
  if (!initEnemy) {
    if (internet && internet->baseEnemyOK) {
      initEnemy = true;
      CreateEnemyBase();
    }
    return;
  }
  if (!attackStarted || attackEnded) return;
  // Only units count; both armies gone in one frame is a win.
  if (listTeam2.Count() == 0) {
    EndBattle(true);
  } else if (listTeam1.Count() == 0) {
    EndBattle(false);
  }
}

void GameControler::CreateEnemyBase() {
  const wire::EnemyBase base = wire::DecodeEnemyBase(internet ? internet->baseEnemy : "");
  Z::enemyUnits = base.army;
  enemyPower = static_cast<float>(base.energy / 2);
  enemyMetal = static_cast<float>(base.metal / 2);
  Z::enemyId = static_cast<int32_t>(base.id);
  enemyOrigin = EnemyCorner(enemyCorner >= 0 ? enemyCorner : engine::Random::Range(0, 4));
  const int ox = static_cast<int>(enemyOrigin.x), oz = static_cast<int>(enemyOrigin.z);
  engine::log::Info("enemy base {} at ({}, {}): prize {} energy {} metal", Z::enemyId, ox, oz,
                    static_cast<int>(enemyPower), static_cast<int>(enemyMetal));

  // The minimap's marker of the enemy base; integer divisions truncate toward zero.
  if (!minimapRoot) minimapRoot = scene().Find("minimap");
  if (minimapRoot) {
    auto* library = engine().Service<engine::ContentLibrary>();
    const engine::ObjectTemplate* t = library ? library->FindTemplate("imgBase2") : nullptr;
    auto marker = t ? scene().Instantiate(*t, &minimapRoot->transform())
                    : scene().CreateGameObject("imgBase2", &minimapRoot->transform());
    auto rect = marker->GetComponent<engine::RectTransform>();
    if (!rect) rect = marker->AddComponent<engine::RectTransform>();
    rect->anchoredPosition = {static_cast<float>(ox / 12 + 83), static_cast<float>(oz / 12 + 83)};
  }

  if (!buildingTemplates) buildingTemplates = engine().Service<BuildingTemplates>();
  if (buildingTemplates) {
    for (const wire::EnemyBuildingRecord& b : base.buildings) {
      if (b.model < 0 || b.model >= kBuildingModelCount) continue;
      PlaceBuilding(scene(), *buildingTemplates, b.model, 2, static_cast<float>(b.x + ox),
                    static_cast<float>(b.z + oz));
    }
  } else if (!base.buildings.empty()) {
    engine::log::Error("enemy base: no building templates; its {} buildings are left out",
                       base.buildings.size());
  }
  for (const wire::UnitRecord& u : wire::DecodeArmy(base.army)) {
    CreateUnitRed(u.model, static_cast<int>(u.x) + ox, static_cast<int>(u.z) + oz);
  }
  if (!attackStarted) {
    // A base without an army cannot be fought: the attack is over as it starts, and the
    // service hears a loss at once instead of keeping the defender busy.
    engine::log::Info("enemy base without units: nothing to fight");
    EndBattle(false);
  }
}

void GameControler::EndBattle(bool win) {
  if (attackEnded) return;
  attackEnded = true;
  const int energy = win ? static_cast<int>(enemyPower) : -1;
  const int metal = win ? static_cast<int>(enemyMetal) : -1;
  if (win && sound) sound->PlayVoice("sectorClear");
  if (internet) internet->RoutineEndBattle(energy, metal);
  ++battleReports;
  engine::log::Info("battle over: {} (reported {} energy {} metal)", win ? "won" : "lost", energy,
                    metal);
  // The panel manager's slide first; the end panel then opens itself, so a request the
  // manager's gate drops cannot leave the result unseen.
  if (panelControler) BtnPanel(13);
  if (panelEnd) {
    panelEnd->win = win;
    panelEnd->winenergy = win ? energy : 0;
    panelEnd->winmetal = win ? metal : 0;
    panelEnd->Show();
  }
}

void GameControler::ReportLeaving() {
  if (baseMode || attackEnded || !initEnemy) return;
  engine::log::Info("leaving the attack before its end: reported as lost");
  attackEnded = true;
  if (internet) internet->RoutineEndBattle(-1, -1);
  ++battleReports;
}

void GameControler::Attack() {
  engine().time().timeScale = FPS::fps > 40 ? 2.0f : 1.0f;
  constexpr int kJeep = static_cast<int>(Model::jeep), kDrone = static_cast<int>(Model::drone);
  struct At {
    int model, x, z;
  };
  static constexpr At kWave[] = {
      {kJeep, -100, 300},   {kJeep, 0, 300},    {kJeep, 100, 300}, {kJeep, -100, -400},
      {kJeep, 0, -400},     {kJeep, 100, -400}, {kDrone, 0, -200}, {kDrone, 200, -200},
      {kDrone, -200, -200}, {kDrone, -200, 0},  {kDrone, 0, 200},  {kDrone, 200, 0},
      {kDrone, -10, -200},  {kJeep, 300, -100}, {kJeep, 300, 0},   {kJeep, 300, 100},
      {kJeep, -400, -100},  {kJeep, -400, 0},   {kJeep, -400, 100}};
  for (const At& a : kWave) CreateUnitRed(a.model, a.x, a.z);
}

}  // namespace vorkan
