// Building: the training of units in the player's factories. An order is checked here
// (capacity, price), reported to the service, and only once the service has accepted it paid,
// queued with an absolute completion time on the service clock and stored under the factory's
// name. The queue is checked ten times a second; at scene start the stored queue comes back
// once the service clock is known, and units whose time has passed appear at once.
#include <algorithm>
#include <cmath>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/core/scene.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/platform/settings_store.hpp"
#include "game/base/building.hpp"
#include "game/state/z.hpp"
#include "game/tables/unit_table.hpp"
#include "game/ui/sound_cues.hpp"
#include "game/units/unit_controler.hpp"

namespace vorkan {

using engine::Quaternion;
using engine::Vector3;

namespace {

constexpr float kBarFullWidth = 30;  // the progress bar's x scale for a whole training time
constexpr float kTickSeconds = 0.1f;

const UnitDef* Lookup(const engine::Engine& engine, int type) {
  const auto* table = engine.Service<const UnitTable>();
  return table ? table->Find(type) : nullptr;
}

}  // namespace

std::string Building::StoreKey() const {
  return "Building" + std::to_string(id);
}

void Building::TrainingSetUp() {
  // The stored queue comes back in RoutineBuilding, once the service clock is known.
  if (auto canvas = scene().Find("Canvas3D")) {
    const Vector3 offset =
        buildingType == BuildingType::Airport ? Vector3{-8, 10, 2} : Vector3{-8, 10, -10};
    progressBarCopy = scene().CreateGameObject("ProgressBar", &canvas->transform());
    if (auto* lib = engine().Service<engine::ContentLibrary>()) {
      if (const auto* t = lib->FindTemplate(progressBar)) {
        scene().Destroy(*progressBarCopy);
        progressBarCopy = scene().Instantiate(*t, transform().position() + offset,
                                              Quaternion::Euler(45, 0, 0), &canvas->transform());
      }
    }
    if (progressBarCopy->transform().childCount() == 0) {
      progressBarCopy->transform().SetPositionAndRotation(transform().position() + offset,
                                                          Quaternion::Euler(45, 0, 0));
      scene().CreateGameObject("imgTimeToBuild", &progressBarCopy->transform());
    }
    imgTimeToBuild = progressBarCopy->transform().GetChild(0)->gameObject().ref();
    progressBarCopy->SetActive(false);
  }
  if (!internet) internet = engine().Service<TrainingService>();
  StartRoutine("RoutineBuilding", RoutineBuilding());
}

bool Building::CanTrainUnit(int type) {
  refusal.clear();
  // A model outside the table has no price and no template: refused before anything is paid.
  const UnitDef* def = Lookup(engine(), type);
  if (!def) {
    engine::log::Error("Building{}: no unit model {} to train", id, type);
    refusal = "This unit cannot be trained here";
    return false;
  }
  if (!Z::clockKnown) {
    // No completion time can be given before the service clock has come.
    if (sound) sound->PlayVoice("system");
    refusal = "Waiting for the game service";
    return false;
  }
  if (Z::nbTeam1 >= Z::maxUnit) {
    if (sound) sound->PlayVoice("system");
    refusal = "Army full (" + std::to_string(Z::nbTeam1) + "/" + std::to_string(Z::maxUnit) +
              "): build a parking for more places";
    return false;
  }
  if (Z::metal < static_cast<float>(def->metal) || Z::power < static_cast<float>(def->energy)) {
    if (sound) sound->PlayVoice("NotEnougheResources");
    refusal = "Not enough resources";
    return false;
  }
  return true;
}

void Building::TrainUnit(int type) {
  if (!CanTrainUnit(type)) return;
  if (!internet) {
    engine::log::Error("Building{}: no link to the game service; order refused", id);
    if (sound) sound->PlayVoice("system");
    refusal = "No connection to the game service";
    return;
  }
  auto self = engine::Ref<Building>(std::static_pointer_cast<Building>(shared_from_this()));
  internet->ReportPurchase(type, [self, type](TrainingService::Verdict v) {
    if (!self.alive()) return;  // the scene went meanwhile: the service keeps what it accepted
    Building& b = *self;
    switch (v) {
      case TrainingService::Verdict::Accepted:
        b.OrderAccepted(type);
        break;
      case TrainingService::Verdict::NotEnoughResources:
        if (b.sound) b.sound->PlayVoice("NotEnougheResources");
        b.refusal = "Not enough resources";
        break;
      case TrainingService::Verdict::NoCapacity:
        if (b.sound) b.sound->PlayVoice("system");
        b.refusal = "Army full: build a parking for more places";
        break;
      case TrainingService::Verdict::Failed:
        if (b.sound) b.sound->PlayVoice("system");
        b.refusal = "The game service did not answer";
        break;
    }
  });
}

void Building::OrderAccepted(int type) {
  // The service's answer, already applied to Z, shows the price spent.
  const UnitDef* def = Lookup(engine(), type);
  if (!def) return;
  const int buildTime = static_cast<int>(def->train_seconds);
  listToCreate.Append({type, listToCreate.NextWhen(Z::now, buildTime), buildTime});
  Z::nbTeam1 += def->size;
  if (sound) sound->PlayVoice("commencing");
  refusal.clear();
  SaveData();
  engine::log::Info("Building{}: unit model {} ordered, {} in the queue", id, type,
                    listToCreate.size());
}

void Building::ReadData() {
  auto* store = engine().Service<engine::SettingsStore>();
  if (!store) return;
  const auto stored = TrainingQueue::Decode(store->GetString(StoreKey()));
  std::vector<UnitToBuild> due;
  for (UnitToBuild e : stored) {
    if (e.when > Z::now) {
      const UnitDef* def = Lookup(engine(), e.type);
      if (!def) {
        engine::log::Error("Building{}: stored order of unknown unit model {} dropped", id, e.type);
        continue;
      }
      e.buildTime = static_cast<int>(def->restore_seconds);
      listToCreate.Append(e);
      Z::nbTeam1 += def->size;
    } else {
      due.push_back(e);
    }
  }
  // Made after the pending entries are back, so the stored queue that each creation rewrites
  // keeps them.
  auto& world = scene().System<engine::PhysicsWorld>();
  for (const UnitToBuild& e : due) CreateUnit(e.type, Z::GetFreePlace(world));
  if (due.empty() && stored.size() != listToCreate.size()) SaveData();
}

void Building::SaveData() {
  auto* store = engine().Service<engine::SettingsStore>();
  if (!store) return;
  store->SetString(StoreKey(), listToCreate.Encode());
  store->Flush();
}

engine::Ref<engine::GameObject> Building::CreateUnit(int type, Vector3 pos) {
  if (type < 0 || type >= static_cast<int>(unitTemplates.size()) ||
      !unitTemplates[static_cast<size_t>(type)]) {
    return {};
  }
  const bool airport = buildingType == BuildingType::Airport;
  if (pos == Vector3::zero()) {
    const Vector3 at = transform().position();
    if (airport) {
      pos = at + Vector3{static_cast<float>(airportPos) * -9.5f, 1, -6};
      airportPos = -airportPos;
    } else {
      pos = at + Vector3{0, 0, -20};
    }
  }
  auto made = scene().Instantiate(*unitTemplates[static_cast<size_t>(type)], pos,
                                  Quaternion::Euler(0, 180, 0));
  SaveData();
  if (!airport) {
    if (auto u = made->GetComponent<UnitControler>()) {
      const Vector3 to = pos + Vector3{static_cast<float>(engine::Random::Range(-40, 40)), 0,
                                       static_cast<float>(engine::Random::Range(-100, -40))};
      // A path request needs the unit's result slot, which it takes at its first frame: the
      // order goes once the unit has started (SendStartedUnits, every frame).
      unitsToSend_.push_back({u.shared(), to});
    }
  }
  return made;
}

void Building::SendStartedUnits() {
  for (size_t i = unitsToSend_.size(); i-- > 0;) {
    auto u = unitsToSend_[i].unit.lock();
    if (u && !u->IsDestroyed() && !u->started()) continue;
    if (u && !u->IsDestroyed()) u->MoveTo(unitsToSend_[i].to);
    unitsToSend_.erase(unitsToSend_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void Building::TrainingTick() {
  const UnitToBuild* head = listToCreate.head();
  if (!head) return;
  const auto remaining = static_cast<float>(static_cast<double>(head->when) - Z::now);
  if (remaining >= 0) {
    if (progressBarCopy && !progressBarCopy->activeSelf()) progressBarCopy->SetActive(true);
    if (imgTimeToBuild) {
      const float share =
          head->buildTime > 0
              ? std::clamp(remaining / static_cast<float>(head->buildTime), 0.0f, 1.0f)
              : 0.0f;
      imgTimeToBuild->transform().SetLocalScale({kBarFullWidth * share, 1, 1});
    }
    return;
  }
  if (progressBarCopy) progressBarCopy->SetActive(false);
  const UnitToBuild done = *head;
  listToCreate.PopFront();
  const bool made = static_cast<bool>(CreateUnit(done.type, Vector3::zero()));
  engine::log::Info("Building{}: unit model {} {}", id, done.type,
                    made ? "trained" : "due, but has no template");
  if (const UnitDef* def = Lookup(engine(), done.type)) Z::nbTeam1 -= def->size;
  SaveData();  // also when the model had no template: the entry is gone either way
  if (sound) sound->PlayVoice("awaiting");
}

engine::Routine Building::RoutineBuilding() {
  // Until the service clock has come every stored time would be compared with 0.
  co_await engine::Until([] { return Z::clockKnown; });
  ReadData();
  for (;;) {
    TrainingTick();
    co_await engine::Seconds(kTickSeconds);
  }
}

}  // namespace vorkan
