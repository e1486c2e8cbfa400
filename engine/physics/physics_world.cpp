/*
 * Mirrors colliders and rigid bodies of a scene into a Bullet world, steps it, and answers spatial
 * queries. Game-side values flow in through SyncAll, which compares them with cached copies and
 * change stamps and marks bodies for rebuilding; Step then simulates, writes poses back to the
 * transforms and gathers trigger contacts, which Dispatch reports afterwards. Queries sync at most
 * once per frame, take candidates from the broad phase or a ray grid, and decide on exact boxes.
 * Bodies are synced before colliders, since a collider's role depends on its body being active,
 * and marked bodies are flushed last.
 */
#include "engine/physics/physics_world.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/core/scene.hpp"
#include "engine/physics/camera_ray.hpp"
#include "engine/physics/world_impl.hpp"

namespace vorkan::engine {

namespace {

Vector3 Abs(Vector3 v) {
  return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

bool ActiveInScene(const GameObject& go, const Component& c) {
  return c.enabled && !c.IsDestroyed() && !go.IsDestroyed() && go.activeInHierarchy();
}

// Pose of `go`'s point `p` (and rotation) in the frame of its ancestor `top`, from local values
// only, so it stays bit-stable while the body moves.
void LocalToAncestor(const Transform& from, const Transform& top, Vector3& p, Quaternion& r) {
  for (const Transform* t = &from; t && t != &top; t = t->parent()) {
    p = t->localRotation() * Vector3::Scale(t->localScale(), p) + t->localPosition();
    r = t->localRotation() * r;
  }
  // The Bullet body carries top's position and rotation but has no scale, so top's world scale
  // goes into the point: an offset of (1, 0, 0) under a scale of 2 becomes (2, 0, 0).
  p = Vector3::Scale(top.lossyScale(), p);
}

const LayerMatrix* EngineMatrix(Scene& scene) {
  return scene.engine().Service<const LayerMatrix>();
}

// Gathers the objects whose bounds meet a box. Exact tests run later on the finished list, outside
// the tree walk.
struct AabbCollect : btBroadphaseAabbCallback {
  std::vector<const btCollisionObject*>* out;
  bool process(const btBroadphaseProxy* proxy) override {
    out->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// The same for a ray. Raycast must fill in the inverse direction, signs and length of the base
// class before the callback is used, as BroadPhaseFinds reads them too.
struct RayCollect : btBroadphaseRayCallback {
  std::vector<const btCollisionObject*>* out;
  bool process(const btBroadphaseProxy* proxy) override {
    out->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// True when Bullet's broad-phase ray test, given `from` and the callback's inverse direction,
// signs and length, reports the object that holds `c`: its leaf's box passes the test every
// node on the way passes (a node's box holds its children's, and the test only grows with the
// box), so the leaf is reached. False when unsure (no object, an infinite inverse direction).
bool BroadPhaseFinds(const ColliderRec& c, const btVector3& from, const RayCollect& cb) {
  const btCollisionObject* object = nullptr;
  // A body's child has no broad-phase entry of its own; its body's object stands for it. The child
  // must also be in the children list, because that is what Raycast walks when it meets the body.
  if (c.role == ColliderRec::Role::BodyChild) {
    const BodyRec* b = c.owner;
    if (b && b->inWorld &&
        std::find(b->children.begin(), b->children.end(), &c) != b->children.end()) {
      object = b->body.get();
    }
  } else if (c.inWorld) {
    object = c.object.get();
  }
  if (!object) return false;
  const auto* proxy = static_cast<const btDbvtProxy*>(object->getBroadphaseHandle());
  if (!proxy || !proxy->leaf) return false;
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(cb.m_rayDirectionInverse[i])) return false;
  }
  // As the broad phase tests each node (it subtracts a zero box from the node's bounds).
  const btVector3 zero(0, 0, 0);
  const btVector3 bounds[2] = {proxy->leaf->volume.Mins() - zero,
                               proxy->leaf->volume.Maxs() - zero};
  // btRayAabb2 writes the entry distance here; only its yes or no is used.
  btScalar tmin = 1;
  return btRayAabb2(from, cb.m_rayDirectionInverse, cb.m_signs, bounds, tmin, 0, cb.m_lambda_max);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Impl: bookkeeping

PhysicsWorld::Impl::Impl(Scene& s) : scene(&s) {
  // The matrix is copied, so a later change to the engine's own one reaches this world only
  // through SetLayerMatrix.
  if (const LayerMatrix* m = EngineMatrix(s)) matrix = *m;
  world.setGravity(ToBt(gravity));
  // Static objects are refreshed when game code moves them; only moving ones every step.
  world.setForceUpdateAllAabbs(false);
  // Plain sequential impulses: no randomised constraint order, so runs repeat exactly.
  world.getSolverInfo().m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
}

// Bullet holds raw pointers to objects the records own, so each object still in the world is taken
// out before the records are destroyed.
PhysicsWorld::Impl::~Impl() {
  for (auto& [id, b] : bodies) {
    if (b.inWorld) world.removeRigidBody(b.body.get());
  }
  for (auto& [id, c] : colliders) {
    if (c.inWorld) world.removeCollisionObject(c.object.get());
  }
}

// An unknown id gives null, which lets SetOwner pass 0 to leave a collider without a body.
BodyRec* PhysicsWorld::Impl::Body(uint32_t id) {
  auto it = bodies.find(id);
  return it == bodies.end() ? nullptr : &it->second;
}

// Finds the nearest registered Rigidbody on the object or its ancestors. A disabled one still
// counts as the owner: SyncCollider then treats its colliders as static, and they return to it
// once it is enabled again.
uint32_t PhysicsWorld::Impl::OwnerOf(const GameObject& go) const {
  for (const Transform* t = &go.transform(); t; t = t->parent()) {
    for (const auto& c : t->gameObject().components()) {
      auto* rb = dynamic_cast<Rigidbody*>(c.get());
      if (!rb || rb->IsDestroyed() || rb->physicsId() == 0) continue;
      auto it = bodies.find(rb->physicsId());
      // The record must point back at this very component; an id alone could belong to another
      // record.
      if (it != bodies.end() && it->second.comp == rb) return rb->physicsId();
    }
  }
  return 0;
}

// Creates the record, then links it to its body before SyncCollider, which needs the owner to
// choose a role. The record's address is stored in the order list, the Bullet object and the grid
// entry, so the container must not move its elements when it grows.
uint32_t PhysicsWorld::Impl::AddCollider(BoxCollider& comp) {
  const uint32_t id = nextId++;
  ColliderRec& c = colliders[id];
  colliderOrder.push_back(&c);
  c.id = id;
  comp.id_ = id;
  c.comp = &comp;
  c.go = &comp.gameObject();
  c.object = std::make_unique<btCollisionObject>();
  c.object->setUserIndex(kColliderObject);
  c.object->setUserPointer(&c);
  c.grid.owner = &c;
  Track(c);
  SetOwner(c, OwnerOf(*c.go));
  ++addedSinceOptimize;
  SyncCollider(c);
  FlushDirtyBodies();
  return id;
}

void PhysicsWorld::Impl::RemoveCollider(uint32_t id) {
  auto it = colliders.find(id);
  if (it == colliders.end()) return;
  ColliderRec& c = it->second;
  if (c.inWorld) world.removeCollisionObject(c.object.get());
  c.inWorld = false;
  // Remembered because SetOwner clears c.owner, while the rebuild has to wait until c has left the
  // body's member list.
  BodyRec* b = c.owner;
  SetOwner(c, 0);
  if (b && c.role == ColliderRec::Role::BodyChild) {
    c.role = ColliderRec::Role::None;
    RebuildBody(*b);  // the compound must drop the shape before it goes
  }
  // Contacts hold ids, not pointers; pairs with the removed collider are forgotten here and no
  // report is queued for them.
  contacts.erase(std::remove_if(contacts.begin(), contacts.end(),
                                [&](const auto& p) { return p.first == id || p.second == id; }),
                 contacts.end());
  colliderOrder.erase(std::find(colliderOrder.begin(), colliderOrder.end(), &c));
  rayGrid.Remove(c.grid);
  // The tracking lists point at the record, so it must leave them before it is erased.
  Untrack(c);
  colliders.erase(it);
}

uint32_t PhysicsWorld::Impl::AddBody(Rigidbody& comp) {
  const uint32_t id = nextId++;
  BodyRec& b = bodies[id];
  bodyOrder.push_back(&b);
  b.id = id;
  comp.id_ = id;  // known before the owner search below
  b.comp = &comp;
  b.go = &comp.gameObject();
  b.compound = std::make_unique<btCompoundShape>();
  // Mass 1 and the empty shape are placeholders until RebuildBody sets the real ones. There is no
  // motion state, which is why Step reads the pose from the body itself.
  btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &b.empty);
  b.body = std::make_unique<btRigidBody>(info);
  b.body->setUserIndex(kBodyObject);
  b.body->setUserPointer(&b);
  Track(b);
  SyncBody(b);
  b.body->setLinearVelocity(ToBt(comp.velocity_));
  b.body->setAngularVelocity(ToBt(comp.angular_velocity_));
  MarkDirty(b);
  // Colliders below it now belong to it (or to a body nearer to them): walk its subtree.
  std::vector<const Transform*> stack{&b.go->transform()};
  while (!stack.empty()) {
    const Transform* t = stack.back();
    stack.pop_back();
    for (const Transform* child : t->children()) stack.push_back(child);
    for (const auto& comp : t->gameObject().components()) {
      auto* box = dynamic_cast<BoxCollider*>(comp.get());
      if (!box || box->physicsId() == 0) continue;
      auto it = colliders.find(box->physicsId());
      if (it == colliders.end() || it->second.comp != box) continue;
      ColliderRec& c = it->second;
      const uint32_t owner = OwnerOf(*c.go);
      if (owner == c.body) continue;
      // The old body still has this shape in its collision shape, so it is marked for a rebuild
      // without it. Resetting the role makes SyncCollider treat the collider as a new arrival in
      // its next body and work out its local pose again.
      if (c.role == ColliderRec::Role::BodyChild) {
        if (BodyRec* old = c.owner) MarkDirty(*old);
        c.role = ColliderRec::Role::None;
      }
      SetOwner(c, owner);
      // An impossible stamp defeats the early return in SyncCollider, so the record is read in
      // full.
      c.stamp = ~uint64_t{0};
      SyncCollider(c);
    }
  }
  FlushDirtyBodies();
  return id;
}

void PhysicsWorld::Impl::RemoveBody(uint32_t id) {
  auto it = bodies.find(id);
  if (it == bodies.end()) return;
  BodyRec& b = it->second;
  if (b.inWorld) world.removeRigidBody(b.body.get());
  b.inWorld = false;
  b.children.clear();
  // The list is moved out because erasing the record destroys it. The erase comes before the owner
  // search below, so OwnerOf can no longer find this body.
  const std::vector<ColliderRec*> members = std::move(b.members);
  b.members.clear();
  bodyOrder.erase(std::find(bodyOrder.begin(), bodyOrder.end(), &b));
  Untrack(b);
  bodies.erase(it);
  // Its colliders fall to the next body up, or become static.
  for (ColliderRec* member : members) {
    ColliderRec& c = *member;
    if (c.role == ColliderRec::Role::BodyChild) c.role = ColliderRec::Role::None;
    // The old link now dangles and must be cleared by hand: SetOwner would otherwise follow
    // c.owner into the erased record's member list.
    c.body = 0;
    c.owner = nullptr;
    SetOwner(c, OwnerOf(*c.go));
    c.stamp = ~uint64_t{0};
    SyncCollider(c);
  }
  FlushDirtyBodies();
}

// ---------------------------------------------------------------------------------------------
// Impl: syncing game-side values into Bullet

void PhysicsWorld::Impl::PlaceObject(ColliderRec& c) {
  btTransform t;
  t.setOrigin(ToBt(c.box.center));
  t.setRotation(ToBt(c.box.rotation));
  c.object->setWorldTransform(t);
  c.object->setInterpolationWorldTransform(t);
  // The world does not refresh the bounds of resting objects by itself, so a moved one needs this
  // or the broad phase would keep finding it at its old place.
  if (c.inWorld) world.updateSingleAabb(c.object.get());
}

// Brings one collider's Bullet state in line with its component: it picks a role, returns early if
// nothing differs, then updates shape, world box, place in its body and presence in the world. The
// owner must have been synced first, because its active flag decides between BodyChild and Static.
// Bodies are only marked here; the caller has to run FlushDirtyBodies before the world is used.
void PhysicsWorld::Impl::SyncCollider(ColliderRec& c) {
  using Role = ColliderRec::Role;
  const bool active = ActiveInScene(*c.go, *c.comp);
  BodyRec* body = c.owner;
  const bool body_active = body && body->active;
  // The order of the cases matters: a trigger stays an object of its own even on an active body,
  // and a solid collider whose body is inactive acts as a static one.
  const Role role = !active             ? Role::None
                    : c.comp->isTrigger ? Role::Trigger
                    : body_active       ? Role::BodyChild
                                        : Role::Static;
  const uint64_t stamp = c.go->transform().changeStamp();
  // Nothing moved or changed since the last sync (most colliders at most syncs): the world
  // already holds this state (a collider in the Static or Trigger role is always in it).
  if (role == c.role && stamp == c.stamp && c.shape && c.size == c.comp->size &&
      c.center == c.comp->center && c.layer == c.go->layer) {
    return;
  }

  // Shape: the box's half sizes scaled by the object's world scale.
  const Vector3 scale = Abs(c.go->transform().lossyScale());
  bool shape_changed = false;
  if (!c.shape || c.size != c.comp->size || c.scale != scale) {
    c.size = c.comp->size;
    c.scale = scale;
    // Size (1, 2, 1) at scale (2, 1, 1) gives half sizes (1, 1, 0.5).
    btVector3 half = ToBt(Vector3::Scale(Abs(c.size), scale) * 0.5f);
    // A zero size or scale is raised to a tiny thickness, so Bullet never gets a flat box. c.box,
    // which the exact tests use, keeps the true size.
    half.setMax(btVector3(1e-4f, 1e-4f, 1e-4f));
    // A compound may still point at the old shape: it goes once the body is rebuilt.
    if (c.shape && c.role == Role::BodyChild) retiredShapes.push_back(std::move(c.shape));
    c.shape = std::make_unique<btBoxShape>(half);
    // Bullet keeps its collision margin inside the box; a thin box needs a thinner margin.
    const btScalar smallest = std::min({half.x(), half.y(), half.z()});
    // A smallest half size of 0.02 gives a margin of 0.01; from 0.08 upwards it stays at 0.04.
    c.shape->setMargin(std::min<btScalar>(0.04f, smallest * 0.5f));
    c.object->setCollisionShape(c.shape.get());
    shape_changed = true;
  }
  // A new shape counts as a move too, so the exact box, the grid entry and the broad-phase bounds
  // are all refreshed with it.
  const bool moved = stamp != c.stamp || c.center != c.comp->center || shape_changed;
  if (moved) {
    c.stamp = stamp;
    c.center = c.comp->center;
    c.box = c.comp->ComputeWorldBox();
    rayGrid.Place(c.grid, c.box);
  }
  const int layer = c.go->layer;
  const bool layer_changed = layer != c.layer;
  c.layer = layer;

  if (role == Role::BodyChild && (moved || layer_changed || c.role != Role::BodyChild)) {
    Vector3 p = c.center;
    Quaternion r;
    LocalToAncestor(c.go->transform(), body->go->transform(), p, r);
    // The local pose comes from local values only, so riding along with a moving body leaves it
    // identical. Without this comparison every step would rebuild each moving body.
    if (!(p == c.localPos) || !(r == c.localRot) || shape_changed || layer_changed ||
        c.role != Role::BodyChild) {
      c.localPos = p;
      c.localRot = r;
      MarkDirty(*body);
    }
  } else if (role != Role::BodyChild && c.role == Role::BodyChild) {
    if (body) MarkDirty(*body);
  }

  const bool own_object = role == Role::Static || role == Role::Trigger;
  // Bullet takes the filter group and mask when an object is added, so a new layer or role means
  // taking it out and adding it again below.
  if (c.inWorld && (!own_object || role != c.role || layer_changed)) {
    world.removeCollisionObject(c.object.get());
    c.inWorld = false;
  }
  // Stored after the comparisons with the old role above, and before any flush, since RebuildBody
  // picks its shapes by this field.
  c.role = role;
  if (own_object) {
    if (!c.inWorld) {
      c.object->setCollisionFlags(role == Role::Trigger
                                      ? btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                            btCollisionObject::CF_STATIC_OBJECT
                                      : btCollisionObject::CF_STATIC_OBJECT);
      PlaceObject(c);
      // Triggers meet nothing in Bullet's pair search: their overlaps are found exactly by
      // FindTriggerContacts. Statics collide with the layers their row allows.
      const int group = LayerBit(layer);
      const int mask = role == Role::Trigger ? 0 : matrix.Row(layer);
      world.addCollisionObject(c.object.get(), group, mask);
      // Static objects never wake each other; a moving body still meets them.
      c.object->setActivationState(ISLAND_SLEEPING);
      c.inWorld = true;
    } else if (moved) {
      PlaceObject(c);
    }
  }
}

// Copies changed Rigidbody values into Bullet and returns true when the body was switched on or
// off, which tells SyncAll to sync its colliders as well. While a body is inactive its settings
// are not read; the cached copies still differ when it returns, so nothing is lost.
bool PhysicsWorld::Impl::SyncBody(BodyRec& b) {
  Rigidbody& rb = *b.comp;
  const bool active = ActiveInScene(*b.go, rb);
  const bool switched = active != b.active;
  if (switched) {
    b.active = active;
    if (!active && b.inWorld) {
      world.removeRigidBody(b.body.get());
      b.inWorld = false;
    }
    // Its colliders change role (body child <-> static) in their own sync.
    for (ColliderRec* c : b.members) c->stamp = ~uint64_t{0};
    MarkDirty(b);
    // Makes the pose check below place the body afresh when it is switched on again, even if its
    // object has not moved.
    b.stamp = ~uint64_t{0};
  }
  if (!active) return switched;
  btRigidBody& body = *b.body;
  // The cached mass and kinematic flag are updated in RebuildBody, not here. Marking a body twice
  // before the flush costs nothing, as duplicates are dropped there.
  if (rb.mass != b.mass || rb.isKinematic != b.kinematic) MarkDirty(b);
  if (rb.useGravity != b.gravity) {
    b.gravity = rb.useGravity;
    if (b.gravity) {
      body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
      body.setGravity(ToBt(gravity));
    } else {
      // The flag keeps Bullet from assigning the world's gravity again, and the zero below drops
      // what the body already has.
      body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
      body.setGravity(btVector3(0, 0, 0));
    }
    body.activate(true);
  }
  const std::array<bool, 6> freeze{rb.freezePositionX, rb.freezePositionY, rb.freezePositionZ,
                                   rb.freezeRotationX, rb.freezeRotationY, rb.freezeRotationZ};
  if (freeze != b.freeze) {
    b.freeze = freeze;
    body.setLinearFactor(btVector3(freeze[0] ? 0 : 1, freeze[1] ? 0 : 1, freeze[2] ? 0 : 1));
    body.setAngularFactor(btVector3(freeze[3] ? 0 : 1, freeze[4] ? 0 : 1, freeze[5] ? 0 : 1));
  }
  if (rb.drag != b.drag || rb.angularDrag != b.angularDrag) {
    // The raw values are cached, not the clamped ones: a drag of 3 is applied as 1 and is still
    // seen as unchanged at the next sync.
    b.drag = rb.drag;
    b.angularDrag = rb.angularDrag;
    body.setDamping(std::clamp(rb.drag.get(), 0.0f, 1.0f),
                    std::clamp(rb.angularDrag.get(), 0.0f, 1.0f));
  }
  // Moved by game code since the last step: the body jumps there.
  const uint64_t stamp = b.go->transform().changeStamp();
  // Step stores the stamp of its own writes, so a difference here means that the object or one of
  // its ancestors was moved from outside.
  if (stamp != b.stamp) {
    b.stamp = stamp;
    b.lastPos = b.go->transform().position();
    b.lastRot = b.go->transform().rotation();
    btTransform t;
    t.setOrigin(ToBt(b.lastPos));
    t.setRotation(ToBt(b.lastRot));
    body.setWorldTransform(t);
    body.setInterpolationWorldTransform(t);
    body.activate(true);
    if (b.inWorld) world.updateSingleAabb(&body);
  }
  return switched;
}

// Takes the body out of the world, assembles its shape from the members in the BodyChild role and
// adds it back with fresh mass and filters. It reads role, localPos, localRot and shape of each
// member, so those colliders must be synced beforehand. An inactive body ends up without children
// and outside the world.
void PhysicsWorld::Impl::RebuildBody(BodyRec& b) {
  b.shapeDirty = false;
  btRigidBody& body = *b.body;
  if (b.inWorld) {
    world.removeRigidBody(&body);
    b.inWorld = false;
  }
  b.children.clear();
  if (!b.active) return;
  auto compound = std::make_unique<btCompoundShape>();
  int group = 0, mask = 0;
  for (ColliderRec* member : b.members) {
    ColliderRec& c = *member;
    if (c.role != ColliderRec::Role::BodyChild) continue;
    btTransform local;
    local.setOrigin(ToBt(c.localPos));
    local.setRotation(ToBt(c.localRot));
    compound->addChildShape(local, c.shape.get());
    b.children.push_back(&c);
    // Bullet filters a body as a whole, so the children's bits are merged: with children on layers
    // 3 and 5 the group has bits 3 and 5, and the mask has every layer that either row allows.
    group |= LayerBit(c.layer);
    mask |= matrix.Row(c.layer);
  }
  const Rigidbody& rb = *b.comp;
  b.mass = rb.mass;
  b.kinematic = rb.isKinematic;
  btCollisionShape* shape = b.children.empty() ? static_cast<btCollisionShape*>(&b.empty)
                                               : static_cast<btCollisionShape*>(compound.get());
  // One centred box (the common unit) is used as it is: Bullet's box-box path is much cheaper
  // than its compound path.
  if (b.children.size() == 1 && b.children[0]->localPos == Vector3{} &&
      b.children[0]->localRot == Quaternion::identity()) {
    shape = b.children[0]->shape.get();
  }
  if (b.children.empty()) group = LayerBit(b.go->layer);  // moves, collides with nothing
  // To Bullet a mass of 0 means immovable. A kinematic body needs that, while a dynamic one with
  // zero or negative mass is given a tiny positive mass so it still moves.
  const float mass = b.kinematic ? 0.0f : std::max(rb.mass.get(), 1e-6f);
  btVector3 inertia(0, 0, 0);
  // The empty shape cannot supply an inertia, so a body without children keeps zero.
  if (mass > 0 && !b.children.empty()) shape->calculateLocalInertia(mass, inertia);
  body.setCollisionShape(shape);
  body.setMassProps(mass, inertia);
  body.updateInertiaTensor();
  int flags = body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
  if (b.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  body.setCollisionFlags(flags);
  // A kinematic body is kept from falling asleep, since game code rather than forces drives it.
  body.forceActivationState(b.kinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
  b.compound = std::move(compound);  // the old compound goes only now that Bullet let go
  world.addRigidBody(&body, group, b.children.empty() ? 0 : mask);
  // addRigidBody hands out the world's gravity; a body without gravity keeps none.
  if (!b.gravity) body.setGravity(btVector3(0, 0, 0));
  b.inWorld = true;
}

// Only notes the work, so several changed colliders of one body cost a single rebuild at the next
// flush.
void PhysicsWorld::Impl::MarkDirty(BodyRec& b) {
  b.shapeDirty = true;
  dirty.push_back(b.id);
}

// The one place that links a collider to a body: body, owner and the members list have to agree,
// and Verify checks that they do. Members stay sorted by id, which the binary searches here and in
// Verify rely on, and which gives shapes a fixed order in the compound.
void PhysicsWorld::Impl::SetOwner(ColliderRec& c, uint32_t body) {
  auto by_id = [](const ColliderRec* a, const ColliderRec* b) { return a->id < b->id; };
  if (BodyRec* old = c.owner) {
    auto& m = old->members;
    auto it = std::lower_bound(m.begin(), m.end(), &c, by_id);
    if (it != m.end() && *it == &c) m.erase(it);
  }
  c.body = body;
  c.owner = Body(body);
  if (BodyRec* now = c.owner) {
    auto& m = now->members;
    auto it = std::lower_bound(m.begin(), m.end(), &c, by_id);
    if (it == m.end() || *it != &c) m.insert(it, &c);
  }
}

void PhysicsWorld::Impl::FlushDirtyBodies() {
  // In creation order, each once.
  std::sort(dirty.begin(), dirty.end());
  dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  for (uint32_t id : dirty) {
    // The list holds ids, so a body removed since it was marked is skipped. The flag skips one
    // that was already rebuilt directly, as RemoveCollider does.
    if (BodyRec* b = Body(id); b && b->shapeDirty) RebuildBody(*b);
  }
  dirty.clear();
  // Replaced shapes can go only now that the rebuilt bodies no longer refer to them.
  retiredShapes.clear();
}

namespace {
template <class R>
bool ById(const R* a, const R* b) {
  return a->id < b->id;
}
// Makes no check for duplicates, so a record must not be in the list already; EraseById, in
// contrast, accepts a missing one.
template <class R>
void InsertById(std::vector<R*>& list, R* r) {
  list.insert(std::lower_bound(list.begin(), list.end(), r, ById<R>), r);
}
template <class R>
void EraseById(std::vector<R*>& list, R* r) {
  auto it = std::lower_bound(list.begin(), list.end(), r, ById<R>);
  if (it != list.end() && *it == r) list.erase(it);
}
// Work lists are joined from several sources, such as an unwatched collider that is also a member
// of a switched body, so repeats have to be removed.
template <class R>
void SortUnique(std::vector<R*>& list) {
  std::sort(list.begin(), list.end(), ById<R>);
  list.erase(std::unique(list.begin(), list.end()), list.end());
}
}  // namespace

// Only an object without a parent is watched, because a child's pose also changes when an ancestor
// moves. A record goes either into the watch entry of its transform or into the unwatched list,
// which every sync reads in full.
void PhysicsWorld::Impl::Track(BodyRec& b) {
  Transform& t = b.go->transform();
  b.watched = !t.parent() && watch.Watch(t);
  if (b.watched) {
    // The body keeps a pointer to its map entry, so entries must stay at their address while
    // others come and go.
    b.watchEntry = &watchers[&t];
    b.watchEntry->bodies.push_back(&b);
  } else {
    InsertById(unwatchedBodies, &b);
  }
}

void PhysicsWorld::Impl::Track(ColliderRec& c) {
  Transform& t = c.go->transform();
  c.watched = !t.parent() && watch.Watch(t);
  if (c.watched) {
    watchers[&t].colliders.push_back(&c);
  } else {
    InsertById(unwatchedColliders, &c);
  }
}

// Undoes Track through whichever list it chose. Each Watch that succeeded there is matched by one
// Unwatch here.
void PhysicsWorld::Impl::Untrack(BodyRec& b) {
  if (!b.watched) {
    EraseById(unwatchedBodies, &b);
    return;
  }
  Transform& t = b.go->transform();
  if (auto it = watchers.find(&t); it != watchers.end()) {
    auto& list = it->second.bodies;
    list.erase(std::remove(list.begin(), list.end(), &b), list.end());
    if (list.empty() && it->second.colliders.empty()) watchers.erase(it);
  }
  watch.Unwatch(t);
  b.watched = false;
  b.watchEntry = nullptr;
}

void PhysicsWorld::Impl::Untrack(ColliderRec& c) {
  if (!c.watched) {
    EraseById(unwatchedColliders, &c);
    return;
  }
  Transform& t = c.go->transform();
  if (auto it = watchers.find(&t); it != watchers.end()) {
    auto& list = it->second.colliders;
    list.erase(std::remove(list.begin(), list.end(), &c), list.end());
    // The entry stays while a body is still listed in it, since that body's watchEntry points at
    // it.
    if (list.empty() && it->second.bodies.empty()) watchers.erase(it);
  }
  watch.Unwatch(t);
  c.watched = false;
}

// Moves the record between the two lists after its object gained or lost a parent. A root that
// could not be watched earlier is tried again here.
void PhysicsWorld::Impl::Retrack(BodyRec& b) {
  if (b.watched == !b.go->transform().parent()) return;
  Untrack(b);
  Track(b);
}

void PhysicsWorld::Impl::Retrack(ColliderRec& c) {
  if (c.watched == !c.go->transform().parent()) return;
  Untrack(c);
  Track(c);
}

// Brings every record up to date, by a full walk after any scene-author edit and otherwise through
// a short list of records that can differ. In both cases bodies go first, then colliders, then the
// flush. The list of written transforms is taken at the start, so writes that happen later wait
// for the next sync.
void PhysicsWorld::Impl::SyncAll() {
  watch.Take(written);
  const uint64_t edits = SceneEditCount();
  if (edits != syncedEdits) {
    // Some scene-author value changed somewhere: every record is read.
    syncedEdits = edits;
    for (BodyRec* b : bodyOrder) SyncBody(*b);
    for (ColliderRec* c : colliderOrder) SyncCollider(*c);
    for (Transform* t : written) {
      auto it = watchers.find(t);
      if (it == watchers.end()) continue;
      // Copied: a record that got a parent leaves this list.
      const WatchEntry w = it->second;
      for (BodyRec* b : w.bodies) Retrack(*b);
      for (ColliderRec* c : w.colliders) Retrack(*c);
    }
  } else {
    // Only the records whose transform or object changed, and the unwatched ones, can differ;
    // they are synced in creation order as the whole walk would, the others would not change.
    bodyWork = unwatchedBodies;
    colliderWork = unwatchedColliders;
    for (Transform* t : written) {
      auto it = watchers.find(t);
      // A written transform whose last record has been removed has no entry any more.
      if (it == watchers.end()) continue;
      bodyWork.insert(bodyWork.end(), it->second.bodies.begin(), it->second.bodies.end());
      colliderWork.insert(colliderWork.end(), it->second.colliders.begin(),
                          it->second.colliders.end());
    }
    SortUnique(bodyWork);
    for (BodyRec* b : bodyWork) {
      // Colliders of a body switched on or off change role.
      if (SyncBody(*b))
        colliderWork.insert(colliderWork.end(), b->members.begin(), b->members.end());
    }
    SortUnique(colliderWork);
    for (ColliderRec* c : colliderWork) SyncCollider(*c);
    // Retracking waits until all records are synced. It edits the unwatched lists and watch
    // entries, while these loops run over copies.
    for (BodyRec* b : bodyWork) Retrack(*b);
    for (ColliderRec* c : colliderWork) Retrack(*c);
  }
  FlushDirtyBodies();
  // Objects added one by one leave Bullet's bounding tree lopsided until steps rebalance it
  // bit by bit; after a burst of additions (a scene or a base being built) it is rebuilt at
  // once, which makes ray casts several times faster.
  if (addedSinceOptimize >= 32) {
    broadphase.optimize();
    addedSinceOptimize = 0;
  }
  // Lets AutoSync skip further work for the rest of this frame.
  lastSyncFrame = scene->engine().time().frameCount;
}

// Works out afresh what every record should hold and reports the first difference, changing
// nothing but why. It is meaningful right after a sync; a game-side change made since then shows
// up as a mismatch.
bool PhysicsWorld::Impl::Verify(std::string& why) const {
  using Role = ColliderRec::Role;
  // From the objects' own flags and values, without the caches and stamps the sync keeps.
  auto active_now = [](const GameObject& go, const Component& comp) {
    if (!comp.enabled || comp.IsDestroyed() || go.IsDestroyed()) return false;
    for (const Transform* t = &go.transform(); t; t = t->parent()) {
      if (!t->gameObject().activeSelf()) return false;
    }
    return true;
  };
  auto stamp_now = [](const Transform& tr) {
    uint64_t s = 0;
    for (const Transform* t = &tr; t; t = t->parent()) s = std::max(s, t->ownStamp());
    return s;
  };
  auto fail = [&](const std::string& what, uint32_t id) {
    why = what + " of record " + std::to_string(id);
    return false;
  };
  if (!dirty.empty()) return fail("bodies left to rebuild", dirty.front());
  for (const BodyRec* b : bodyOrder) {
    const Rigidbody& rb = *b->comp;
    const bool active = active_now(*b->go, rb);
    if (active != b->active) return fail("body active flag", b->id);
    if (b->inWorld != active) return fail("body presence in the world", b->id);
    for (size_t i = 0; i < b->members.size(); ++i) {
      if (b->members[i]->owner != b) return fail("body member's owner", b->id);
      if (i > 0 && b->members[i - 1]->id >= b->members[i]->id) return fail("member order", b->id);
    }
    if (!active) continue;
    if (b->stamp != stamp_now(b->go->transform())) return fail("body pose stamp", b->id);
    if (b->gravity != rb.useGravity || b->drag != rb.drag || b->angularDrag != rb.angularDrag ||
        b->mass != rb.mass || b->kinematic != rb.isKinematic) {
      return fail("body settings", b->id);
    }
  }
  for (const ColliderRec* rec : colliderOrder) {
    const ColliderRec& c = *rec;
    const BodyRec* owner = nullptr;
    if (c.body != 0) {
      auto it = bodies.find(c.body);
      if (it == bodies.end()) return fail("collider's body", c.id);
      owner = &it->second;
    }
    if (owner != c.owner) return fail("collider's owner link", c.id);
    if (owner && !std::binary_search(owner->members.begin(), owner->members.end(), rec,
                                     [](auto* x, auto* y) { return x->id < y->id; })) {
      return fail("collider missing from its body's members", c.id);
    }
    const bool active = active_now(*c.go, *c.comp);
    const Role role = !active                                         ? Role::None
                      : c.comp->isTrigger                             ? Role::Trigger
                      : owner && active_now(*owner->go, *owner->comp) ? Role::BodyChild
                                                                      : Role::Static;
    if (role != c.role) return fail("collider role", c.id);
    if (c.inWorld != (role == Role::Static || role == Role::Trigger)) {
      return fail("collider presence in the world", c.id);
    }
    if (c.layer != c.go->layer) return fail("collider layer", c.id);
    if (!(c.size == c.comp->size) || !(c.center == c.comp->center)) {
      return fail("collider size or centre", c.id);
    }
    if (!(c.scale == Abs(c.go->transform().lossyScale()))) return fail("collider scale", c.id);
    if (c.stamp != stamp_now(c.go->transform())) return fail("collider pose stamp", c.id);
    const OrientedBox box = c.comp->ComputeWorldBox();
    // Both boxes come from the same function, so equal inputs have to give equal bits; this is
    // stricter than comparing the values.
    if (std::memcmp(&box, &c.box, sizeof box) != 0) return fail("collider world box", c.id);
    if (c.inWorld) {
      const btTransform& t = c.object->getWorldTransform();
      if (!(FromBt(t.getOrigin()) == c.box.center)) return fail("collider placement", c.id);
    }
    if (role == Role::BodyChild) {
      Vector3 p = c.center;
      Quaternion r;
      LocalToAncestor(c.go->transform(), owner->go->transform(), p, r);
      if (!(p == c.localPos) || !(r == c.localRot)) return fail("collider pose in its body", c.id);
      if (std::find(owner->children.begin(), owner->children.end(), rec) == owner->children.end()) {
        return fail("collider missing from its body's shape", c.id);
      }
    }
  }
  return true;
}

// Queries sync at most once per frame. A change made after the first query of a frame stays unseen
// by later ones until Step or SyncTransforms runs.
void PhysicsWorld::Impl::AutoSync() {
  if (scene->engine().time().frameCount != lastSyncFrame) SyncAll();
}

// ---------------------------------------------------------------------------------------------
// Impl: stepping

void PhysicsWorld::Impl::Step(float dt) {
  // Game-side changes go in first, so the moves and forces below reach bodies with current
  // settings and poses.
  SyncAll();
  for (BodyRec* rec : bodyOrder) {
    BodyRec& b = *rec;
    // Queued moves and forces of a body outside the world are kept, and take effect in the first
    // step after it returns.
    if (!b.inWorld) continue;
    btRigidBody& body = *b.body;
    if (b.movePos || b.moveRot) {
      btTransform t = body.getWorldTransform();
      if (b.movePos) t.setOrigin(ToBt(*b.movePos));
      if (b.moveRot) t.setRotation(ToBt(b.moveRot->normalized()));
      body.setWorldTransform(t);
      // A kinematic body keeps its old interpolation pose: Bullet derives the sweep velocity
      // from the two. A dynamic one is simply placed.
      if (!b.kinematic) body.setInterpolationWorldTransform(t);
      body.activate(true);
      b.movePos.reset();
      b.moveRot.reset();
    }
    // Bullet's factors scale forces and impulses only: a velocity set by game code on a
    // frozen axis is dropped here.
    if (b.freeze != std::array<bool, 6>{}) {
      const btVector3 lin = body.getLinearFactor(), ang = body.getAngularFactor();
      body.setLinearVelocity(body.getLinearVelocity() * lin);
      body.setAngularVelocity(body.getAngularVelocity() * ang);
    }
    // The force acts during this one step and is then cleared, so a lasting push has to be
    // requested again for each step.
    if (b.force != Vector3{}) {
      body.applyCentralForce(ToBt(b.force));
      body.activate(true);
      b.force = {};
    }
  }
  // Exactly one internal step of dt: no sub-steps, no interpolation.
  world.stepSimulation(dt, 0, dt);
  ++steps;
  // The trigger search below and the queries that follow go through the broad phase, so its bounds
  // have to match the poses after the step.
  world.updateAabbs();
  // Stepped bodies move their objects.
  for (BodyRec* rec : bodyOrder) {
    BodyRec& b = *rec;
    if (!b.inWorld) continue;
    const btTransform& t = b.body->getWorldTransform();
    const Vector3 p = FromBt(t.getOrigin());
    const Quaternion q = FromBt(t.getRotation());
    // Exact equality is wanted: a resting body returns the same bits, and skipping the write keeps
    // its transform's stamp, so its colliders and child objects need no sync.
    if (p == b.lastPos && q == b.lastRot) continue;
    Transform& tr = b.go->transform();
    // The world's own write, mirrored right here: it queues nothing, unless the object carries
    // records this body does not update below (a second body).
    watch.SetPaused(true);
    tr.SetPositionAndRotation(p, q);
    watch.SetPaused(false);
    if (const WatchEntry* w = b.watchEntry) {
      bool alone = w->bodies.size() == 1;
      for (const ColliderRec* c : w->colliders) alone = alone && c->owner == &b;
      if (!alone) watch.Queue(tr);
    }
    b.lastPos = p;
    b.lastRot = q;
    // Taking the new stamp marks this write as known. Otherwise the next SyncBody would see an
    // outside move, place the body again and wake it every step.
    b.stamp = tr.changeStamp();
    // Colliders on a moved body (and triggers it carries) follow. Nothing else can have moved
    // since the sync at the start of the step, so the others are left alone.
    for (ColliderRec* member : b.members) SyncCollider(*member);
  }
  FlushDirtyBodies();
  FindTriggerContacts();
}

// Calls f for each collider whose Bullet object has bounds touching the given box. A body hands
// over all of its children, even those far outside the box, so f has to make the exact test
// itself. The candidates sit in the shared scratch list, so f must not start another query that
// would clear it.
template <class F>
void PhysicsWorld::Impl::ForCandidates(Vector3 min, Vector3 max, F&& f) {
  std::vector<const btCollisionObject*>& found = scratch;
  found.clear();
  AabbCollect cb;
  cb.out = &found;
  broadphase.aabbTest(ToBt(min), ToBt(max), cb);
  for (const btCollisionObject* o : found) {
    if (o->getUserIndex() == kColliderObject) {
      f(*static_cast<ColliderRec*>(o->getUserPointer()));
    } else if (o->getUserIndex() == kBodyObject) {
      for (ColliderRec* c : static_cast<BodyRec*>(o->getUserPointer())->children) f(*c);
    }
  }
}

// Finds all trigger overlaps after a step, compares them with those of the previous step and
// queues reports for Dispatch. Bullet's own pair search has no part in this, since triggers are
// added with an empty mask; layers are checked against the matrix here.
void PhysicsWorld::Impl::FindTriggerContacts() {
  std::vector<std::pair<uint32_t, uint32_t>> now;
  for (ColliderRec* rec : colliderOrder) {
    ColliderRec& t = *rec;  // a named reference: lambdas below capture it
    if (t.role != ColliderRec::Role::Trigger) continue;
    Vector3 min, max;
    t.box.Bounds(min, max);
    ForCandidates(min, max, [&](ColliderRec& o) {
      if (o.id == t.id || o.role == ColliderRec::Role::None) return;
      // The zero test matters: colliders without a body share the value 0 and may still touch each
      // other.
      if (t.body != 0 && o.body == t.body) return;  // a body does not touch itself
      if (!matrix.Collides(t.layer, o.layer)) return;
      if (!BoxBox(t.box, o.box)) return;
      // The smaller id goes first, so when triggers 4 and 9 find each other both add (4, 9), and
      // the duplicate removal below leaves one pair.
      now.emplace_back(std::min(t.id, o.id), std::max(t.id, o.id));
    });
  }
  std::sort(now.begin(), now.end());
  now.erase(std::unique(now.begin(), now.end()), now.end());

  // A report goes to the collider's own object and also to its body's object when that is a
  // different one; a collider on the body's own object gets it once.
  auto receivers = [&](const ColliderRec& c, std::vector<std::shared_ptr<GameObject>>& out) {
    out.clear();
    out.push_back(c.go->shared_from_this());
    if (const BodyRec* b = c.owner; b && b->go != c.go) out.push_back(b->go->shared_from_this());
  };
  std::vector<std::shared_ptr<GameObject>> ra, rb;
  for (const auto& pair : now) {
    // contacts holds the sorted pairs of the previous step, so a pair missing from it is new. A
    // pair that parts and meets again therefore begins again.
    const bool began = !std::binary_search(contacts.begin(), contacts.end(), pair);
    ColliderRec& a = colliders.at(pair.first);
    ColliderRec& b = colliders.at(pair.second);
    receivers(a, ra);
    receivers(b, rb);
    auto other_a = a.go->shared_from_this();
    auto other_b = b.go->shared_from_this();
    // In its first step a pair queues an enter report and then a stay report; in later steps it
    // queues a stay report alone. Two plain objects give four reports in the first step and two in
    // each one after.
    if (began) {
      for (auto& r : ra) reports.push_back({r, other_b, false});
      for (auto& r : rb) reports.push_back({r, other_a, false});
    }
    for (auto& r : ra) reports.push_back({r, other_b, true});
    for (auto& r : rb) reports.push_back({r, other_a, true});
  }
  contacts = std::move(now);
}

// Delivers the queued reports. They are moved out first, so reports queued by a handler go to the
// next call and do not disturb this loop.
void PhysicsWorld::Impl::Dispatch() {
  auto pending = std::move(reports);
  reports.clear();
  for (const Report& r : pending) {
    // An earlier handler in this loop may have destroyed either object; the shared pointers in the
    // report keep the memory alive but not the object in use.
    if (r.target->IsDestroyed() || r.other->IsDestroyed()) continue;
    if (!r.target->activeInHierarchy()) continue;
    // Copied: a handler may add or remove components.
    const auto components = r.target->components();
    for (const auto& c : components) {
      // The copied list may contain a component that an earlier handler has just destroyed.
      if (c->IsDestroyed()) continue;
      try {
        if (!r.stay) {
          c->OnTriggerEnter(*r.other);
        } else if (auto* s = dynamic_cast<TriggerStayReceiver*>(c.get())) {
          s->OnTriggerStay(*r.other);
        }
      } catch (const std::exception& e) {
        log::Error("trigger report to a component on {} failed: {}", r.target->name, e.what());
      }
    }
  }
}

// Prefers the body's transform, so a hit on a child collider leads to the object that moves as a
// whole. Null when the hit holds neither a body nor an object.
Transform* RaycastHit::transform() const {
  if (rigidbody) return &rigidbody->transform();
  return gameObject ? &gameObject->transform() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// PhysicsWorld

PhysicsWorld::PhysicsWorld(Scene& scene) : impl_(std::make_shared<Impl>(scene)) {}

// Once the Impl is gone, the weak pointers held by colliders expire and their later Leave finds
// nothing to do.
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::SetGravity(Vector3 g) {
  impl_->gravity = g;
  impl_->world.setGravity(ToBt(g));
  // Bullet hands the new gravity only to awake bodies; sleeping ones get it here too.
  for (auto& [id, b] : impl_->bodies) {
    if (!b.inWorld) continue;
    if (b.gravity) b.body->setGravity(ToBt(g));
    b.body->activate(true);
  }
}

Vector3 PhysicsWorld::gravity() const {
  return impl_->gravity;
}

void PhysicsWorld::SetLayerMatrix(const LayerMatrix& m) {
  impl_->matrix = m;
  // Re-filter everything with the new rows.
  for (auto& [id, c] : impl_->colliders) {
    if (c.inWorld) {
      impl_->world.removeCollisionObject(c.object.get());
      c.inWorld = false;
    }
    // Role None keeps SyncCollider from returning early, so the object is added again with its new
    // mask. A body's child keeps its role, because its filter bits come from the body, and all
    // bodies are rebuilt below.
    c.role = c.role == ColliderRec::Role::BodyChild ? c.role : ColliderRec::Role::None;
    c.stamp = ~uint64_t{0};
    impl_->SyncCollider(c);
  }
  for (auto& [id, b] : impl_->bodies) impl_->MarkDirty(b);
  impl_->FlushDirtyBodies();
}

const LayerMatrix& PhysicsWorld::layerMatrix() const {
  return impl_->matrix;
}

// Normalises the direction, syncs if needed, then looks for the nearest box that passes layer,
// trigger and exact tests. hit is written only when the result is true. The distance is in world
// units along the normalised direction, so the length of the direction passed in does not matter.
bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, float length, int32_t mask,
                           RaycastHit& hit, QueryOptions options) const {
  Impl& w = *impl_;
  const float dir_len = direction.magnitude();
  // The negated comparisons also catch NaN, for which every ordering test is false. A zero
  // direction and a negative length end here as well.
  if (mask == 0 || !(dir_len > 1e-12f) || !(length >= 0) || std::isnan(length)) return false;
  const Vector3 d = direction / dir_len;
  // The cap turns an infinite length into a finite one; otherwise the end point below would not be
  // finite.
  const float len = std::min(length, kMaxRayLength);
  w.AutoSync();

  std::vector<const btCollisionObject*>& found = w.scratch;
  found.clear();
  RayCollect cb;
  cb.out = &found;
  const btVector3 from = ToBt(origin), to = ToBt(origin + d * len);
  for (int i = 0; i < 3; ++i) {
    const float di = i == 0 ? d.x : (i == 1 ? d.y : d.z);
    // A zero component gets a very large finite value in place of infinity, which keeps NaN out of
    // the slab products.
    cb.m_rayDirectionInverse[i] = di == 0.0f ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / di;
    cb.m_signs[i] = cb.m_rayDirectionInverse[i] < 0.0;
  }
  cb.m_lambda_max = len;

  auto test = [&](const ColliderRec& c) -> std::optional<RayBoxHit> {
    if (c.role == ColliderRec::Role::None) return std::nullopt;
    if ((LayerBit(c.go->layer) & mask) == 0) return std::nullopt;
    if (c.role == ColliderRec::Role::Trigger && !options.hitTriggers) return std::nullopt;
    return RayBox(origin, d, len, c.box, options.hitInside);
  };
  const ColliderRec* best = nullptr;
  RayBoxHit best_hit;
  // On equal distances the lower id wins, so the result does not depend on the order in which
  // boxes are visited.
  auto keep = [&](const ColliderRec& c, const RayBoxHit& h) {
    if (!best || h.distance < best_hit.distance ||
        (h.distance == best_hit.distance && c.id < best->id)) {
      best = &c;
      best_hit = h;
    }
  };
  // The answer is the nearest box passing the exact test among those the broad phase finds.
  // The grid hands over every box that can pass it; when none does, nothing is hit, and when
  // the nearest one is among those the broad phase finds, it is the answer. Otherwise (a box
  // the broad phase leaves out, a ray with a non-finite part) the broad phase decides.
  bool decided = false;
  if (w.useRayGrid) {
    bool sure = true;
    // Boxes the ray enters past the best hit so far cannot be nearer, nor tie it.
    const bool walked = w.rayGrid.ForEachAlong(
        origin, d, len,
        [&](void* owner) {
          const ColliderRec& c = *static_cast<const ColliderRec*>(owner);
          if (auto h = test(c)) {
            // A distance that is not finite cannot be ranked, so it sends the whole cast to the
            // broad phase.
            sure = sure && std::isfinite(h->distance);
            keep(c, *h);
          }
        },
        [&] { return best ? best_hit.distance : INFINITY; });
    // The grid's answer stands if the walk completed, all distances were finite, and either
    // nothing was hit or the broad phase would have reported the winner too.
    decided = walked && sure && (!best || BroadPhaseFinds(*best, from, cb));
    // Clearing best makes the second search start afresh; keep ignores the old best_hit while best
    // is null.
    if (!decided) best = nullptr;
  }
  if (!decided) {
    w.broadphase.rayTest(from, to, cb);
    for (const btCollisionObject* o : found) {
      if (o->getUserIndex() == kColliderObject) {
        const auto& c = *static_cast<const ColliderRec*>(o->getUserPointer());
        if (auto h = test(c)) keep(c, *h);
      } else if (o->getUserIndex() == kBodyObject) {
        for (const ColliderRec* c : static_cast<const BodyRec*>(o->getUserPointer())->children) {
          if (auto h = test(*c)) keep(*c, *h);
        }
      }
    }
  }
  if (!best) return false;
  hit.distance = best_hit.distance;
  hit.normal = best_hit.normal;
  hit.point = origin + d * best_hit.distance;
  hit.collider =
      Ref<BoxCollider>(std::static_pointer_cast<BoxCollider>(best->comp->shared_from_this()));
  hit.gameObject = Ref<GameObject>(best->go->shared_from_this());
  // The caller may reuse a hit from an earlier cast, so an old body must not remain in it.
  hit.rigidbody = {};
  // A collider whose body is inactive acts as static, so no body is reported for it.
  if (const BodyRec* b = best->owner; b && b->active) {
    hit.rigidbody =
        Ref<Rigidbody>(std::static_pointer_cast<Rigidbody>(b->comp->shared_from_this()));
  }
  return true;
}

// Chooses the search path, not the answer: Raycast accepts a grid result only where the broad
// phase agrees, and falls back to it otherwise.
void PhysicsWorld::SetRayGrid(bool on) {
  impl_->useRayGrid = on;
}

bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, float length, int32_t mask,
                           QueryOptions options) const {
  RaycastHit ignored;
  return Raycast(origin, direction, length, mask, ignored, options);
}

bool PhysicsWorld::Raycast(const Ray& ray, RaycastHit& hit, float length, int32_t mask,
                           QueryOptions options) const {
  return Raycast(ray.origin, ray.direction, length, mask, hit, options);
}

// A radius of 0 tests a single point; a negative or NaN radius finds nothing. The bounds of the
// sphere choose the candidates and SphereBox decides.
bool PhysicsWorld::CheckSphere(Vector3 center, float radius, int32_t mask,
                               QueryOptions options) const {
  Impl& w = *impl_;
  if (!(radius >= 0)) return false;
  w.AutoSync();
  const Vector3 r{radius, radius, radius};
  bool any = false;
  w.ForCandidates(center - r, center + r, [&](const ColliderRec& c) {
    // ForCandidates cannot be stopped early, so once a hit is known the remaining calls return at
    // once.
    if (any || c.role == ColliderRec::Role::None) return;
    if ((LayerBit(c.go->layer) & mask) == 0) return;
    if (c.role == ColliderRec::Role::Trigger && !options.hitTriggers) return;
    any = SphereBox(center, radius, c.box);
  });
  return any;
}

std::vector<Ref<BoxCollider>> PhysicsWorld::OverlapSphere(Vector3 center, float radius,
                                                          int32_t mask,
                                                          QueryOptions options) const {
  Impl& w = *impl_;
  std::vector<Ref<BoxCollider>> out;
  if (!(radius >= 0)) return out;
  w.AutoSync();
  const Vector3 r{radius, radius, radius};
  std::vector<const ColliderRec*> hits;
  w.ForCandidates(center - r, center + r, [&](const ColliderRec& c) {
    if (c.role == ColliderRec::Role::None) return;
    if ((LayerBit(c.go->layer) & mask) == 0) return;
    if (c.role == ColliderRec::Role::Trigger && !options.hitTriggers) return;
    if (SphereBox(center, radius, c.box)) hits.push_back(&c);
  });
  // The broad phase reports in tree order; sorting by id gives a repeatable result in creation
  // order.
  std::sort(hits.begin(), hits.end(), [](auto* a, auto* b) { return a->id < b->id; });
  for (const ColliderRec* c : hits) {
    out.emplace_back(std::static_pointer_cast<BoxCollider>(c->comp->shared_from_this()));
  }
  return out;
}

// Collects the colliders that share a point with the box, in creation order. Passing a collider as
// ignore lets it test its own box without finding itself; null excludes nothing.
std::vector<Ref<BoxCollider>> PhysicsWorld::OverlapBox(const OrientedBox& box, int32_t mask,
                                                       QueryOptions options,
                                                       const BoxCollider* ignore) const {
  Impl& w = *impl_;
  std::vector<Ref<BoxCollider>> out;
  w.AutoSync();
  Vector3 lo, hi;
  box.Bounds(lo, hi);
  std::vector<const ColliderRec*> hits;
  w.ForCandidates(lo, hi, [&](const ColliderRec& c) {
    if (c.role == ColliderRec::Role::None || c.comp == ignore) return;
    if ((LayerBit(c.go->layer) & mask) == 0) return;
    if (c.role == ColliderRec::Role::Trigger && !options.hitTriggers) return;
    if (BoxBox(box, c.box)) hits.push_back(&c);
  });
  std::sort(hits.begin(), hits.end(), [](auto* a, auto* b) { return a->id < b->id; });
  for (const ColliderRec* c : hits) {
    out.emplace_back(std::static_pointer_cast<BoxCollider>(c->comp->shared_from_this()));
  }
  return out;
}

// Applies the same filters as OverlapBox but builds no list, which suits callers that need only a
// yes or no.
bool PhysicsWorld::CheckBox(const OrientedBox& box, int32_t mask, QueryOptions options,
                            const BoxCollider* ignore) const {
  Impl& w = *impl_;
  w.AutoSync();
  Vector3 lo, hi;
  box.Bounds(lo, hi);
  bool any = false;
  w.ForCandidates(lo, hi, [&](const ColliderRec& c) {
    if (any || c.role == ColliderRec::Role::None || c.comp == ignore) return;
    if ((LayerBit(c.go->layer) & mask) == 0) return;
    if (c.role == ColliderRec::Role::Trigger && !options.hitTriggers) return;
    any = BoxBox(box, c.box);
  });
  return any;
}

// Syncs at once whatever the frame, so queries after it see changes made since the last sync.
void PhysicsWorld::SyncTransforms() {
  impl_->SyncAll();
}

// why may be null; a local string then takes the message.
bool PhysicsWorld::VerifySync(std::string* why) const {
  std::string ignored;
  return impl_->Verify(why ? *why : ignored);
}

// Trigger reports gathered here wait for AfterFixedStep, so handlers never run while Step is
// walking its record lists. Several calls in a row let reports pile up in order.
void PhysicsWorld::FixedStep(float dt) {
  impl_->Step(dt);
}

void PhysicsWorld::AfterFixedStep() {
  impl_->Dispatch();
}

// Runs both halves for callers that drive the world directly, so handlers have been called by the
// time it returns.
void PhysicsWorld::Step(float dt) {
  FixedStep(dt);
  AfterFixedStep();
}

// Counts registered records, including inactive bodies that are outside Bullet's world at the
// moment.
int PhysicsWorld::bodyCount() const {
  return static_cast<int>(impl_->bodies.size());
}
int PhysicsWorld::colliderCount() const {
  return static_cast<int>(impl_->colliders.size());
}
uint64_t PhysicsWorld::stepCount() const {
  return impl_->steps;
}

}  // namespace vorkan::engine
