// Rendering cost of a crowded battlefield: 2,000 copies of the content model "model_tank1"
// (hull, two tracks, turret, barrel: five drawn parts each, 10,000 mesh instances) at
// 800 x 480 in a private Xvfb with software GL (llvmpipe). Reports draw calls per frame (the
// goal is at most 50: batching by mesh keeps them independent of the number of units) and the
// frame time with the GPU work finished. The null renderer's figure is the CPU cost of the
// scene walk and batching alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/null_renderer.hpp"
#include "engine/render/render_components.hpp"
#include "engine/render/window.hpp"
#include "engine/render/xvfb_server.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/ui_components.hpp"

namespace vorkan::engine {
namespace {

constexpr int kUnits = 2000;

struct Battlefield {
  ManualClock clock;
  Engine engine{clock};
  ComponentRegistry registry;
  ContentLibrary library{registry};

  // `close`: the game's own camera height (60 m, pitch 50 degrees) over the middle of the army,
  // which sees part of it; otherwise a high camera that sees all 2,000 units.
  explicit Battlefield(bool shadows = true, bool close = false) {
    RegisterRenderComponents(registry);
    LoadModelTemplates(library, VORKAN_CONTENT_DIR);
    engine.RegisterScene(0, "bench", [](Scene&) {});
    engine.LoadSceneNow(0);
    Scene& s = engine.activeScene();
    auto cam = s.CreateGameObject("Camera");
    cam->transform().SetPosition(close ? Vector3{0, 60, -60} : Vector3{0, 110, -150});
    cam->transform().SetEulerAngles({close ? 50.0f : 40.0f, 0, 0});
    cam->AddComponent<Camera>();
    auto sun = s.CreateGameObject("Sun");
    sun->transform().SetEulerAngles({50, 30, 0});
    auto light = sun->AddComponent<Light>();
    light->shadowDistance = 400;
    light->shadows = shadows;
    auto ground = s.CreateGameObject("Ground");
    ground->transform().SetLocalScale({600, 1, 600});
    ground->AddComponent<MeshRenderer>()->mesh = "plane";
    const ObjectTemplate& tank = library.GetTemplate("model_tank1");
    for (int i = 0; i < kUnits; ++i) {
      const float x = static_cast<float>(i % 50) * 5.0f - 125.0f;
      const float z = static_cast<float>(i / 50) * 6.0f - 100.0f;
      auto u =
          s.Instantiate(tank, {x, 0, z}, Quaternion::Euler(0, static_cast<float>(i * 37 % 360), 0));
      // Team colours go into per-instance data, so they cost no extra draws.
      if (i % 2 == 0) continue;
      if (Transform* hull = u->transform().Find("hull")) {
        hull->gameObject().GetComponent<MeshRenderer>()->color = {0.7f, 0.2f, 0.2f, 1};
      }
    }
  }
};

void ReportFrame(benchmark::State& state, const Renderer& r) {
  state.counters["draw_calls"] = r.stats().drawCalls;
  state.counters["instances"] = r.stats().instances;
  state.counters["batches"] = r.stats().batches;
}

void BM_GlFrame2000Units(benchmark::State& state) {
  XvfbServer xvfb;
  if (!xvfb.ok()) {
    state.SkipWithError(("cannot start Xvfb: " + xvfb.error()).c_str());
    return;
  }
  WindowOptions o;
  o.width = 800;
  o.height = 480;
  o.vsync = false;
  std::string error;
  auto window = Window::Create(o, &error);
  if (!window) {
    state.SkipWithError(("no GL window: " + error).c_str());
    return;
  }
  GlRenderer renderer(*window);
  Battlefield field(state.range(0) != 0, state.range(1) != 0);
  renderer.Attach(field.engine);
  field.engine.Frame(1.0f / 60);  // first upload of meshes
  renderer.Finish();
  for (auto _ : state) {
    window->PumpEvents();
    field.engine.Frame(1.0f / 60);
    renderer.Finish();
    window->Swap();
  }
  ReportFrame(state, renderer);
  state.counters["drawn"] = renderer.stats().instancesDrawn;
  // VORKAN_BENCH_SHOT=DIR keeps a picture of each configuration, to look at.
  if (const char* dir = std::getenv("VORKAN_BENCH_SHOT")) {
    renderer.SaveScreenshot(std::string(dir) + "/bench_render_" + std::to_string(state.range(0)) +
                            std::to_string(state.range(1)) + ".png");
  }
  static bool described = false;
  if (!described) {
    described = true;
    std::printf("GL context: %s\n", window->glDescription().c_str());
  }
}
// Arguments: shadows on (1) or off (0); whole army in view (0) or the game's camera (1).
BENCHMARK(BM_GlFrame2000Units)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->ArgNames({"shadows", "close"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

void BM_NullFrame2000Units(benchmark::State& state) {
  NullRenderer renderer(800, 480);
  Battlefield field;
  renderer.Attach(field.engine);
  for (auto _ : state) field.engine.Frame(1.0f / 60);
  ReportFrame(state, renderer);
}
BENCHMARK(BM_NullFrame2000Units)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame with the interface: a world canvas holding 2,000 life bars (content template
// "lifeBar") and the information panel on a screen canvas; null renderer, so this is the CPU
// cost of layout and quad building on top of the scene walk.
void BM_NullFrame2000UnitsWithLifeBars(benchmark::State& state) {
  NullRenderer renderer(800, 480);
  Battlefield field;
  RegisterUiComponents(field.registry);
  LoadUiTemplates(field.library, VORKAN_CONTENT_DIR);
  renderer.Attach(field.engine);
  Ui ui(field.engine);
  ui.Attach(renderer);
  Scene& s = field.engine.activeScene();
  auto world = s.CreateGameObject("Canvas3D");
  world->AddComponent<Canvas>()->renderMode = Canvas::Mode::World;
  const ObjectTemplate& bar = field.library.GetTemplate("lifeBar");
  int n = 0;
  for (const auto& o : std::vector<std::shared_ptr<GameObject>>(s.objects())) {
    if (o->name != "model_tank1") continue;
    auto b = s.Instantiate(bar, o->transform().position() + Vector3{0, 6, 0},
                           Quaternion::Euler(45, 0, 0), &world->transform());
    b->SetActive(true);
    ++n;
  }
  auto screen = s.CreateGameObject("Canvas");
  screen->AddComponent<Canvas>();
  s.Instantiate(field.library.GetTemplate("panelInfo"), &screen->transform());
  for (auto _ : state) field.engine.Frame(1.0f / 60);
  ReportFrame(state, renderer);
  state.counters["bars"] = n;
}
BENCHMARK(BM_NullFrame2000UnitsWithLifeBars)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorkan::engine

int main(int argc, char** argv) {
  vorkan::engine::log::SetStderrEnabled(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
