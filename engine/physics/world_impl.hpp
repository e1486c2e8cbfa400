#pragma once
// Inside of PhysicsWorld, shared by the world and its components (private to engine/physics).
#include <btBulletDynamicsCommon.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unordered_map>

#include "engine/core/transform.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/physics/ray_grid.hpp"
#include "engine/physics/rigidbody.hpp"

namespace vorkan::engine {

inline btVector3 ToBt(Vector3 v) {
  return {v.x, v.y, v.z};
}
inline btQuaternion ToBt(Quaternion q) {
  return {q.x, q.y, q.z, q.w};
}
inline Vector3 FromBt(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline Quaternion FromBt(const btQuaternion& q) {
  return {q.x(), q.y(), q.z(), q.w()};
}

// What a Bullet collision object stands for (its user index).
enum ObjectKind : int { kColliderObject = 1, kBodyObject = 2 };

struct BodyRec;
struct WatchEntry;

struct ColliderRec {
  enum class Role { None, Static, Trigger, BodyChild };

  uint32_t id = 0;
  BoxCollider* comp = nullptr;
  GameObject* go = nullptr;
  uint32_t body = 0;         // owning body id, 0 for none
  BodyRec* owner = nullptr;  // that body's record (map nodes never move)
  Role role = Role::None;

  std::unique_ptr<btBoxShape> shape;
  std::unique_ptr<btCollisionObject> object;  // used for the Static and Trigger roles
  bool inWorld = false;
  // Its object's transform is in the world's watch (a root transform): the sync visits it only
  // after a change; else it is rechecked at every sync.
  bool watched = false;

  // Last synced values.
  uint64_t stamp = ~uint64_t{0};
  Vector3 size, center, scale;
  bool isTrigger = false;
  int layer = 0;
  OrientedBox box;   // world
  GridItem grid;     // box's place in the ray grid
  Vector3 localPos;  // in the body's frame (BodyChild)
  Quaternion localRot;
};

struct BodyRec {
  // What every step reads of every body, first and together (the walks over all bodies are
  // bound by memory reads).
  uint32_t id = 0;
  bool inWorld = false;
  std::array<bool, 6> freeze{};
  std::unique_ptr<btRigidBody> body;
  std::optional<Vector3> movePos;
  std::optional<Quaternion> moveRot;
  Vector3 force;
  Vector3 lastPos;
  Quaternion lastRot;
  uint64_t stamp = ~uint64_t{0};
  GameObject* go = nullptr;
  std::vector<ColliderRec*> members;  // the colliders that belong to it (any role), by id
  WatchEntry* watchEntry = nullptr;   // the records on its transform, while watched

  Rigidbody* comp = nullptr;
  bool active = false;
  bool watched = false;  // as ColliderRec::watched
  bool shapeDirty = true;
  std::unique_ptr<btCompoundShape> compound;
  btEmptyShape empty;
  std::vector<ColliderRec*> children;  // compound child index order

  // Last applied scene-author values.
  float mass = -1;
  bool kinematic = false, gravity = true;
  float drag = -1, angularDrag = -1;
};

// The records on one watched transform.
struct WatchEntry {
  std::vector<BodyRec*> bodies;
  std::vector<ColliderRec*> colliders;
};

struct PhysicsWorld::Impl {
  explicit Impl(Scene& scene);
  ~Impl();

  Scene* scene;
  LayerMatrix matrix;
  Vector3 gravity{0, -9.81f, 0};
  uint64_t steps = 0;
  int addedSinceOptimize = 0;
  int64_t lastSyncFrame = -1;

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

  uint32_t nextId = 1;
  std::map<uint32_t, ColliderRec> colliders;  // creation order
  std::map<uint32_t, BodyRec> bodies;         // creation order
  // The same records in the same order as flat lists (map nodes never move): the per-step
  // walks go through these, since stepping through the maps' nodes cost an eighth of a
  // 1000-unit battle's time.
  std::vector<ColliderRec*> colliderOrder;
  std::vector<BodyRec*> bodyOrder;

  // What a sync must look at. The records on root transforms are watched: a write, a
  // re-parenting or an active change of their object queues the transform. Every other
  // scene-author value the sync reads is Tracked, so while SceneEditCount() stands still only
  // the queued records and the unwatched ones (below a parent, whose ancestors may move) can
  // differ from the world; any edit, and the first sync, read everything.
  TransformWatch watch;
  std::unordered_map<const Transform*, WatchEntry> watchers;  // elements never move
  std::vector<BodyRec*> unwatchedBodies;                      // creation order
  std::vector<ColliderRec*> unwatchedColliders;               // creation order
  uint64_t syncedEdits = ~uint64_t{0};
  // Scratch of one sync.
  std::vector<Transform*> written;
  std::vector<BodyRec*> bodyWork;
  std::vector<ColliderRec*> colliderWork;

  // Trigger contacts of the last step, as sorted (lower id, higher id) pairs.
  std::vector<std::pair<uint32_t, uint32_t>> contacts;
  struct Report {
    std::shared_ptr<GameObject> target, other;
    bool stay = false;
  };
  std::vector<Report> reports;
  std::vector<const btCollisionObject*> scratch;  // broad-phase results of one query
  // Every collider's box, so that a ray meeting none skips the broad phase (see Raycast).
  RayGrid rayGrid;
  bool useRayGrid = true;
  std::vector<std::unique_ptr<btBoxShape>> retiredShapes;
  std::vector<uint32_t>
      dirty;  // bodies whose compound needs a rebuild  // freed after the next rebuild

  uint32_t AddCollider(BoxCollider& c);
  void RemoveCollider(uint32_t id);
  uint32_t AddBody(Rigidbody& b);
  void RemoveBody(uint32_t id);
  BodyRec* Body(uint32_t id);

  void SyncAll();
  // Puts a new record in the watch or the unwatched list; takes it out of both.
  void Track(BodyRec& b);
  void Track(ColliderRec& c);
  void Untrack(BodyRec& b);
  void Untrack(ColliderRec& c);
  // A watched record whose object got a parent goes to the unwatched list, and back.
  void Retrack(BodyRec& b);
  void Retrack(ColliderRec& c);
  // Recomputes every record's synced state from the scene, ignoring stamps and caches, and
  // compares; false with the first difference in `why`.
  bool Verify(std::string& why) const;
  // True when the body was switched on or off (its colliders change role).
  bool SyncBody(BodyRec& b);
  void SyncCollider(ColliderRec& c);
  void RebuildBody(BodyRec& b);
  void FlushDirtyBodies();
  void MarkDirty(BodyRec& b);
  void SetOwner(ColliderRec& c, uint32_t body);
  uint32_t OwnerOf(const GameObject& go) const;
  void PlaceObject(ColliderRec& c);
  void AutoSync();

  void Step(float dt);
  void FindTriggerContacts();
  void Dispatch();

  // Calls f(ColliderRec&) for every live collider whose broad-phase bounds meet the box
  // [min, max] (bodies expand to their colliders).
  template <class F>
  void ForCandidates(Vector3 min, Vector3 max, F&& f);
};

}  // namespace vorkan::engine
