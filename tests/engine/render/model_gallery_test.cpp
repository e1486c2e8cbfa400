#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/core/content.hpp"
#include "engine/core/game_object.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/render_components.hpp"
#include "tests/engine/render/gl_test_support.hpp"

namespace vorkan::engine {
namespace {

// Every model of content/models stands in a row on a plane; each must cover the pixel
// 0.6 m above where it stands (not bare ground), and all of them together cost few draw calls.
TEST(ModelGallery, EveryContentModelRendersInFewDrawCalls) {
  testing::GlStage stage;
  VORKAN_START_GL(stage, 800, 480);
  ComponentRegistry registry;
  RegisterRenderComponents(registry);
  ContentLibrary library(registry);
  ASSERT_NO_THROW(LoadModelTemplates(library, VORKAN_CONTENT_DIR));
  Scene& s = stage.engine->activeScene();
  auto cam = s.CreateGameObject("Camera");
  cam->transform().SetPosition({0, 30, -50});
  cam->transform().SetEulerAngles({30, 0, 0});
  auto& camera = *cam->AddComponent<Camera>();
  auto sun = s.CreateGameObject("Sun");
  sun->transform().SetEulerAngles({55, -35, 0});
  sun->AddComponent<Light>();
  auto ground = s.CreateGameObject("Ground");
  ground->transform().SetLocalScale({300, 1, 300});
  auto gr = ground->AddComponent<MeshRenderer>();
  gr->mesh = "plane";
  gr->color = {0.3f, 0.32f, 0.5f, 1};  // bluish, unlike every model colour

  std::vector<std::string> names;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(VORKAN_CONTENT_DIR) / "models")) {
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 10u);
  std::vector<Vector3> spots;
  int units = 0, buildings = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // Two rows: units in front, buildings (wider) behind.
    static const std::set<std::string> kBuildings = {
        "model_center",  "model_generator", "model_extractor", "model_factory", "model_tankfactory",
        "model_airport", "model_parking",   "model_turret",    "model_cannon"};
    const bool building = kBuildings.count(names[i]) > 0;
    const Vector3 at = building ? Vector3{-60.0f + static_cast<float>(buildings++) * 15, 0, 25}
                                : Vector3{-36.0f + static_cast<float>(units++) * 7.5f,
                                          names[i] == "model_drone" ? 4.0f : 0, -12};
    s.Instantiate(library.GetTemplate(names[i]), at, Quaternion::Euler(0, 200, 0));
    spots.push_back(at);
  }
  stage.Frames(1);
  EXPECT_TRUE(stage.renderer->SaveScreenshot(::testing::TempDir() + "model_gallery.png"));
  const auto px = stage.renderer->ReadPixels();
  const int w = stage.renderer->width(), h = stage.renderer->height();
  auto pixel_at = [&](Vector3 world) {
    const Vector3 p = camera.WorldToScreenPoint(world, w, h);
    return stage.Pixel(px, std::clamp(static_cast<int>(p.x), 0, w - 1),
                       std::clamp(static_cast<int>(p.y), 0, h - 1));
  };
  const Rgba8 ground_px = pixel_at({0, 0, 6});  // bare ground between the rows
  for (size_t i = 0; i < names.size(); ++i) {
    const Rgba8 p = pixel_at(spots[i] + Vector3{0, 0.6f, 0});
    const int diff =
        std::abs(p.r - ground_px.r) + std::abs(p.g - ground_px.g) + std::abs(p.b - ground_px.b);
    EXPECT_GT(diff, 30) << names[i] << " does not show where it stands";
  }
  // Draw calls follow meshes, not objects: 7 primitives, shadow pass and main pass.
  EXPECT_LE(stage.renderer->stats().drawCalls, 2 * 7 + 2);
  EXPECT_GT(stage.renderer->stats().instances, 5 * static_cast<int>(names.size()));
}

}  // namespace
}  // namespace vorkan::engine
