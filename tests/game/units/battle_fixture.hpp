#pragma once
// A battlefield for unit and scene tests: the simulator's scene with no armies, frames of
// 1/60 s on a manual clock, grid stamps and path answers served inline after each frame.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/game_object.hpp"
#include "engine/physics/physics_world.hpp"
#include "game/ui/sound_cues.hpp"
#include "game/units/unit_controler.hpp"
#include "tools/sim/battle_sim.hpp"

namespace vorkan::testing_support {

class BattleFixture : public ::testing::Test {
 protected:
  std::unique_ptr<BattleSim> sim;
  RecordingSoundCues sound;

  // battle_passes: run the target-search and projectile passes inline too.
  // frame_time: game seconds per frame (a slow machine's long frames).
  void Make(bool battle_passes = false, bool fog = true, uint64_t seed = 7,
            float frame_time = 1.0f / 60.0f) {
    SimOptions o;
    o.frameTime = frame_time;
    o.seed = seed;
    o.battlePasses = battle_passes;
    o.fog = fog;
    sound.Clear();
    sim.reset();  // the old scene goes before the new one is made, as on a scene load
    sim = std::make_unique<BattleSim>(o);
    sim->engine().SetService<SoundCues>(&sound);
  }
  void SetUp() override { Make(); }

  GameControler& gc() { return sim->controler(); }
  engine::Scene& scene() { return sim->scene(); }
  engine::PhysicsWorld& world() { return scene().System<engine::PhysicsWorld>(); }

  engine::Ref<UnitControler> Blue(int model, engine::Vector3 pos) {
    auto go = gc().CreateUnit(model, pos);
    return go ? go->GetComponent<UnitControler>() : engine::Ref<UnitControler>();
  }
  engine::Ref<UnitControler> Red(int model, int x, int z) {
    auto go = gc().CreateUnitRed(model, x, z);
    return go ? go->GetComponent<UnitControler>() : engine::Ref<UnitControler>();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) sim->Step();
  }
  // Frames until `done` holds or `max` frames have run; true if it held.
  template <class F>
  bool FramesUntil(int max, F&& done) {
    for (int i = 0; i < max; ++i) {
      if (done()) return true;
      sim->Step();
    }
    return done();
  }
};

}  // namespace vorkan::testing_support
