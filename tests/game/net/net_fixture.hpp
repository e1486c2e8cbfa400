#pragma once
// An engine with a manual clock, one scene holding the Internet object, and a recording
// stand-in service on loopback. Frames are stepped exactly; between frames the fixture waits for
// network activity on the client's transfers (never a fixed sleep).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/random.hpp"
#include "engine/core/scene.hpp"
#include "engine/http/http_client.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/memory_settings_store.hpp"
#include "game/net/internet.hpp"
#include "game/net/service_link.hpp"
#include "game/state/z.hpp"
#include "tests/game/net/stand_in_service.hpp"

namespace vorkan::test {

class NetFixture : public testing::Test {
 protected:
  StandInService service;
  engine::ManualClock clock;
  engine::MemorySettingsStore store;
  std::unique_ptr<engine::Device> device;
  ServiceLink link;
  std::unique_ptr<engine::Engine> engine;
  engine::Ref<Internet> net;

  // Extra objects for the scene (the loading scene's LoadGame, for one).
  virtual void Populate(engine::Scene&) {}

  void SetUp() override {
    Z::ResetForTests();
    Internet::singleton.reset();
    engine::Random::InitState(5);
    const auto dir =
        std::filesystem::path(testing::TempDir()) /
        ("net_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    device = std::make_unique<engine::Device>(dir);
    link.url = service.Url();
    engine = std::make_unique<engine::Engine>(clock);
    engine->SetService<engine::SettingsStore>(&store);
    engine->SetService<engine::Device>(device.get());
    engine->SetService<ServiceLink>(&link);
    engine->RegisterScene(0, "net", [this](engine::Scene& s) {
      net = s.CreateGameObject("Internet")->AddComponent<Internet>();
      Populate(s);
    });
    engine->RegisterScene(1, "next", [](engine::Scene&) {});
    engine->LoadSceneNow(0);
    engine->Frame(1.0f / 60);
  }
  void TearDown() override {
    engine.reset();
    Internet::singleton.reset();
    Internet::averageFps = nullptr;
    Z::ResetForTests();
  }

  // One frame of `dt` seconds after waiting (at most 20 ms) for the transfers to move.
  void Step(float dt = 1.0f / 60) {
    if (net) net->http().PumpWaiting(20);
    engine->Frame(dt);
  }
  // Steps until `done` holds; false after `frames` frames.
  bool StepUntil(const std::function<bool()>& done, int frames = 400, float dt = 1.0f / 60) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Step(dt);
    }
    return done();
  }
  // Frames of no time, waiting on the network between them, until `done` holds: what the
  // service and the client do meanwhile happens without the game's clocks moving.
  bool Settle(const std::function<bool()>& done, int rounds = 400) {
    return StepUntil(done, rounds, 0.0f);
  }
  // Steps `seconds` of frame time in frames of `dt`.
  void StepFor(double seconds, float dt = 0.05f) {
    for (double t = 0; t < seconds - 1e-9; t += dt) Step(dt);
  }
  bool Idle() { return net->pendingRequests() == 0; }
};

}  // namespace vorkan::test
