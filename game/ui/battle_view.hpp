#pragma once
// The battle as a player sees it: dresses a battlefield scene built in code (terrain, the
// "Canvas3D" and "minimap" roots, the fog object, the scene controller) with what a window
// shows: the main camera and its gestures, the sun, the ground and its scattered rocks and
// trees, the world canvas for life bars, the screen canvas with the minimap square in the
// lower-left corner (166 of 800 reference pixels), its top-down camera, unit icons and the
// base marker, the fog plane with its texture, a frame-rate label, a centre button and the
// sound player. The battle's rules are untouched: only looks and the camera are added.
//
// Main thread, once, before the scene's first frame.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"

namespace vorkan::engine {
class ComponentRegistry;
class ContentLibrary;
class Engine;
class GameObject;
class Scene;
}  // namespace vorkan::engine

namespace vorkan {

struct BattleViewOptions {
  // Ground position of the enemy base's centre for the minimap marker "imgBase2"; none: no marker.
  std::optional<engine::Vector3> enemyBase;
  // Ground point the camera first looks at (from 100 m up); none: over the player's base.
  std::optional<engine::Vector3> lookAt;
  // Seed of the scattered decoration (the same field every run).
  unsigned decorationSeed = 7;
  int rocks = 90;
  int trees = 120;
  // A line at the foot of the screen telling how to leave ("txtHint"); empty: none.
  std::string hint;
};

// Minimap icons that units make as plain objects under the minimap root get their look here:
// each frame the icons without a rectangle receive the "minimapUnit" (blue) or "minimapUnit2"
// (red) rectangle and image, and every dressed icon's anchored position follows its object's
// local position (where the unit code puts it: x / 12 + 83, z / 12 + 83 reference units).
class MinimapIcons : public engine::ComponentOf<MinimapIcons> {
 public:
  engine::Ref<engine::GameObject> minimap;
  void LateUpdate() override;
};

// Life bars that units make as plain objects under "Canvas3D" (a bar with a child "imgLife"
// whose x scale is the fill) get the look of the "lifeBar" template: a dark 80 x 8 frame with
// a green fill, on the world canvas (0.05 m per unit: 4 m wide).
class LifeBarLooks : public engine::ComponentOf<LifeBarLooks> {
 public:
  engine::Ref<engine::GameObject> canvas3D;
  void LateUpdate() override;
};

// The main camera's view on the minimap: the outline of the ground it sees (a trapezoid, near
// edge to far edge, cut at 1000 m), drawn over the square each frame.
class MinimapView : public engine::ComponentOf<MinimapView> {
 public:
  engine::Ref<engine::GameObject> minimap;
  void LateUpdate() override;
};

// Explosions (objects named "explosion", the battle's effect template) get motion: a flash
// that swells and fades in half a second and a smoke puff that rises and thins out over the
// effect's life. Only looks: the effect's own lifetime is untouched.
class ExplosionLooks : public engine::ComponentOf<ExplosionLooks> {
 public:
  void LateUpdate() override;
};

class ExplosionAnim : public engine::ComponentOf<ExplosionAnim> {
 public:
  static constexpr float kFlash = 0.5f;  // seconds of scaled time
  static constexpr float kSmoke = 3.5f;
  void Start() override;
  void Update() override;

 private:
  float age_ = 0;
  engine::Vector3 base_scale_{1, 1, 1};
  engine::Ref<engine::GameObject> smoke_;
};

// Adds the view to `scene`; `library` (may be null) gives the interface templates.
void DressBattleView(engine::Scene& scene, const engine::ContentLibrary* library,
                     const BattleViewOptions& options);

// The interface templates of content/ui (life bars, minimap icons, the base marker) in a
// library of their own, made the engine's ContentLibrary service while this lives (units look
// their life bar up there), for a battle whose own library knows no interface types.
class InterfaceLibrary {
 public:
  InterfaceLibrary(engine::Engine& engine, const std::filesystem::path& content);
  ~InterfaceLibrary();
  InterfaceLibrary(const InterfaceLibrary&) = delete;
  InterfaceLibrary& operator=(const InterfaceLibrary&) = delete;
  const engine::ContentLibrary& library() const { return *library_; }

 private:
  engine::Engine* engine_;
  engine::ContentLibrary* previous_;
  std::unique_ptr<engine::ComponentRegistry> registry_;
  std::unique_ptr<engine::ContentLibrary> library_;
};

// Anchored minimap position of a ground point (reference units from the minimap's corner).
inline engine::Vector2 MinimapPoint(engine::Vector3 p) {
  return {p.x / 12 + 83, p.z / 12 + 83};
}

}  // namespace vorkan
