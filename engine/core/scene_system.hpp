#pragma once
// A per-scene service that the frame loop steps (the physics world, for one). It lives and dies
// with its scene. Main thread only.
namespace vorkan::engine {

class SceneSystem {
 public:
  virtual ~SceneSystem() = default;
  // After every FixedUpdate of one physics step (dt = fixed step seconds).
  virtual void FixedStep(float /*dt*/) {}
  // After FixedStep: report contacts (trigger enters) to components.
  virtual void AfterFixedStep() {}
};

}  // namespace vorkan::engine
