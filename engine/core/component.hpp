#pragma once
// Base of every behaviour attached to a scene object.
//
// Lifecycle, driven by the Engine's frame loop: Awake at creation (Instantiate), Start at the
// beginning of the next frame, then FixedUpdate per physics step, Update, LateUpdate once per
// frame; OnDestroy once when the object is destroyed (end of frame). Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/core/routine.hpp"
#include "engine/core/tracked.hpp"

namespace vorkan::engine {

class GameObject;
class Transform;
class Scene;
class Engine;
struct Time;

class Component : public Lifetime, public std::enable_shared_from_this<Component> {
 public:
  Component() = default;
  // A copy (Instantiate from a live object) takes the scene-author values, not the runtime state.
  Component(const Component& other)
      : Lifetime(other), std::enable_shared_from_this<Component>(), enabled(other.enabled) {}
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(GameObject& /*other*/) {}
  virtual void OnApplicationQuit() {}

  // A fresh copy of this component's scene-author values (see ComponentOf).
  virtual std::shared_ptr<Component> Clone() const = 0;

  // Which per-frame hooks the type overrides; the frame loop calls only those.
  enum Hook : uint32_t { kUpdate = 1, kFixedUpdate = 2, kLateUpdate = 4, kAllHooks = 7 };
  virtual uint32_t Hooks() const { return kAllHooks; }

  GameObject& gameObject() const { return *owner_; }
  Transform& transform() const;
  Scene& scene() const;
  Engine& engine() const;
  const Time& time() const;
  bool hasOwner() const { return owner_ != nullptr; }
  bool started() const { return started_; }

  // Runs `routine` at once up to its first wait, then from the frame loop. Several routines
  // may share a name (a second start gives a second instance).
  void StartRoutine(std::string name, Routine routine);
  // Ends every running routine of that name.
  void StopRoutine(std::string_view name);
  void StopAllRoutines();
  bool IsRoutineRunning(std::string_view name) const;
  int RoutineCount() const { return static_cast<int>(routines_.size()); }

  Tracked<bool> enabled = true;

 private:
  friend class GameObject;
  friend class Scene;
  friend class Engine;

  struct RunningRoutine {
    std::string name;
    Routine::Handle handle;
    uint64_t seq = 0;      // start order, engine-wide
    bool stopped = false;  // finished or stopped; the frame loop frees it at a safe point
  };
  // Runs routine `index` until its next wait and hands the wait to the frame loop; false when
  // it has finished (or failed, logged).
  bool Step(size_t index);
  void AnchorWait(Routine::Handle h);
  RunningRoutine* FindRoutine(uint64_t seq);
  // Marks a routine finished or stopped; the frame loop frees it.
  void Retire(RunningRoutine& r);
  // Frees finished and stopped routines.
  void SweepRoutines();
  void Destroyed();

  GameObject* owner_ = nullptr;
  // Keeps the owner's memory valid for as long as anyone holds this component (a Ref to a
  // destroyed unit may still ask for its object); the object drops its components when it is
  // destroyed, which ends the cycle.
  std::shared_ptr<GameObject> owner_keep_;
  bool awoken_ = false;
  bool started_ = false;
  bool routine_listed_ = false;  // the frame loop knows it as a routine owner
  bool routine_sweep_ = false;   // has retired routines to free
  uint64_t routine_order_ = 0;   // the frame loop's order of owners (order of listing)
  std::vector<RunningRoutine> routines_;
};

// CRTP helper: gives a component its Clone.
// CRTP helper: gives a component its Clone, and tells the frame loop which hooks it overrides
// (a hook named through Derived that is still Component's own was not overridden).
template <class Derived, class Base = Component>
class ComponentOf : public Base {
 public:
  using Base::Base;
  std::shared_ptr<Component> Clone() const override {
    return std::make_shared<Derived>(static_cast<const Derived&>(*this));
  }
  uint32_t Hooks() const override {
    using Plain = void (Component::*)();
    return (std::is_same_v<decltype(&Derived::Update), Plain> ? 0u : Component::kUpdate) |
           (std::is_same_v<decltype(&Derived::FixedUpdate), Plain> ? 0u : Component::kFixedUpdate) |
           (std::is_same_v<decltype(&Derived::LateUpdate), Plain> ? 0u : Component::kLateUpdate);
  }
};

}  // namespace vorkan::engine
