#include "engine/core/component.hpp"

#include <algorithm>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

Component::~Component() {
  for (auto& r : routines_) {
    if (r.handle) r.handle.destroy();
  }
}

Transform& Component::transform() const {
  return owner_->transform();
}
Scene& Component::scene() const {
  return owner_->scene();
}
Engine& Component::engine() const {
  return owner_->scene().engine();
}
const Time& Component::time() const {
  return engine().time();
}

void Component::AnchorWait(Routine::Handle h) {
  RoutineWait& w = h.promise().wait;
  if (w.anchored) return;
  const Time& t = time();
  w.frame = t.frameCount;
  if (w.kind == WaitKind::Seconds) w.until = t.time + w.amount;
  if (w.kind == WaitKind::RealSeconds) w.until = t.unscaledTime + w.amount;
  w.anchored = true;
}

bool Component::Step(size_t index) {
  // By index, not reference: the routine may start others, which grows (moves) the list.
  Routine::Handle h = routines_[index].handle;
  h.promise().wait = {};
  h.resume();
  if (h.promise().error) {
    try {
      std::rethrow_exception(h.promise().error);
    } catch (const std::exception& e) {
      log::Error("routine {} of {} failed: {}", routines_[index].name, owner_ ? owner_->name : "?",
                 e.what());
    } catch (...) {
      log::Error("routine {} of {} failed", routines_[index].name, owner_ ? owner_->name : "?");
    }
    return false;
  }
  if (h.done()) return false;
  AnchorWait(h);
  return true;
}

void Component::StartRoutine(std::string name, Routine routine) {
  if (!routine.valid() || IsDestroyed() || !owner_) return;
  engine().AddRoutineOwner(*this);
  routines_.push_back({std::move(name), routine.release()});
  const size_t index = routines_.size() - 1;
  if (!Step(index)) routines_[index].stopped = true;
  // Finished and stopped entries are swept by the frame loop, never under a running routine.
}

void Component::StopRoutine(std::string_view name) {
  for (auto& r : routines_) {
    if (r.name == name) r.stopped = true;
  }
}

void Component::StopAllRoutines() {
  for (auto& r : routines_) {
    r.stopped = true;
  }
}

bool Component::IsRoutineRunning(std::string_view name) const {
  return std::any_of(routines_.begin(), routines_.end(),
                     [&](const RunningRoutine& r) { return !r.stopped && r.name == name; });
}

void Component::ResumeRoutines(bool end_of_frame) {
  const Time& t = time();
  // Decide which ones are due before resuming any: a wait begun in this phase waits for the next.
  const size_t n = routines_.size();
  for (size_t i = 0; i < n; ++i) {
    auto& r = routines_[i];
    if (r.stopped) continue;
    const RoutineWait& w = r.handle.promise().wait;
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
    r.due = ready;
  }
  bool any_stopped = false;
  for (size_t i = 0; i < n; ++i) {
    if (!routines_[i].due) continue;
    routines_[i].due = false;
    if (IsDestroyed() || routines_[i].stopped) continue;
    if (!Step(i)) routines_[i].stopped = true;
  }
  for (const auto& r : routines_) any_stopped |= r.stopped;
  if (!any_stopped) return;
  // Sweep finished and stopped routines.
  auto dead = [](RunningRoutine& r) {
    if (!r.stopped) return false;
    r.handle.destroy();
    return true;
  };
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(), dead), routines_.end());
}

void Component::Destroyed() {
  for (auto& r : routines_) {
    if (r.handle) r.handle.destroy();
  }
  routines_.clear();
  MarkDestroyed();
}

}  // namespace vorkan::engine
