// Physics hot paths: many ray casts per frame against a scene of boxes, and one fixed step of
// many bodies driven the way units are (MovePosition every step, gravity, a floor).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/physics/rigidbody.hpp"

namespace {

using namespace vorkan::engine;

// A small fixed generator: the same scene and rays in every run.
struct Lcg {
  uint64_t s;
  float Next(float lo, float hi) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<float>(s >> 40) / static_cast<float>(1ull << 24);
  }
};

struct BenchScene {
  ManualClock clock;
  Engine engine{clock};
  BenchScene() {
    engine.RegisterScene(0, "bench", [](Scene&) {});
    engine.LoadSceneNow(0);
  }
  Scene& scene() { return engine.activeScene(); }
  PhysicsWorld& world() { return scene().System<PhysicsWorld>(); }
};

// 500 boxes of 1 to 10 m, some turned, on layers 0, 8 and 9 over a 400 m square; 10,000 rays
// per frame from above and across, a third of them unlimited, masked as the game masks them.
void BM_RaycastsPerFrame(benchmark::State& state) {
  log::SetStderrEnabled(false);
  BenchScene s;
  Lcg rng{42};
  for (int i = 0; i < 500; ++i) {
    auto go = s.scene().CreateGameObject("box");
    go->layer = i % 3 == 0 ? 0 : (i % 3 == 1 ? 8 : 9);
    go->transform().SetPosition({rng.Next(-200, 200), rng.Next(0, 10), rng.Next(-200, 200)});
    go->transform().SetRotation(Quaternion::Euler(0, rng.Next(0, 90), 0));
    auto c = go->AddComponent<BoxCollider>();
    c->size = {rng.Next(1, 10), rng.Next(1, 10), rng.Next(1, 10)};
  }
  s.world().SyncTransforms();
  constexpr int kRays = 10000;
  struct R {
    Vector3 o, d;
    float len;
    int32_t mask;
  };
  std::vector<R> rays;
  for (int i = 0; i < kRays; ++i) {
    R r;
    if (i % 2 == 0) {  // pointer-like: from the sky down at the field
      r.o = {rng.Next(-200, 200), 80, rng.Next(-250, 150)};
      r.d = Vector3{rng.Next(-0.2f, 0.2f), -1, rng.Next(0.2f, 0.8f)}.normalized();
    } else {  // obstacle-like: level rays a few metres long
      r.o = {rng.Next(-200, 200), 1, rng.Next(-200, 200)};
      r.d = Vector3{rng.Next(-1, 1), 0, rng.Next(-1, 1)}.normalized();
    }
    r.len = i % 3 == 0 ? kInfiniteDistance : 8;
    r.mask = i % 4 == 0 ? kAllLayers : LayerBit(8) | LayerBit(9);
    rays.push_back(r);
  }
  int64_t hits = 0;
  for (auto _ : state) {
    RaycastHit hit;
    for (const R& r : rays) hits += s.world().Raycast(r.o, r.d, r.len, r.mask, hit);
  }
  benchmark::DoNotOptimize(hits);
  // Shown in seconds with an SI prefix ("440n" = 0.44 us).
  state.counters["per_ray"] = benchmark::Counter(
      kRays, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RaycastsPerFrame)->Unit(benchmark::kMillisecond);

// N dynamic bodies on a floor under (0, -30, 0), each pushed 0.1 m along +z by MovePosition
// every step (so none sleeps), stepped one fixed step per iteration.
void BM_StepBodies(benchmark::State& state) {
  log::SetStderrEnabled(false);
  BenchScene s;
  s.world().SetGravity({0, -30, 0});
  auto floor = s.scene().CreateGameObject("floor");
  floor->transform().SetPosition({0, -1, 0});
  floor->AddComponent<BoxCollider>()->size = {2000, 2, 2000};
  const int n = static_cast<int>(state.range(0));
  std::vector<Ref<Rigidbody>> bodies;
  const int side = 32;
  for (int i = 0; i < n; ++i) {
    auto go = s.scene().CreateGameObject("unit");
    go->transform().SetPosition({(i % side) * 6.0f - 96, 0.6f, (i / side) * 6.0f - 96});
    auto rb = go->AddComponent<Rigidbody>();
    rb->SetFreezeRotation(true);
    go->AddComponent<BoxCollider>()->size = {2, 1.2f, 3};
    bodies.push_back(rb);
  }
  s.world().SyncTransforms();
  for (int i = 0; i < 10; ++i) s.world().Step(Time::kFixedDeltaTime);  // settle on the floor
  for (auto _ : state) {
    for (auto& rb : bodies) rb->MovePosition(rb->transform().position() + Vector3{0, 0, 0.1f});
    s.world().Step(Time::kFixedDeltaTime);
  }
  state.counters["per_step"] = benchmark::Counter(
      1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_body"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepBodies)->Arg(1000)->Unit(benchmark::kMillisecond);

// 500 seeded boxes on layer 8 in a 400 m square, the same base for each grid benchmark.
void AddBuildings(BenchScene& s) {
  Lcg rng{7};
  for (int i = 0; i < 500; ++i) {
    auto go = s.scene().CreateGameObject("building");
    go->layer = 8;
    go->transform().SetPosition({rng.Next(-200, 200), 0, rng.Next(-200, 200)});
    go->AddComponent<BoxCollider>()->size = {rng.Next(4, 20), 8, rng.Next(4, 20)};
  }
}

// The grid's building pass: one sphere check per cell against 500 boxes.
void BM_CheckSphereGrid(benchmark::State& state) {
  log::SetStderrEnabled(false);
  BenchScene s;
  AddBuildings(s);
  s.world().SyncTransforms();
  int64_t hits = 0;
  for (auto _ : state) {
    for (int x = 0; x < 100; ++x) {
      for (int z = 0; z < 100; ++z) {
        hits += s.world().CheckSphere({x * 4.0f - 200, 0, z * 4.0f - 200}, 2, LayerBit(8));
      }
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["per_check"] = benchmark::Counter(
      1e4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckSphereGrid)->Unit(benchmark::kMillisecond);

// The placement ghost's verdict: one box overlap query (an 18 m footprint, 10 m high) per grid
// point against terrain and 500 buildings, the query a ghost makes every physics step.
void BM_GhostOverlapGrid(benchmark::State& state) {
  log::SetStderrEnabled(false);
  BenchScene s;
  auto ground = s.scene().CreateGameObject("Terrain");
  ground->transform().SetPosition({0, -1.5f, 0});
  ground->AddComponent<BoxCollider>()->size = {2400, 1, 2400};
  AddBuildings(s);
  s.world().SyncTransforms();
  int64_t blocked = 0;
  for (auto _ : state) {
    for (int x = 0; x < 100; ++x) {
      for (int z = 0; z < 100; ++z) {
        const OrientedBox box{
            {x * 4.0f - 200, 3.5f, z * 4.0f - 200}, Quaternion::identity(), {9, 5, 9}};
        blocked += static_cast<int64_t>(s.world().OverlapBox(box, kAllLayers, {}).size());
      }
    }
  }
  benchmark::DoNotOptimize(blocked);
  state.counters["per_query"] = benchmark::Counter(
      1e4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GhostOverlapGrid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
