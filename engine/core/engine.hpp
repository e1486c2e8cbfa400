#pragma once
// The frame loop, the scene registry and the engine-wide services.
//
// One frame, in this order:
//   pending Starts -> fixed steps (0.02 s of scaled time each, accumulated, at most 5 per frame:
//   FixedUpdate, scene systems' FixedStep, AfterFixedStep) -> Update -> routines -> LateUpdate
//   -> render hooks -> EndOfFrame routines -> deferred destroys -> pending scene load.
// Main thread only. Tests call Frame(dt) with exact frame times.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/time.hpp"

namespace vorkan::engine {

class Engine {
 public:
  // Fills a freshly made scene with its objects (from content or from code).
  using SceneBuilder = std::function<void(Scene&)>;

  explicit Engine(Clock& clock);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  Clock& clock() const { return *clock_; }
  Time& time() { return time_; }
  const Time& time() const { return time_; }

  void RegisterScene(int build_index, std::string name, SceneBuilder builder);
  bool HasScene(int build_index) const { return scenes_.count(build_index) > 0; }
  // Loads at the end of the current frame (or at the next frame when called between frames).
  void LoadScene(int build_index);
  // Loads at once; for start-up and tests, never from inside a frame.
  void LoadSceneNow(int build_index);
  Scene& activeScene() { return *active_; }
  // Objects that survive scene loads live here.
  Scene& persistentScene() { return *persistent_; }
  // Moves a root object (with its children) to the persistent scene.
  void DontDestroyOnLoad(GameObject& object);

  // Searches the active scene, then the persistent objects.
  Ref<GameObject> Find(std::string_view name) const;
  Ref<GameObject> FindWithTag(std::string_view tag) const;

  // Runs one frame of `unscaled_dt` real seconds.
  void Frame(float unscaled_dt);
  // Called by the render stage of each frame (renderer, UI, audio listeners).
  void AddRenderHook(std::function<void()> hook) { render_hooks_.push_back(std::move(hook)); }

  // Calls OnApplicationQuit on every component and destroys every scene.
  void Quit();
  bool quitting() const { return quitting_; }

  // Engine-wide services by type (settings store, device facts, audio, ...), not owned.
  // The key is the type without const: SetService<const Config> is found by Service<Config>
  // and Service<const Config>.
  template <class T>
  void SetService(T* service) {
    services_[std::type_index(typeid(T))] = const_cast<std::remove_const_t<T>*>(service);
  }
  template <class T>
  T* Service() const {
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second);
  }

  // Scene objects belong to the thread that made the engine; a debug build stops a call from
  // any other thread (a worker must go through the published records instead).
  bool OnMainThread() const { return std::this_thread::get_id() == main_thread_; }

  // Queues an awoken component for Start at the beginning of the next frame.
  void AddPendingStart(Component& component);
  // Lists a component whose routines the frame loop resumes (StartRoutine calls this).
  void AddRoutineOwner(Component& component);
  // Routine bookkeeping for Component: start order, the wait a routine has just begun, and
  // owners with finished or stopped routines to free.
  uint64_t NextRoutineSeq() { return ++routine_seq_; }
  void ScheduleRoutine(Component& owner, uint64_t seq, const RoutineWait& wait);
  void AddRoutineSweep(Component& owner);

  // Schedules a deferred destroy (Scene::Destroy calls this).
  void ScheduleDestroy(GameObject& object, float delay);
  void ScheduleDestroy(Component& component);

 private:
  // Calls f(object, component) for every component of live, active objects of both scenes.
  template <class F>
  void ForEachLive(F&& f);
  void RunStarts();
  void RunFixedSteps();
  void RunPhase(std::vector<std::shared_ptr<Component>>& list, void (Component::*hook)(),
                const char* what);
  struct RoutineRef;
  // One routine phase; end_of_frame selects the EndOfFrame waits.
  void RunRoutinePhase(bool end_of_frame);
  // Resumes the due routines of one owner, `refs` sorted by start order; those that cannot
  // run now (owner inactive, or the wait not over) are kept for later.
  void ResumeOwner(Component& c, RoutineRef* refs, size_t n, bool end_of_frame);
  void Requeue(RoutineRef ref);
  void RunDestroys();
  void DestroyNow(GameObject& object);
  void UnloadActive();

  Clock* clock_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  Time time_;
  double fixed_accumulator_ = 0;
  std::map<int, std::pair<std::string, SceneBuilder>> scenes_;
  std::unique_ptr<Scene> persistent_;
  std::unique_ptr<Scene> active_;
  int pending_load_ = -1;
  bool in_frame_ = false;
  bool quitting_ = false;
  std::vector<std::function<void()>> render_hooks_;
  std::unordered_map<std::type_index, void*> services_;  // typed by the key

  struct PendingDestroy {
    std::weak_ptr<GameObject> object;
    std::weak_ptr<Component> component;
    double due = 0;
  };
  std::vector<PendingDestroy> pending_destroys_;
  // Routines by what they wait for. Owners resume in the order they were listed (their first
  // StartRoutine, or the first after all their routines had ended), each owner's routines in
  // start order; only routines with a chance to be due are visited.
  struct RoutineRef {
    uint64_t order = 0;  // the owner's routine_order_
    uint64_t seq = 0;    // the routine's start order
    std::weak_ptr<Component> owner;
    double until = 0;  // timed waits: when it is due
    WaitKind kind = WaitKind::None;
    bool operator<(const RoutineRef& o) const {
      return order != o.order ? order < o.order : seq < o.seq;
    }
  };
  uint64_t routine_seq_ = 0, routine_order_ = 0;
  // Seconds and RealSeconds waits: min-heaps by due time.
  std::vector<RoutineRef> scaled_waits_, real_waits_;
  std::vector<RoutineRef> frame_waits_;  // NextFrame and Until: looked at every frame
  std::vector<RoutineRef> end_waits_;    // EndOfFrame
  // While a phase runs: the owner whose turn it is, the first order not yet listed when the
  // phase began, the phase's due waits and owners with routines to free (min-heaps by order).
  bool in_phase_ = false, end_phase_ = false;
  uint64_t phase_current_ = 0, phase_limit_ = 0;
  std::vector<RoutineRef> phase_due_, phase_sweeps_;
  // Owners with routines to free at their next turn, and those left without any routine.
  std::vector<RoutineRef> routine_sweeps_;
  std::vector<std::weak_ptr<Component>> routine_unlist_;
  std::vector<RoutineRef> routine_keep_, routine_group_;  // scratch of a phase
  // Awoken components waiting for their Start; `parked` ones were disabled or inactive at the
  // last check, which stands while no enabled flag changed and no object's activity did.
  struct PendingStart {
    std::weak_ptr<Component> component;
    bool parked = false;
  };
  std::vector<PendingStart> pending_starts_, pending_scratch_;
  uint64_t starts_checked_edits_ = ~uint64_t{0}, starts_checked_activity_ = ~uint64_t{0};
  // Started components that override each hook, in start order; destroyed ones are dropped
  // before their memory can go (end of frame, scene unload).
  std::vector<std::shared_ptr<Component>> update_list_, fixed_update_list_, late_update_list_;
  bool lists_dirty_ = false;
  bool sweep_needed_ = false;  // an object was destroyed or moved scenes since the last sweep
  void DropDestroyedFromLists();
};

}  // namespace vorkan::engine
