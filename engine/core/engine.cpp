#include "engine/core/engine.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "engine/core/log.hpp"

namespace vorkan::engine {

namespace {
template <class F>
void Guarded(const GameObject& go, const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log::Error("{} of a component on {} failed: {}", what, go.name, e.what());
  }
}
}  // namespace

Engine::Engine(Clock& clock)
    : clock_(&clock),
      persistent_(std::make_unique<Scene>(*this, "DontDestroyOnLoad", -1)),
      active_(std::make_unique<Scene>(*this, "Empty", -1)) {}

Engine::~Engine() {
  if (!quitting_) Quit();
}

void Engine::RegisterScene(int build_index, std::string name, SceneBuilder builder) {
  scenes_[build_index] = {std::move(name), std::move(builder)};
}

void Engine::LoadScene(int build_index) {
  if (!scenes_.count(build_index)) {
    log::Error("no scene with build index {}", build_index);
    return;
  }
  pending_load_ = build_index;
}

void Engine::UnloadActive() {
  for (auto& o : active_->objects_) {
    if (!o->IsDestroyed() && o->scene_ == active_.get() && !o->transform().parent()) DestroyNow(*o);
  }
  DropDestroyedFromLists();
  active_.reset();
}

void Engine::LoadSceneNow(int build_index) {
  assert(!in_frame_ && "inside a frame a scene loads at its end: use LoadScene");
  auto it = scenes_.find(build_index);
  if (it == scenes_.end()) {
    log::Error("no scene with build index {}", build_index);
    return;
  }
  UnloadActive();
  active_ = std::make_unique<Scene>(*this, it->second.first, build_index);
  it->second.second(*active_);
  // One line per scene change: a reader of the log (or a scripted player) knows where the game is.
  log::Info("scene {} \"{}\" loaded", build_index, it->second.first);
}

void Engine::DontDestroyOnLoad(GameObject& object) {
  GameObject& root = object.transform().root()->gameObject();
  if (root.scene_ == persistent_.get()) return;
  Scene* from = root.scene_;
  std::vector<GameObject*> stack{&root};
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    auto& list = from->objects_;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == go; });
    if (it != list.end()) persistent_->objects_.push_back(*it);
    go->scene_ = persistent_.get();
    for (Transform* c : go->transform().children()) stack.push_back(&c->gameObject());
  }
  // The old list keeps its entries until the next sweep: it may be walked right now.
  sweep_needed_ = true;
}

Ref<GameObject> Engine::Find(std::string_view name) const {
  if (auto r = active_->Find(name)) return r;
  return persistent_->Find(name);
}

Ref<GameObject> Engine::FindWithTag(std::string_view tag) const {
  if (auto r = active_->FindWithTag(tag)) return r;
  return persistent_->FindWithTag(tag);
}

void Engine::ScheduleDestroy(GameObject& object, float delay) {
  if (object.IsDestroyed()) return;
  pending_destroys_.push_back({object.weak_from_this(), {}, time_.time + std::max(0.0f, delay)});
}

void Engine::ScheduleDestroy(Component& component) {
  if (component.IsDestroyed()) return;
  pending_destroys_.push_back({{}, component.weak_from_this(), time_.time});
}

// Calls f(component) for every awake component of live, active objects of both scenes. The
// object lists are walked by index over the sizes at the start: objects made meanwhile wait
// for the next phase, and nothing is removed until the destroy stage.
template <class F>
void Engine::ForEachLive(F&& f) {
  for (Scene* s : {persistent_.get(), active_.get()}) {
    const size_t n = s->objects_.size();
    for (size_t i = 0; i < n; ++i) {
      GameObject* go = s->objects_[i].get();
      if (go->IsDestroyed() || go->scene_ != s || !go->activeInHierarchy()) continue;
      for (size_t k = 0; k < go->components_.size(); ++k) {
        Component* c = go->components_[k].get();
        if (c->IsDestroyed()) continue;
        f(*go, *c);
      }
    }
  }
}

void Engine::RunStarts() {
  // Taken whole first: a Start that instantiates makes objects whose Start waits a frame.
  // Components awake but disabled or inactive stay pending for a later frame; while nothing
  // that could change that has changed (a Start may change it too), they are not looked at.
  std::vector<PendingStart>& pending = pending_scratch_;
  pending.clear();
  pending.swap(pending_starts_);
  const uint64_t edits = SceneEditCount(), activity = ActivityChangeCount();
  const uint64_t checked_edits = starts_checked_edits_, checked_activity = starts_checked_activity_;
  starts_checked_edits_ = edits;
  starts_checked_activity_ = activity;
  for (auto& p : pending) {
    if (p.parked && SceneEditCount() == checked_edits &&
        ActivityChangeCount() == checked_activity) {
      pending_starts_.push_back(std::move(p));
      continue;
    }
    std::shared_ptr<Component> c = p.component.lock();
    if (!c || c->IsDestroyed() || c->started_) continue;
    if (!c->enabled || !c->owner_->activeInHierarchy()) {
      p.parked = true;
      pending_starts_.push_back(std::move(p));
      continue;
    }
    c->started_ = true;
    const uint32_t hooks = c->Hooks();
    if (hooks & Component::kUpdate) update_list_.push_back(c);
    if (hooks & Component::kFixedUpdate) fixed_update_list_.push_back(c);
    if (hooks & Component::kLateUpdate) late_update_list_.push_back(c);
    Guarded(c->gameObject(), "Start", [&] { c->Start(); });
  }
}

void Engine::DropDestroyedFromLists() {
  if (!lists_dirty_) return;
  lists_dirty_ = false;
  auto dead = [](const std::shared_ptr<Component>& c) { return c->IsDestroyed(); };
  for (auto* list : {&update_list_, &fixed_update_list_, &late_update_list_}) {
    list->erase(std::remove_if(list->begin(), list->end(), dead), list->end());
  }
}

void Engine::AddPendingStart(Component& component) {
  pending_starts_.push_back({component.weak_from_this()});
}

void Engine::RunPhase(std::vector<std::shared_ptr<Component>>& list, void (Component::*hook)(),
                      const char* what) {
  // Index loop over the size at the start: components started meanwhile wait a frame.
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i].get();
    if (c->IsDestroyed() || !c->enabled || !c->owner_->activeInHierarchy()) continue;
    Guarded(*c->owner_, what, [&] { (c->*hook)(); });
  }
}

void Engine::RunFixedSteps() {
  const double step = time_.fixedDeltaTime;
  fixed_accumulator_ += time_.deltaTime;
  int steps = 0;
  const int max_steps =
      Time::kMaxFixedStepsPerFrame * std::max(1, static_cast<int>(std::ceil(time_.speed)));
  const float frame_dt = time_.deltaTime;
  // A tiny tolerance keeps 3 frames of 1/60 s worth 2.5 steps from losing one to rounding.
  while (fixed_accumulator_ + 1e-9 >= step && steps < max_steps) {
    fixed_accumulator_ -= step;
    ++steps;
    time_.fixedTime += step;
    time_.inFixedStep = true;
    time_.deltaTime = time_.fixedDeltaTime;
    RunPhase(fixed_update_list_, &Component::FixedUpdate, "FixedUpdate");
    for (SceneSystem* s : active_->systems()) s->FixedStep(time_.fixedDeltaTime);
    for (SceneSystem* s : active_->systems()) s->AfterFixedStep();
    time_.inFixedStep = false;
    time_.deltaTime = frame_dt;
  }
  // Past the per-frame cap the backlog is dropped: the game slows down instead of spiralling.
  if (steps == max_steps && fixed_accumulator_ >= step) {
    fixed_accumulator_ = std::fmod(fixed_accumulator_, step);
  }
}

namespace {
// Heap orders: the earliest due time on top; the first (owner, start) order on top.
template <class R>
bool DueLater(const R& a, const R& b) {
  return a.until > b.until;
}
template <class R>
bool OrderLater(const R& a, const R& b) {
  return b < a;
}
}  // namespace

void Engine::AddRoutineOwner(Component& component) {
  if (component.routine_listed_) return;
  component.routine_listed_ = true;
  component.routine_order_ = ++routine_order_;
}

void Engine::ScheduleRoutine(Component& owner, uint64_t seq, const RoutineWait& wait) {
  RoutineRef ref{owner.routine_order_, seq, owner.weak_from_this(), wait.until, wait.kind};
  if (wait.kind == WaitKind::EndOfFrame && in_phase_ && end_phase_ && ref.order > phase_current_ &&
      ref.order < phase_limit_) {
    // An owner whose turn in this end-of-frame phase is still to come: it sees the wait then.
    phase_due_.push_back(std::move(ref));
    std::push_heap(phase_due_.begin(), phase_due_.end(), OrderLater<RoutineRef>);
    return;
  }
  Requeue(std::move(ref));
}

void Engine::Requeue(RoutineRef ref) {
  switch (ref.kind) {
    case WaitKind::Seconds:
      scaled_waits_.push_back(std::move(ref));
      std::push_heap(scaled_waits_.begin(), scaled_waits_.end(), DueLater<RoutineRef>);
      break;
    case WaitKind::RealSeconds:
      real_waits_.push_back(std::move(ref));
      std::push_heap(real_waits_.begin(), real_waits_.end(), DueLater<RoutineRef>);
      break;
    case WaitKind::NextFrame:
    case WaitKind::Until:
      frame_waits_.push_back(std::move(ref));
      break;
    case WaitKind::EndOfFrame:
      end_waits_.push_back(std::move(ref));
      break;
    default:  // a wait the frame loop does not know never ends
      break;
  }
}

void Engine::AddRoutineSweep(Component& owner) {
  RoutineRef ref{owner.routine_order_, 0, owner.weak_from_this()};
  // Freed at the owner's turn: in this phase if it has not passed yet, else in the next.
  if (in_phase_ && ref.order >= phase_current_ && ref.order < phase_limit_) {
    phase_sweeps_.push_back(std::move(ref));
    std::push_heap(phase_sweeps_.begin(), phase_sweeps_.end(), OrderLater<RoutineRef>);
  } else {
    routine_sweeps_.push_back(std::move(ref));
  }
}

void Engine::ResumeOwner(Component& c, RoutineRef* refs, size_t n, bool end_of_frame) {
  if (!c.owner_ || !c.owner_->activeInHierarchy()) {
    // Waits of an inactive object resume once it is active again.
    for (size_t k = 0; k < n; ++k) routine_keep_.push_back(std::move(refs[k]));
    return;
  }
  // Decide which ones are due before resuming any: a wait begun meanwhile waits for the next.
  const Time& t = time_;
  for (size_t k = 0; k < n; ++k) {
    RoutineRef& ref = refs[k];
    const Component::RunningRoutine* r = c.FindRoutine(ref.seq);
    if (!r || r->stopped) {
      ref.seq = 0;  // gone: forgotten
      continue;
    }
    const RoutineWait& w = r->handle.promise().wait;
    bool ready = false;
    if (end_of_frame) {
      ready = w.kind == WaitKind::EndOfFrame;
    } else if (w.frame < t.frameCount) {
      switch (w.kind) {
        case WaitKind::NextFrame:
          ready = true;
          break;
        case WaitKind::Seconds:
          ready = t.time >= w.until;
          break;
        case WaitKind::RealSeconds:
          ready = t.unscaledTime >= w.until;
          break;
        case WaitKind::Until:
          ready = !w.predicate || w.predicate();
          break;
        default:
          break;
      }
    }
    if (!ready) {
      routine_keep_.push_back(ref);
      ref.seq = 0;
    }
  }
  for (size_t k = 0; k < n; ++k) {
    if (refs[k].seq == 0) continue;
    if (c.IsDestroyed()) return;
    // Looked up again each time: a resumed routine may start others, which moves the list.
    Component::RunningRoutine* r = c.FindRoutine(refs[k].seq);
    if (!r || r->stopped) continue;
    const size_t index = static_cast<size_t>(r - c.routines_.data());
    if (!c.Step(index)) c.Retire(c.routines_[index]);
  }
}

void Engine::RunRoutinePhase(bool end_of_frame) {
  // Every listed owner has a turn, in listing order: its due routines resume, then its finished
  // and stopped ones are freed. Only owners with something to do are visited.
  std::vector<RoutineRef>& due = phase_due_;
  due.clear();
  if (end_of_frame) {
    due.swap(end_waits_);
  } else {
    // Every NextFrame and Until wait, and the timed waits whose time has come.
    auto take_due = [&](std::vector<RoutineRef>& heap, double now) {
      while (!heap.empty() && heap.front().until <= now) {
        std::pop_heap(heap.begin(), heap.end(), DueLater<RoutineRef>);
        due.push_back(std::move(heap.back()));
        heap.pop_back();
      }
    };
    take_due(scaled_waits_, time_.time);
    take_due(real_waits_, time_.unscaledTime);
    for (auto& ref : frame_waits_) due.push_back(std::move(ref));
    frame_waits_.clear();
  }
  std::make_heap(due.begin(), due.end(), OrderLater<RoutineRef>);
  phase_sweeps_.clear();
  phase_sweeps_.swap(routine_sweeps_);
  std::make_heap(phase_sweeps_.begin(), phase_sweeps_.end(), OrderLater<RoutineRef>);
  routine_keep_.clear();
  in_phase_ = true;
  end_phase_ = end_of_frame;
  phase_limit_ = routine_order_ + 1;  // owners listed from now on have their turn next phase
  std::vector<RoutineRef>& group = routine_group_;
  while (!due.empty() || !phase_sweeps_.empty()) {
    uint64_t order = std::numeric_limits<uint64_t>::max();
    if (!due.empty()) order = due.front().order;
    if (!phase_sweeps_.empty()) order = std::min(order, phase_sweeps_.front().order);
    phase_current_ = order;
    group.clear();
    while (!due.empty() && due.front().order == order) {
      std::pop_heap(due.begin(), due.end(), OrderLater<RoutineRef>);
      group.push_back(std::move(due.back()));
      due.pop_back();
    }
    if (!group.empty()) {
      std::shared_ptr<Component> c = group.front().owner.lock();
      // An owner listed again since has new routines only: these refs are stale.
      if (c && !c->IsDestroyed() && c->routine_order_ == order) {
        ResumeOwner(*c, group.data(), group.size(), end_of_frame);
      }
    }
    while (!phase_sweeps_.empty() && phase_sweeps_.front().order == order) {
      std::pop_heap(phase_sweeps_.begin(), phase_sweeps_.end(), OrderLater<RoutineRef>);
      RoutineRef ref = std::move(phase_sweeps_.back());
      phase_sweeps_.pop_back();
      std::shared_ptr<Component> c = ref.owner.lock();
      if (!c || c->IsDestroyed() || !c->routine_sweep_) continue;
      if (!c->owner_ || !c->owner_->activeInHierarchy()) {
        routine_sweeps_.push_back(std::move(ref));  // an inactive owner has no turn
        continue;
      }
      c->SweepRoutines();
      if (c->routines_.empty()) routine_unlist_.push_back(std::move(ref.owner));
    }
  }
  in_phase_ = false;
  for (auto& ref : routine_keep_) Requeue(std::move(ref));
  routine_keep_.clear();
  if (!end_of_frame) return;
  // Owners left without routines are listed anew (at the end) by their next StartRoutine.
  for (auto& w : routine_unlist_) {
    if (auto c = w.lock(); c && c->routines_.empty()) c->routine_listed_ = false;
  }
  routine_unlist_.clear();
}

void Engine::DestroyNow(GameObject& root) {
  // Parent first, then children, each OnDestroy once.
  std::vector<std::shared_ptr<GameObject>> order;
  std::vector<GameObject*> stack{&root};
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    if (go->IsDestroyed()) continue;
    order.push_back(go->shared_from_this());
    const auto& kids = go->transform().children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&(*it)->gameObject());
  }
  for (auto& go : order) {
    for (size_t k = 0; k < go->components_.size(); ++k) {
      auto c = go->components_[k];
      if (c->IsDestroyed()) continue;
      if (c->awoken_) Guarded(*go, "OnDestroy", [&] { c->OnDestroy(); });
      c->Destroyed();
    }
    go->MarkDestroyed();
    lists_dirty_ = true;
    sweep_needed_ = true;
  }
  // The object lets go of its components (each keeps its object alive while it is held).
  for (auto& go : order) go->components_.clear();
  // Children first: a Ref still held to a destroyed child must not reach a freed parent.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    (*it)->transform().SetParent(nullptr, false);
}

void Engine::RunDestroys() {
  std::vector<PendingDestroy> due;
  auto keep =
      std::stable_partition(pending_destroys_.begin(), pending_destroys_.end(),
                            [&](const PendingDestroy& p) { return p.due > time_.time + 1e-6; });
  due.assign(std::make_move_iterator(keep), std::make_move_iterator(pending_destroys_.end()));
  pending_destroys_.erase(keep, pending_destroys_.end());
  for (auto& p : due) {
    if (auto go = p.object.lock()) {
      if (!go->IsDestroyed()) DestroyNow(*go);
    } else if (auto c = p.component.lock()) {
      if (c->IsDestroyed()) continue;
      if (c->awoken_) Guarded(c->gameObject(), "OnDestroy", [&] { c->OnDestroy(); });
      c->Destroyed();
      lists_dirty_ = true;
      auto& list = c->owner_->components_;
      list.erase(std::remove(list.begin(), list.end(), c), list.end());
    }
  }
  DropDestroyedFromLists();
  // Sweep: destroyed objects and those that moved to the persistent scene.
  if (!sweep_needed_) return;
  sweep_needed_ = false;
  for (Scene* s : {persistent_.get(), active_.get()}) {
    auto& list = s->objects_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& o) { return o->IsDestroyed() || o->scene_ != s; }),
               list.end());
  }
}

void Engine::Frame(float unscaled_dt) {
  in_frame_ = true;
  time_.unscaledDeltaTime = unscaled_dt;
  time_.deltaTime = unscaled_dt * time_.timeScale * time_.speed;
  time_.unscaledTime += unscaled_dt;
  time_.time += time_.deltaTime;
  ++time_.frameCount;

  RunStarts();
  RunFixedSteps();
  RunPhase(update_list_, &Component::Update, "Update");
  RunRoutinePhase(false);
  RunPhase(late_update_list_, &Component::LateUpdate, "LateUpdate");
  for (auto& hook : render_hooks_) hook();
  RunRoutinePhase(true);
  RunDestroys();
  in_frame_ = false;
  if (pending_load_ >= 0) {
    const int index = pending_load_;
    pending_load_ = -1;
    LoadSceneNow(index);
  }
}

void Engine::Quit() {
  quitting_ = true;
  ForEachLive([&](GameObject& go, Component& c) {
    if (c.awoken_) Guarded(go, "OnApplicationQuit", [&] { c.OnApplicationQuit(); });
  });
  UnloadActive();
  active_ = std::make_unique<Scene>(*this, "Empty", -1);
  for (auto& o : persistent_->objects_) {
    if (!o->IsDestroyed() && !o->transform().parent()) DestroyNow(*o);
  }
  DropDestroyedFromLists();
  persistent_->objects_.clear();
}

}  // namespace vorkan::engine
