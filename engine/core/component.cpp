/*
 * Runs a component's coroutines. StartRoutine stores the handle and steps it at once; after each
 * suspension Step fixes the wait's deadline and passes it to the engine under the routine's seq.
 * Retire only marks an entry, and SweepRoutines frees it later, because a routine may stop itself
 * or its siblings while it is still running.
 */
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
  // Anchoring again would push the deadline back, so the first anchor stands.
  if (w.anchored) return;
  const Time& t = time();
  w.frame = t.frameCount;
  // A 2 s wait anchored at time 10 ends at 12.
  if (w.kind == WaitKind::Seconds) w.until = t.time + w.amount;
  if (w.kind == WaitKind::RealSeconds) w.until = t.unscaledTime + w.amount;
  w.anchored = true;
}

bool Component::Step(size_t index) {
  // By index, not reference: the routine may start others, which grows (moves) the list.
  Routine::Handle h = routines_[index].handle;
  // Clears the last wait, so its anchor and deadline do not carry over to the next one.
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
  engine().ScheduleRoutine(*this, routines_[index].seq, h.promise().wait);
  return true;
}

Component::RunningRoutine* Component::FindRoutine(uint64_t seq) {
  // A handful of routines per owner: a scan beats any index.
  for (auto& r : routines_) {
    if (r.seq == seq) return &r;
  }
  return nullptr;
}

void Component::Retire(RunningRoutine& r) {
  r.stopped = true;
  // The flag puts the component on the sweep list once, however many routines retire before
  // SweepRoutines clears it.
  if (!routine_sweep_ && owner_) {
    routine_sweep_ = true;
    engine().AddRoutineSweep(*this);
  }
}

void Component::StartRoutine(std::string name, Routine routine) {
  if (!routine.valid() || IsDestroyed() || !owner_) return;
  engine().AddRoutineOwner(*this);
  // release() hands the coroutine frame to this list, which must destroy it from now on.
  routines_.push_back({std::move(name), routine.release(), engine().NextRoutineSeq()});
  // Stays right if the routine starts others during Step, since new entries go at the end.
  const size_t index = routines_.size() - 1;
  if (!Step(index)) Retire(routines_[index]);
  // Finished and stopped entries are swept by the frame loop, never under a running routine.
}

void Component::StopRoutine(std::string_view name) {
  for (auto& r : routines_) {
    if (r.name == name && !r.stopped) Retire(r);
  }
}

void Component::StopAllRoutines() {
  for (auto& r : routines_) {
    if (!r.stopped) Retire(r);
  }
}

bool Component::IsRoutineRunning(std::string_view name) const {
  return std::any_of(routines_.begin(), routines_.end(),
                     [&](const RunningRoutine& r) { return !r.stopped && r.name == name; });
}

void Component::SweepRoutines() {
  routine_sweep_ = false;
  auto dead = [](RunningRoutine& r) {
    if (!r.stopped) return false;
    // remove_if applies the predicate exactly once to each entry, so no handle is destroyed twice
    // here.
    r.handle.destroy();
    return true;
  };
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(), dead), routines_.end());
}

void Component::Destroyed() {
  for (auto& r : routines_) {
    if (r.handle) r.handle.destroy();
  }
  // Emptied so that the destructor does not destroy the same handles again.
  routines_.clear();
  MarkDestroyed();
}

}  // namespace vorkan::engine
