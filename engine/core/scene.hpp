#pragma once
// A scene owns its GameObjects. Objects are created at once (Awake runs inside Instantiate) and
// destroyed at the end of the frame; nothing is removed from the object list while the frame
// loop walks it. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/game_object.hpp"
#include "engine/core/object_template.hpp"
#include "engine/core/scene_system.hpp"

namespace vorkan::engine {

class Engine;

class Scene {
 public:
  Scene(Engine& engine, std::string name, int build_index);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  const std::string& name() const { return name_; }
  int buildIndex() const { return build_index_; }
  Engine& engine() const { return *engine_; }

  // An empty object at the origin (Awake of components added later runs at AddComponent).
  Ref<GameObject> CreateGameObject(std::string name, Transform* parent = nullptr);
  // Deep copies of a template or of a live object (scene-author values only; references held
  // by the copied components still point where the original's did).
  Ref<GameObject> Instantiate(const ObjectTemplate& t, Vector3 position, Quaternion rotation,
                              Transform* parent = nullptr);
  Ref<GameObject> Instantiate(const ObjectTemplate& t, Transform* parent = nullptr);
  Ref<GameObject> Instantiate(const GameObject& original, Vector3 position, Quaternion rotation,
                              Transform* parent = nullptr);

  // Deferred to the end of the frame in which `delay` seconds of scaled time have passed.
  // Children go with their parent; OnDestroy runs once per component.
  void Destroy(GameObject& object, float delay = 0);
  void Destroy(Component& component);

  // Active objects only, in creation order; the engine also searches the persistent objects.
  Ref<GameObject> Find(std::string_view name) const;
  Ref<GameObject> FindWithTag(std::string_view tag) const;
  std::vector<Ref<GameObject>> FindGameObjectsWithTag(std::string_view tag) const;
  template <class T>
  Ref<T> FindObjectOfType() const {
    for (const auto& o : objects_) {
      if (o->IsDestroyed() || !o->activeInHierarchy()) continue;
      if (auto c = o->GetComponent<T>()) return c;
    }
    return {};
  }

  const std::vector<std::shared_ptr<GameObject>>& objects() const { return objects_; }
  size_t objectCount() const { return objects_.size(); }

  // Per-scene services (physics world, ...), made on first use.
  template <class T>
  T& System() {
    auto it = systems_.find(std::type_index(typeid(T)));
    if (it == systems_.end()) {
      auto made = std::make_unique<T>(*this);
      T& ref = *made;
      systems_.emplace(std::type_index(typeid(T)), std::move(made));
      system_order_.push_back(&ref);
      return ref;
    }
    return static_cast<T&>(*it->second);
  }
  template <class T>
  T* FindSystem() const {
    auto it = systems_.find(std::type_index(typeid(T)));
    return it == systems_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  const std::vector<SceneSystem*>& systems() const { return system_order_; }

  // True while Instantiate builds a hierarchy (Awake waits until the whole copy exists).
  bool building() const { return building_ > 0; }

 private:
  friend class Engine;
  friend class GameObject;

  std::shared_ptr<GameObject> Build(const ObjectTemplate& t, Transform* parent,
                                    std::vector<std::shared_ptr<GameObject>>& built);
  std::shared_ptr<GameObject> Copy(const GameObject& original, Transform* parent,
                                   std::vector<std::shared_ptr<GameObject>>& built);
  void AwakeAll(const std::vector<std::shared_ptr<GameObject>>& built);
  void Adopt(std::shared_ptr<GameObject> object);

  Engine* engine_;
  std::string name_;
  int build_index_;
  std::vector<std::shared_ptr<GameObject>> objects_;
  std::unordered_map<std::type_index, std::unique_ptr<SceneSystem>> systems_;
  std::vector<SceneSystem*> system_order_;
  int building_ = 0;
};

}  // namespace vorkan::engine
