#pragma once
// Position, rotation and scale of a scene object, local to its parent, with world read-back.
// Main thread only (workers read published copies, never a Transform).
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/math.hpp"

namespace vorkan::engine {

class GameObject;
class TransformWatch;

enum class Space { World, Self };

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(&owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  ~Transform();

  GameObject& gameObject() const { return *owner_; }

  Vector3 localPosition() const { return local_position_; }
  Quaternion localRotation() const { return local_rotation_; }
  Vector3 localScale() const { return local_scale_; }
  void SetLocalPosition(Vector3 p);
  void SetLocalRotation(Quaternion q);
  void SetLocalScale(Vector3 s);
  Vector3 localEulerAngles() const { return local_rotation_.eulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }

  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 lossyScale() const;
  void SetPosition(Vector3 p);
  void SetRotation(Quaternion q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
  void SetPositionAndRotation(Vector3 p, Quaternion q);

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }

  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;
  Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
  Vector3 InverseTransformDirection(Vector3 world) const {
    return Quaternion::Inverse(rotation()) * world;
  }

  void Translate(Vector3 delta, Space space = Space::Self);
  void Rotate(Vector3 euler, Space space = Space::Self);
  void LookAt(Vector3 world_target, Vector3 up = Vector3::up());

  Transform* parent() const { return parent_; }
  // Re-parents; with world_position_stays the world pose is kept, else the local one.
  void SetParent(Transform* parent, bool world_position_stays = true);
  const std::vector<Transform*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const { return children_.at(static_cast<size_t>(index)); }
  // Direct child by name, or a path "a/b/c" of names; nullptr when absent.
  Transform* Find(std::string_view path) const;
  Transform* root();
  bool IsChildOf(const Transform& other) const;

  // Changes with every write of this transform or an ancestor's (and with a re-parenting):
  // physics compares it to know when a pose was moved by game code. Every write takes a fresh
  // value from one rising counter, so the stamp is the largest value along the chain to the
  // root and can never come back to a value it had before.
  uint64_t changeStamp() const;
  // The stamp of this transform's own last write.
  uint64_t ownStamp() const { return change_; }

 private:
  friend class GameObject;
  friend class TransformWatch;
  void Touched();
  // Queues this transform in its watch, if it has one.
  void Noticed();

  GameObject* owner_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 local_position_;
  Quaternion local_rotation_;
  Vector3 local_scale_ = Vector3::one();
  uint64_t change_ = 0;
  TransformWatch* watch_ = nullptr;
  uint32_t watch_refs_ = 0;   // watchers of this transform in watch_ (records on its object)
  uint32_t watch_index_ = 0;  // its place in watch_'s list
  bool queued_ = false;       // in watch_'s list of written transforms
};

// The transforms written since a system last looked, for a system that mirrors some of them
// (physics): a watched transform queues itself once at its first write, re-parenting or active
// change of its object after each Take, so the system visits those instead of every object.
// Only the transform's own changes queue it, not an ancestor's: a watcher watches root
// transforms, or rechecks the others itself. Main thread only.
class TransformWatch {
 public:
  TransformWatch() = default;
  TransformWatch(const TransformWatch&) = delete;
  TransformWatch& operator=(const TransformWatch&) = delete;
  ~TransformWatch();

  // Counted: it stays watched until as many Unwatch calls. False (and nothing changes) when
  // another watch has it.
  bool Watch(Transform& t);
  void Unwatch(Transform& t);
  bool Watches(const Transform& t) const { return t.watch_ == this; }
  // Moves the transforms queued since the last call into `out` (cleared first).
  void Take(std::vector<Transform*>& out);
  // Queues `t` as if written.
  void Queue(Transform& t);
  // While paused, writes queue nothing: the watcher's own writes, which it has mirrored.
  void SetPaused(bool paused) { paused_ = paused; }

 private:
  friend class Transform;
  void Forget(Transform& t);

  std::vector<Transform*> watched_;
  std::vector<Transform*> queued_;
  bool paused_ = false;
};

}  // namespace vorkan::engine
