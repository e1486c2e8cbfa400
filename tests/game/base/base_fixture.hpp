#pragma once
// A battlefield with the base's buildings: the simulator's scene (interface roots, grid, unit
// and building templates) on a manual clock, with a recorded sound player, a settings store
// in memory and a stand-in for the service's verdict on training orders.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "engine/core/game_object.hpp"
#include "engine/platform/memory_settings_store.hpp"
#include "game/base/building.hpp"
#include "game/base/building_list.hpp"
#include "game/state/z.hpp"
#include "game/tables/unit_table.hpp"
#include "tests/game/units/battle_fixture.hpp"

namespace vorkan::testing_support {

// Answers training orders when told to (Answer), so a test sees the state before and after.
// An accepted order takes its price off Z as the service's applied answer would.
class FakeTrainingService final : public TrainingService {
 public:
  void ReportPurchase(int type, std::function<void(Verdict)> done) override {
    reported.push_back(type);
    waiting.push_back({type, std::move(done)});
  }
  // Answers the oldest waiting order; false when none waits.
  bool Answer(Verdict v) {
    if (waiting.empty()) return false;
    auto [type, done] = std::move(waiting.front());
    waiting.pop_front();
    if (v == Verdict::Accepted && units) {
      if (const UnitDef* d = units->Find(type)) {
        Z::power -= static_cast<float>(d->energy);
        Z::metal -= static_cast<float>(d->metal);
      }
    }
    done(v);
    return true;
  }
  const UnitTable* units = nullptr;
  std::vector<int> reported;
  std::deque<std::pair<int, std::function<void(Verdict)>>> waiting;
};

class BaseFixture : public BattleFixture {
 protected:
  std::unique_ptr<engine::MemorySettingsStore> store =
      std::make_unique<engine::MemorySettingsStore>();
  FakeTrainingService service;

  void SetUp() override {
    Z::now = 0;
    Z::clockKnown = true;
    Z::maxUnit = kBaseCapacity;
    Z::power = 100000;
    Z::metal = 100000;
    MakeBase();
  }
  void TearDown() override {
    Z::clockKnown = false;
    Z::now = 0;
  }
  // A game closed and started again: the scene goes, the store reopens with what it flushed.
  void Restart() {
    sim.reset();
    store = std::make_unique<engine::MemorySettingsStore>(store->persisted());
    MakeBase();
  }
  // A new scene (the store lives on).
  void MakeBase(bool battle_passes = false) {
    Make(battle_passes);
    sim->engine().SetService<engine::SettingsStore>(store.get());
    sim->engine().SetService<TrainingService>(&service);
    service.units = sim->engine().Service<const UnitTable>();
    Z::nbTeam1 = 0;
  }
  engine::Ref<Building> Own(int model, float x, float z, int id = 1, int readyat = 0) {
    auto b =
        PlaceBuilding(scene(), sim->buildingTemplates(), model, 1, x, z, sim->unitTemplates().blue);
    b->id = id;
    b->readyat = readyat;
    b->gameObject().name = "Building" + std::to_string(id);
    return b;
  }
  engine::Ref<Building> Enemy(int model, float x, float z) {
    return PlaceBuilding(scene(), sim->buildingTemplates(), model, 2, x, z);
  }
  int Voices(std::string_view name) const {
    int n = 0;
    for (const auto& v : sound.voices) n += v == name;
    return n;
  }
  // Steps frames while the service clock follows the frames (the scene controller adds each
  // frame's time to Z.now), until Z.now has passed `t`.
  void RunUntilClock(double t) {
    while (Z::now < t) sim->Step();
  }
};

}  // namespace vorkan::testing_support
