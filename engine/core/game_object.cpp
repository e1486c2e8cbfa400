#include "engine/core/game_object.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/core/scene.hpp"

namespace vorkan::engine {

GameObject::GameObject(Scene& scene, std::string n)
    : name(std::move(n)), scene_(&scene), transform_(*this) {}

GameObject::~GameObject() = default;

bool GameObject::ComputeActiveInHierarchy() const {
  if (!active_) return false;
  const Transform* parent = transform_.parent();
  return !parent || parent->gameObject().activeInHierarchy();
}

void GameObject::ActiveChanged() {
  // A destroyed object (let go of by its parent) has no component left to wake.
  if (!IsDestroyed()) ++detail::activity_changes;
  if (active_cache_ < 0) return;  // its subtree is invalid already
  std::vector<GameObject*> stack{this};
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    if (go->active_cache_ < 0) continue;
    go->active_cache_ = -1;
    for (Transform* child : go->transform_.children()) stack.push_back(&child->gameObject());
  }
}

void GameObject::WakeComponents() {
  // Index loop: an Awake may add components, which then wake in the same pass.
  for (size_t i = 0; i < components_.size(); ++i) {
    auto c = components_[i];
    if (c->awoken_ || c->IsDestroyed()) continue;
    c->awoken_ = true;
    scene_->engine().AddPendingStart(*c);
    try {
      c->Awake();
    } catch (const std::exception& e) {
      log::Error("Awake of a component on {} failed: {}", name, e.what());
    }
  }
}

void GameObject::Attach(std::shared_ptr<Component> component) {
  component->owner_ = this;
  component->owner_keep_ = shared_from_this();
  components_.push_back(component);
  if (!scene_->building() && activeInHierarchy()) WakeComponents();
}

void GameObject::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  ActiveChanged();
  transform_.Noticed();  // a watcher of this object's transform sees it come or go
  if (!active) return;
  // Objects made while inactive wake when they first become active.
  std::vector<GameObject*> stack{this};
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    if (!go->active_) continue;
    go->WakeComponents();
    for (Transform* child : go->transform_.children()) stack.push_back(&child->gameObject());
  }
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* c : t->children_) {
      if (c->gameObject().name == part) {
        next = c;
        break;
      }
    }
    if (!next) return nullptr;
    t = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(t);
}

}  // namespace vorkan::engine
