/*
 * Keeps each pose local to its parent and works out world poses on demand by walking up to the
 * root; nothing is cached, so no child needs updating when an ancestor moves. World setters
 * convert into the parent's space and end in the local setters, which stamp the write through
 * Touched and queue the transform in its TransformWatch. Transform and watch point at each other,
 * so whichever is destroyed first clears the other's pointer. The watcher drains the queue with
 * Take.
 */
#include "engine/core/transform.hpp"

#include <algorithm>

#include "engine/core/game_object.hpp"

namespace vorkan::engine {

namespace {
// One rising counter per thread (transforms are main-thread only; a test may run engines on
// several threads, each with its own objects).
thread_local uint64_t write_counter = 0;
}  // namespace

Transform::~Transform() {
  if (watch_) watch_->Forget(*this);
}

void Transform::Touched() {
  change_ = ++write_counter;
  if (watch_) Noticed();
}

void Transform::Noticed() {
  // queued_ keeps duplicates out: ten writes between two Take calls leave one entry.
  if (watch_ && !queued_ && !watch_->paused_) {
    queued_ = true;
    watch_->queued_.push_back(this);
  }
}

void Transform::SetLocalPosition(Vector3 p) {
  local_position_ = p;
  Touched();
}
void Transform::SetLocalRotation(Quaternion q) {
  local_rotation_ = q.normalized();
  Touched();
}
void Transform::SetLocalScale(Vector3 s) {
  local_scale_ = s;
  Touched();
}

Vector3 Transform::position() const {
  return parent_ ? parent_->TransformPoint(local_position_) : local_position_;
}

Quaternion Transform::rotation() const {
  return parent_ ? (parent_->rotation() * local_rotation_).normalized() : local_rotation_;
}

Vector3 Transform::lossyScale() const {
  return parent_ ? Vector3::Scale(parent_->lossyScale(), local_scale_) : local_scale_;
}

Vector3 Transform::TransformPoint(Vector3 local) const {
  return position() + rotation() * Vector3::Scale(lossyScale(), local);
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
  const Vector3 s = lossyScale();
  const Vector3 v = Quaternion::Inverse(rotation()) * (world - position());
  // An axis scaled to zero has no inverse; it gives 0 here instead of infinity or NaN.
  auto div = [](float a, float b) { return std::fabs(b) < 1e-12f ? 0.0f : a / b; };
  return {div(v.x, s.x), div(v.y, s.y), div(v.z, s.z)};
}

void Transform::SetPosition(Vector3 p) {
  SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(Quaternion q) {
  SetLocalRotation(parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q);
}

void Transform::SetPositionAndRotation(Vector3 p, Quaternion q) {
  SetPosition(p);
  SetRotation(q);
}

void Transform::Translate(Vector3 delta, Space space) {
  SetPosition(position() + (space == Space::Self ? rotation() * delta : delta));
}

void Transform::Rotate(Vector3 euler, Space space) {
  const Quaternion r = Quaternion::Euler(euler);
  if (space == Space::Self) {
    SetLocalRotation(local_rotation_ * r);
  } else {
    SetRotation(r * rotation());
  }
}

void Transform::LookAt(Vector3 world_target, Vector3 up) {
  const Vector3 d = world_target - position();
  // Within about 1e-6 units of the target there is no usable direction, so the rotation stays.
  if (d.sqrMagnitude() > 1e-12f) SetRotation(Quaternion::LookRotation(d, up));
}

void Transform::SetParent(Transform* parent, bool world_position_stays) {
  if (parent == parent_ || parent == this) return;
  if (parent && parent->IsChildOf(*this)) return;  // would make a cycle
  // Read the world pose before parent_ changes: these getters walk the current chain.
  const Vector3 wp = position();
  const Quaternion wr = rotation();
  const Vector3 ws = lossyScale();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  owner_->ActiveChanged();  // active in the hierarchy depends on the new parents
  if (world_position_stays) {
    SetPosition(wp);
    SetRotation(wr);
    const Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
    // A parent scale near zero leaves the world scale as the local one; otherwise a world scale of
    // 6 under a parent of 2 gives 3.
    auto div = [](float a, float b) { return std::fabs(b) < 1e-12f ? a : a / b; };
    SetLocalScale({div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)});
  }
  // Needed when the local pose is kept: no setter ran, yet the world pose may differ.
  Touched();
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

bool Transform::IsChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_) {
    if (t == &other) return true;
  }
  return false;
}

uint64_t Transform::changeStamp() const {
  // An own stamp of 5 under a parent's 7 gives 7; the child's next write takes a number above
  // both, so it shows too.
  uint64_t s = change_;
  for (const Transform* t = parent_; t; t = t->parent_) s = std::max(s, t->change_);
  return s;
}

// ---------------------------------------------------------------------------------------------
// TransformWatch

TransformWatch::~TransformWatch() {
  for (Transform* t : watched_) {
    t->watch_ = nullptr;
    t->watch_refs_ = 0;
    t->queued_ = false;
  }
}

bool TransformWatch::Watch(Transform& t) {
  if (t.watch_ && t.watch_ != this) return false;
  if (t.watch_refs_++ == 0) {
    t.watch_ = this;
    t.watch_index_ = static_cast<uint32_t>(watched_.size());
    watched_.push_back(&t);
  }
  return true;
}

void TransformWatch::Unwatch(Transform& t) {
  if (t.watch_ != this || t.watch_refs_ == 0) return;
  if (--t.watch_refs_ == 0) Forget(t);
}

void TransformWatch::Forget(Transform& t) {
  Transform* last = watched_.back();
  // Constant-time removal: the last entry fills the gap. Forgetting A in [A, B, C] leaves [C, B]
  // with C's index now 0.
  watched_[t.watch_index_] = last;
  last->watch_index_ = t.watch_index_;
  watched_.pop_back();
  if (t.queued_) queued_.erase(std::find(queued_.begin(), queued_.end(), &t));
  t.watch_ = nullptr;
  t.watch_refs_ = 0;
  t.queued_ = false;
}

void TransformWatch::Take(std::vector<Transform*>& out) {
  out.clear();
  // The swap also hands the caller's old buffer back for reuse. Forget no longer reaches the taken
  // pointers, so use them before any of those transforms is destroyed.
  out.swap(queued_);
  for (Transform* t : out) t->queued_ = false;
}

void TransformWatch::Queue(Transform& t) {
  if (t.watch_ != this) return;
  const bool paused = paused_;
  // Noticed refuses to queue while paused, so the pause is lifted for this one call.
  paused_ = false;
  t.Noticed();
  paused_ = paused;
}

}  // namespace vorkan::engine
