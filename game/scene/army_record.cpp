// GameControler, the army record: the player's army written from the battlefield and uploaded
// (SaveUnits), rebuilt from the service's record at scene start (RoutineMyUnits) or as the
// tutorial's starting army, the capacity label, and the gem purchases of energy and metal.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/routine.hpp"
#include "engine/ui/widgets.hpp"
#include "game/base/placement.hpp"
#include "game/net/internet.hpp"
#include "game/net/wire_records.hpp"
#include "game/scene/game_controler.hpp"
#include "game/scene/gem_prices.hpp"
#include "game/state/z.hpp"
#include "game/tables/building_table.hpp"
#include "game/ui/menu.hpp"
#include "game/ui/panel_controler.hpp"
#include "game/ui/sound_cues.hpp"
#include "game/units/unit_controler.hpp"

namespace vorkan {

using engine::Vector3;

namespace {
constexpr int kLastGroundModel = 7;  // models above it fly and are rebuilt at height 20
constexpr float kAirHeight = 20;
}  // namespace

bool GameControler::MaySaveOwnArmy() const {
  return !internet || armyPlaced;
}

void GameControler::SaveUnits(bool isMe) {
  if (isMe && !MaySaveOwnArmy()) {
    // Leaving or quitting before the army stands would upload a partial or empty army over
    // the player's real one: the stored record stays as the service sent it.
    engine::log::Info("army record kept: the army is not on the battlefield yet");
    return;
  }
  // The red team is another player's army only in an attack; in the own base it is the
  // tutorial's wave, which belongs to no one and has no record at the service.
  if (!isMe && baseMode) return;
  auto snapshot = (isMe ? listTeam1 : listTeam2).Take();
  std::vector<wire::UnitRecord> army;
  army.reserve(snapshot->size());
  for (const auto& rec : *snapshot) {
    auto go = rec->tr.lock();
    if (!go || !rec->_controlUnit.get()) continue;
    const Vector3 p = go->transform().position();
    std::pair<int64_t, int64_t> at{static_cast<int64_t>(p.x), static_cast<int64_t>(p.z)};
    if (isMe && !baseMode) {
      if (auto home = homePlaces.find(go.get()); home != homePlaces.end()) at = home->second;
    }
    army.push_back({static_cast<int>(rec->_controlUnit->model), at.first, at.second});
  }
  (isMe ? Z::myUnits : Z::enemyUnits) = wire::EncodeArmy(army);
  if (internet) internet->SaveUnit(isMe);
}

engine::Routine GameControler::RoutineMyUnits() {
  engine::log::Info("RoutineMyUnits+Z.tutorial:{}", Z::tutorial);
  // The record is fetched once per start; later scenes find it as SaveUnits last wrote it.
  co_await engine::Until([this] { return !internet || internet->isUnitsOK; });
  if (!internet) co_return;  // the service client went away with the process's end
  const bool skipped = Z::tutorial > 1 && MenuCtrl::starterArmyDue;
  if (Z::tutorial < 2 || MenuCtrl::starterArmyDue) {
    InitTutorialArmy(false);
  } else {
    CreateArmy(Z::myUnits.value_or(""));
  }
  // New units join the registry at their first frame, the next one; only then does the
  // battlefield hold the whole army, and only then may it overwrite the stored record.
  co_await engine::NextFrame{};
  armyPlaced = true;
  engine::log::Info("army on the battlefield: {} units", listTeam1.Count());
  if (skipped && baseMode) StartRoutine("RoutineStarterParkings", RoutineStarterParkings());
}

std::vector<Vector3> GameControler::StarterParkingSpots(int count,
                                                        const std::vector<Vector3>& taken,
                                                        float clear) {
  // The starting army stands west and south of the command center; these spots, on the
  // parking's 20-unit grid inside its area, lie north-east of it.
  static constexpr std::pair<int, int> kSpots[] = {{80, 80}, {60, 80}, {80, 60}, {40, 80},
                                                   {80, 40}, {20, 80}, {80, 20}, {0, 80},
                                                   {60, 60}, {40, 60}, {60, 40}, {-20, 80}};
  std::vector<Vector3> out;
  for (auto [x, z] : kSpots) {
    if (static_cast<int>(out.size()) >= count) break;
    const Vector3 p{static_cast<float>(x), 0, static_cast<float>(z)};
    const bool free = std::none_of(taken.begin(), taken.end(), [&](const Vector3& b) {
      return std::fabs(b.x - p.x) < clear && std::fabs(b.z - p.z) < clear;
    });
    if (free) out.push_back(p);
  }
  return out;
}

engine::Routine GameControler::RoutineStarterParkings() {
  const auto* table = engine().Service<const BuildingTable>();
  const BuildingDef* parking = table ? table->Find(kParkingModel) : nullptr;
  if (!parking || parking->capacity < 1) {
    engine::log::Error("starting army: no parking in the building table; none placed");
    co_return;
  }
  // Closer than a parking's half side plus the largest building's on both axes, the service
  // would refuse the placement.
  int64_t largest = table->center_half_size;
  for (const BuildingDef& d : table->models) largest = std::max(largest, d.half_size);
  const auto clear = static_cast<float>(parking->half_size + largest);
  // The capacity is known once the building list has been applied, and spots are only sure to
  // be free while no other building request is on its way.
  co_await engine::Until([this] {
    return !internet ||
           (internet->isRoutineBuildingOK && !internet->buildingUpdated && Z::canBuildBuilding);
  });
  if (!internet || !placement) co_return;
  const int missing = Z::nbTeam1 + 1 - Z::maxUnit;
  if (missing <= 0) co_return;
  std::vector<Vector3> taken;
  for (const auto& b : placement->listBuilding) {
    if (b.object) taken.push_back(b.object->transform().position());
  }
  const auto spots =
      StarterParkingSpots((missing + parking->capacity - 1) / parking->capacity, taken, clear);
  engine::log::Info("starting army: {} places for a capacity of {}; placing {} parkings",
                    Z::nbTeam1, Z::maxUnit, spots.size());
  for (const Vector3& s : spots) {
    internet->BuyBuilding("B;" + std::to_string(kParkingModel), s.x, s.z);
  }
  co_await engine::Until(
      [this] { return !internet || (Z::canBuildBuilding && !internet->buildingUpdated); });
  if (!internet) co_return;
  RefreshTextUnit(true);
  const std::string text = Z::nbTeam1 < Z::maxUnit ? "Parkings built to hold your starting army"
                                                   : "Build parkings to make room for your army";
  if (panelControler) {
    panelControler->ShowMessage(text);
  } else {
    engine::log::Info("{}", text);
  }
}

void GameControler::CreateArmy(const std::string& record) {
  int made = 0, skipped = 0;
  std::string_view rest = record;
  // Every piece before the last "*" is a unit; the text after it is ignored.
  for (size_t end = rest.find('*'); end != std::string_view::npos; end = rest.find('*')) {
    const std::string_view piece = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    // Only the service could send a unit with fewer than three fields; it has no place to
    // stand, so it is left out rather than put at the origin.
    if (std::count(piece.begin(), piece.end(), ';') < 2) {
      ++skipped;
      continue;
    }
    const auto units = wire::DecodeArmy(std::string(piece) + "*");
    if (units.empty()) continue;
    const wire::UnitRecord& u = units.front();
    const float h = u.model > kLastGroundModel ? kAirHeight : 0;
    if (auto unit =
            CreateUnit(u.model, Vector3{static_cast<float>(u.x), h, static_cast<float>(u.z)})) {
      if (!baseMode) homePlaces[unit.get()] = {u.x, u.z};
      ++made;
    } else {
      ++skipped;
    }
  }
  engine::log::Info("army record loaded: {} units{}", made,
                    skipped ? " (" + std::to_string(skipped) + " records skipped)" : "");
}

void GameControler::InitTutorialArmy(bool /*test*/) {
  engine::log::Info("InitTutorialArmy");
  // A player who skipped the tutorial from the menu before step 2 still gets this army, once.
  if (!internet || !internet->isUnitsOK || (Z::tutorial > 1 && !MenuCtrl::starterArmyDue)) return;
  MenuCtrl::starterArmyDue = false;
  auto make = [this](int model, float x, float y, float z) { CreateUnit(model, Vector3{x, y, z}); };
  for (float x : {20.0f, 40.0f, 60.0f})
    for (float z : {-60.0f, -40.0f, -20.0f}) make(0, x, 0, z);  // robot1
  for (float x : {-60.0f, -40.0f, -20.0f})
    for (float z : {-60.0f, -40.0f, -20.0f}) make(1, x, 0, z);  // jeep
  for (float x : {-120.0f, -100.0f, -80.0f, -60.0f})
    for (float z : {18.0f, 38.0f, 58.0f}) make(2, x, 0, z);  // robot2
  for (auto [x, z] :
       {std::pair{20.0f, 20.0f}, {20.0f, 0.0f}, {-20.0f, 0.0f}, {0.0f, 20.0f}, {-20.0f, 20.0f}})
    make(3, x, 0, z);  // tank1
  make(8, 0, 2, -40);  // drone
  engine::log::Info("army record loaded: the tutorial's starting army");
}

void GameControler::RefreshTextUnit(bool refresh) {
  if (Z::nbTeam1 == oldNbUnit && !refresh) return;
  oldNbUnit = Z::nbTeam1;
  if (!txtMaxUnit) return;
  txtMaxUnit->text =
      "capacity : " + std::to_string(Z::nbTeam1) + " / " + std::to_string(Z::maxUnit);
  txtMaxUnit->color = Z::nbTeam1 < Z::maxUnit ? blue : kCapacityFull;
}

void GameControler::BtnBuyEnergy(int energy) {
  if (!gemPrices) {
    engine::log::Error("BtnBuyEnergy: no gem price table; nothing bought");
    return;
  }
  if (Z::gem < gemPrices->PriceOfEnergy(energy)) {
    if (sound) sound->PlayVoice("NotEnougheResources");
    return;
  }
  // The service takes the gems and adds the energy; both arrive with its answer.
  engine::log::Info("purchase: {} energy for {} gems", energy, gemPrices->PriceOfEnergy(energy));
  if (internet) internet->BuyPower(energy);
}

void GameControler::BtnBuyMetal(int metal) {
  if (!gemPrices) {
    engine::log::Error("BtnBuyMetal: no gem price table; nothing bought");
    return;
  }
  if (Z::gem < gemPrices->PriceOfMetal(metal)) {
    if (sound) sound->PlayVoice("NotEnougheResources");
    return;
  }
  engine::log::Info("purchase: {} metal for {} gems", metal, gemPrices->PriceOfMetal(metal));
  if (internet) internet->BuyMetal(metal);
}

}  // namespace vorkan
