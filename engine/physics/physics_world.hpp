#pragma once
// One physics world per scene, on Bullet. Obtained with scene.System<PhysicsWorld>(); the
// engine steps it once per fixed step (0.02 s, no hidden sub-steps) after FixedUpdate, then
// calls AfterFixedStep, which reports trigger contacts. Main thread only.
//
// Step order: transforms moved by game code are pushed into the world, pending MovePosition /
// MoveRotation are applied, Bullet integrates one step of exactly dt, stepped bodies write
// their pose back to their objects, then trigger overlaps are found. Contacts that began in
// the step are reported (OnTriggerEnter) to the components of both sides in AfterFixedStep.
//
// Queries (Raycast, CheckSphere, OverlapSphere, CheckBox, OverlapBox) use Bullet's broad phase and
// exact box tests (box_math.hpp). They see the poses of the last step, of the last
// SyncTransforms(), or of the first query of the current frame (each frame's first query re-syncs
// moved objects). Code that moves an object and queries it in the same frame calls SyncTransforms()
// in between.
//
// Determinism: bodies are added to Bullet in creation order, the solver runs unrandomised, and
// every list the world walks is ordered by creation, so the same scene stepped the same way
// ends bit-identical in one process.
//
// Limits: colliders are boxes; a Rigidbody's origin is its centre of mass; a body's layer
// filtering uses the union of its colliders' layers; objects moved to the persistent scene
// leave their scene's world (and the engine steps only the active scene's world); a collider
// re-parented under another body stays with its old one (re-add it after re-parenting).
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/game_object.hpp"
#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene_system.hpp"
#include "engine/physics/box_math.hpp"
#include "engine/physics/layers.hpp"

namespace vorkan::engine {

class Scene;
class BoxCollider;
class Rigidbody;
struct Ray;

inline constexpr float kInfiniteDistance = std::numeric_limits<float>::infinity();
// An "unlimited" ray is cast this far (metres): far past any battlefield.
inline constexpr float kMaxRayLength = 1.0e6f;

// The nearest hit of a ray cast. `gameObject` is the object of the collider that was hit (a
// child's own object for a collider on a child), `rigidbody` the body it belongs to, if any;
// transform() is the body's transform when there is one (a tap on a unit's hull finds the
// unit), else the collider's.
struct RaycastHit {
  Vector3 point;
  Vector3 normal;
  float distance = 0;  // metres from the ray origin
  Ref<BoxCollider> collider;
  Ref<GameObject> gameObject;
  Ref<Rigidbody> rigidbody;

  Transform* transform() const;
};

struct QueryOptions {
  // Trigger colliders take part in queries unless this is false.
  bool hitTriggers = true;
  // A ray that starts inside a box passes through that box (it cannot hit the collider it
  // starts in, as a unit's own hull does not block its obstacle rays). With hitInside the box
  // is hit at distance 0 instead, with the normal against the ray: a segment test.
  bool hitInside = false;
};

// Components that want a report for every step in which a trigger contact lasts (placement
// ghosts) derive from this beside their component base.
class TriggerStayReceiver {
 public:
  virtual ~TriggerStayReceiver() = default;
  virtual void OnTriggerStay(GameObject& other) = 0;
};

class PhysicsWorld : public SceneSystem {
 public:
  explicit PhysicsWorld(Scene& scene);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // Metres per second squared; (0, -9.81, 0) until a scene sets its own.
  void SetGravity(Vector3 g);
  Vector3 gravity() const;

  // Which layers collide; a world takes the engine's LayerMatrix service when one is set.
  void SetLayerMatrix(const LayerMatrix& m);
  const LayerMatrix& layerMatrix() const;

  // Nearest hit along `direction` (need not be unit length) within `length` metres
  // (kInfiniteDistance allowed) on the layers of `mask`. Equal distances go to the collider
  // made first. False and `hit` untouched when nothing is hit.
  bool Raycast(Vector3 origin, Vector3 direction, float length, int32_t mask, RaycastHit& hit,
               QueryOptions options = {}) const;
  bool Raycast(Vector3 origin, Vector3 direction, float length = kInfiniteDistance,
               int32_t mask = kDefaultRaycastLayers, QueryOptions options = {}) const;
  bool Raycast(const Ray& ray, RaycastHit& hit, float length = kInfiniteDistance,
               int32_t mask = kDefaultRaycastLayers, QueryOptions options = {}) const;

  // True when a collider of `mask` shares a point with the sphere (touching counts).
  bool CheckSphere(Vector3 center, float radius, int32_t mask = kAllLayers,
                   QueryOptions options = {}) const;
  // Every such collider, in creation order.
  std::vector<Ref<BoxCollider>> OverlapSphere(Vector3 center, float radius,
                                              int32_t mask = kAllLayers,
                                              QueryOptions options = {}) const;

  // True when a collider of `mask` shares a point with the box (touching counts). `ignore`,
  // when given, is left out: a ghost asks about everything but its own volume.
  bool CheckBox(const OrientedBox& box, int32_t mask = kAllLayers, QueryOptions options = {},
                const BoxCollider* ignore = nullptr) const;
  // Every such collider, in creation order.
  std::vector<Ref<BoxCollider>> OverlapBox(const OrientedBox& box, int32_t mask = kAllLayers,
                                           QueryOptions options = {},
                                           const BoxCollider* ignore = nullptr) const;

  // Ray casts first ask a grid of every collider's bounds whether any box may be hit, and skip
  // Bullet's broad phase when none can; the answers are the same either way. Off: the broad
  // phase alone (tests and benchmarks compare the two).
  void SetRayGrid(bool on);

  // Pushes poses, sizes, layers and active flags changed by game code into the world.
  void SyncTransforms();
  // For tests: recomputes what every collider and body should hold from the scene alone (no
  // stamps, no cached flags) and compares it with what the last sync left; false with the
  // first difference in `why`.
  bool VerifySync(std::string* why = nullptr) const;

  // One step of exactly dt seconds (the engine calls it; tests may call Step directly).
  void FixedStep(float dt) override;
  void AfterFixedStep() override;
  // FixedStep then AfterFixedStep.
  void Step(float dt);

  int bodyCount() const;
  int colliderCount() const;
  uint64_t stepCount() const;

  struct Impl;
  // Components hold a weak link: the world may go first (scene teardown).
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorkan::engine
