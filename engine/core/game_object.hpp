#pragma once
// A scene object: name, tag, layer, active flag, one Transform and its components.
// Owned by its Scene through std::shared_ptr; game code holds Ref<GameObject>.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/tracked.hpp"
#include "engine/core/transform.hpp"

namespace vorkan::engine {

class Scene;

class GameObject : public Lifetime, public std::enable_shared_from_this<GameObject> {
 public:
  GameObject(Scene& scene, std::string name);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  std::string name;
  std::string tag = "Untagged";
  Tracked<int> layer = 0;  // 0..31

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  Scene& scene() const { return *scene_; }

  bool activeSelf() const { return active_; }
  // Cached: asked for every component in every phase and by every physics sync, while it
  // changes only with SetActive and re-parenting (which invalidate the subtree).
  bool activeInHierarchy() const {
    if (active_cache_ < 0) active_cache_ = ComputeActiveInHierarchy() ? 1 : 0;
    return active_cache_ != 0;
  }
  // Deactivated objects and their children get no lifecycle calls and no routine steps.
  void SetActive(bool active);
  bool CompareTag(std::string_view t) const { return tag == t; }

  // Adds a component; Awake runs at once when the object is active in the scene.
  template <class T, class... Args>
  Ref<T> AddComponent(Args&&... args) {
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    Attach(c);
    return Ref<T>(c);
  }
  void Attach(std::shared_ptr<Component> component);

  template <class T>
  Ref<T> GetComponent() const {
    for (const auto& c : components_) {
      if (auto t = std::dynamic_pointer_cast<T>(c); t && !c->IsDestroyed()) return Ref<T>(t);
    }
    return {};
  }
  template <class T>
  std::vector<Ref<T>> GetComponents() const {
    std::vector<Ref<T>> out;
    for (const auto& c : components_) {
      if (auto t = std::dynamic_pointer_cast<T>(c); t && !c->IsDestroyed()) out.emplace_back(t);
    }
    return out;
  }
  // Depth first, this object first; inactive children are searched too when include_inactive.
  template <class T>
  Ref<T> GetComponentInChildren(bool include_inactive = false) const {
    if (auto c = GetComponent<T>()) return c;
    for (Transform* child : transform_.children()) {
      const GameObject& go = child->gameObject();
      if (!include_inactive && !go.activeSelf()) continue;
      if (auto c = go.GetComponentInChildren<T>(include_inactive)) return c;
    }
    return {};
  }
  template <class T>
  Ref<T> GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent()) {
      if (auto c = t->gameObject().GetComponent<T>()) return c;
    }
    return {};
  }
  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

  Ref<GameObject> ref() { return Ref<GameObject>(shared_from_this()); }

 private:
  friend class Scene;
  friend class Engine;

  friend class Transform;

  // Runs Awake once on every component that has not had it yet.
  void WakeComponents();
  bool ComputeActiveInHierarchy() const;
  // Drops the cached flag of this object and its subtree.
  void ActiveChanged();

  Scene* scene_;
  Transform transform_;
  bool active_ = true;
  // activeInHierarchy once known, -1 until then. A valid cache implies valid caches up the
  // chain (the flag is computed from the parent's), so invalidation stops at invalid nodes.
  mutable int8_t active_cache_ = -1;
  std::vector<std::shared_ptr<Component>> components_;
};

}  // namespace vorkan::engine
