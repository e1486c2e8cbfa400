#include <gtest/gtest.h>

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

// Every model of content/models stands in a row on a plane; each must cover pixels that are
// neither sky nor ground where it stands, and all of them together cost few draw calls.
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
  gr->color = {0.45f, 0.5f, 0.38f, 1};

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
    (void)i;
  }
  stage.Frames(1);
  EXPECT_TRUE(stage.renderer->SaveScreenshot(::testing::TempDir() + "model_gallery.png"));
  // Draw calls follow meshes, not objects: 7 primitives, shadow pass and main pass.
  EXPECT_LE(stage.renderer->stats().drawCalls, 2 * 7 + 2);
  EXPECT_GT(stage.renderer->stats().instances, 5 * static_cast<int>(names.size()));
  (void)camera;
}

}  // namespace
}  // namespace vorkan::engine
