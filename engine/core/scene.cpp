/*
 * Builds object hierarchies from templates or live objects, keeps them in creation order and looks
 * them up by name or tag. Build and Copy recurse from parent to child, adopting each object and
 * noting it in `built` while building_ is raised. Once it drops, AwakeAll wakes the noted objects,
 * so an Awake finds its whole hierarchy in place. Destruction is passed to the engine, and lookups
 * skip objects already marked destroyed.
 */
#include "engine/core/scene.hpp"

#include <algorithm>
#include <cassert>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

Scene::Scene(Engine& engine, std::string name, int build_index)
    : engine_(&engine), name_(std::move(name)), build_index_(build_index) {}

Scene::~Scene() {
  // Components first: their destructors may still look at their objects.
  for (auto& o : objects_) o->components_.clear();
  // These raw pointers refer to objects owned by systems_, so they go first. Both follow the
  // components, whose destructors can still find the systems alive.
  system_order_.clear();
  systems_.clear();
}

void Scene::Adopt(std::shared_ptr<GameObject> object) {
  object->scene_ = this;
  objects_.push_back(std::move(object));
}

// Expands to an assert on engine_, so it works only inside Scene members and checks nothing when
// NDEBUG is defined.
#define VORKAN_MAIN_THREAD_ONLY() \
  assert(engine_->OnMainThread() && "scene objects are main-thread only")

Ref<GameObject> Scene::CreateGameObject(std::string name, Transform* parent) {
  VORKAN_MAIN_THREAD_ONLY();
  auto go = std::make_shared<GameObject>(*this, std::move(name));
  if (parent) go->transform().SetParent(parent, false);
  Adopt(go);
  return Ref<GameObject>(go);
}

std::shared_ptr<GameObject> Scene::Build(const ObjectTemplate& t, Transform* parent,
                                         std::vector<std::shared_ptr<GameObject>>& built) {
  auto go = std::make_shared<GameObject>(*this, t.name);
  go->tag = t.tag;
  go->layer = t.layer;
  go->active_ = t.active;
  // The parent is set before the local pose, so the template's values are final and relative to
  // that parent.
  if (parent) go->transform().SetParent(parent, false);
  go->transform().SetLocalPosition(t.position);
  go->transform().SetLocalRotation(Quaternion::Euler(t.euler));
  go->transform().SetLocalScale(t.scale);
  Adopt(go);
  // Noted before the children are built, so parents wake before their descendants.
  built.push_back(go);
  for (const ComponentTemplate& ct : t.components) {
    go->Attach(MakeComponent(*ct.type, ct.fields, t.source, ct.library));
  }
  for (const ObjectTemplate& child : t.children) Build(child, &go->transform(), built);
  return go;
}

std::shared_ptr<GameObject> Scene::Copy(const GameObject& original, Transform* parent,
                                        std::vector<std::shared_ptr<GameObject>>& built) {
  auto go = std::make_shared<GameObject>(*this, original.name);
  go->tag = original.tag;
  go->layer = original.layer;
  go->active_ = original.active_;
  if (parent) go->transform().SetParent(parent, false);
  go->transform().SetLocalPosition(original.transform().localPosition());
  go->transform().SetLocalRotation(original.transform().localRotation());
  go->transform().SetLocalScale(original.transform().localScale());
  Adopt(go);
  built.push_back(go);
  for (const auto& c : original.components_) {
    // A component that is destroyed but still listed is left out of the copy.
    if (!c->IsDestroyed()) go->Attach(c->Clone());
  }
  for (const Transform* child : original.transform().children()) {
    Copy(child->gameObject(), &go->transform(), built);
  }
  return go;
}

void Scene::AwakeAll(const std::vector<std::shared_ptr<GameObject>>& built) {
  for (const auto& go : built) {
    // Tested at each object's turn, because an earlier Awake may have destroyed or deactivated a
    // later object. `built` shares ownership, so the pointer stays valid either way.
    if (!go->IsDestroyed() && go->activeInHierarchy()) go->WakeComponents();
  }
}

Ref<GameObject> Scene::Instantiate(const ObjectTemplate& t, Vector3 position, Quaternion rotation,
                                   Transform* parent) {
  VORKAN_MAIN_THREAD_ONLY();
  std::vector<std::shared_ptr<GameObject>> built;
  // A count rather than a flag, so a nested Instantiate would not end the outer one's building
  // state.
  ++building_;
  auto root = Build(t, parent, built);
  // Replaces the template's root position and rotation but keeps its scale. This happens before
  // AwakeAll, so Awake already sees the requested pose.
  root->transform().SetPosition(position);
  root->transform().SetRotation(rotation);
  --building_;
  AwakeAll(built);
  return Ref<GameObject>(root);
}

// Unlike the overload with a pose, this keeps the template's own root position and rotation,
// relative to the parent if there is one.
Ref<GameObject> Scene::Instantiate(const ObjectTemplate& t, Transform* parent) {
  VORKAN_MAIN_THREAD_ONLY();
  std::vector<std::shared_ptr<GameObject>> built;
  ++building_;
  auto root = Build(t, parent, built);
  --building_;
  AwakeAll(built);
  return Ref<GameObject>(root);
}

Ref<GameObject> Scene::Instantiate(const GameObject& original, Vector3 position,
                                   Quaternion rotation, Transform* parent) {
  VORKAN_MAIN_THREAD_ONLY();
  std::vector<std::shared_ptr<GameObject>> built;
  ++building_;
  auto root = Copy(original, parent, built);
  root->transform().SetPosition(position);
  root->transform().SetRotation(rotation);
  --building_;
  AwakeAll(built);
  return Ref<GameObject>(root);
}

void Scene::Destroy(GameObject& object, float delay) {
  VORKAN_MAIN_THREAD_ONLY();
  engine_->ScheduleDestroy(object, delay);
}

void Scene::Destroy(Component& component) {
  engine_->ScheduleDestroy(component);
}

Ref<GameObject> Scene::Find(std::string_view name) const {
  VORKAN_MAIN_THREAD_ONLY();
  for (const auto& o : objects_) {
    // The scene_ test passes over an object that is still listed here but now belongs to another
    // scene.
    if (o->scene_ == this && !o->IsDestroyed() && o->name == name && o->activeInHierarchy()) {
      return Ref<GameObject>(o);
    }
  }
  // An empty Ref compares equal to nullptr, just like one whose object was destroyed.
  return {};
}

Ref<GameObject> Scene::FindWithTag(std::string_view tag) const {
  VORKAN_MAIN_THREAD_ONLY();
  for (const auto& o : objects_) {
    if (o->scene_ == this && !o->IsDestroyed() && o->tag == tag && o->activeInHierarchy()) {
      return Ref<GameObject>(o);
    }
  }
  return {};
}

std::vector<Ref<GameObject>> Scene::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<Ref<GameObject>> out;
  for (const auto& o : objects_) {
    // Same tests and order as FindWithTag, so the first element, if any, is the object that call
    // would return.
    if (o->scene_ == this && !o->IsDestroyed() && o->tag == tag && o->activeInHierarchy()) {
      out.emplace_back(o);
    }
  }
  return out;
}

}  // namespace vorkan::engine
