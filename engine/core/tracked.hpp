#pragma once
// A scene-author value (a component's enabled flag, an object's layer, a collider's size) whose
// changes are counted. A system that mirrors such values (physics) compares one counter to know
// whether any of them changed since it last looked, instead of re-reading every value of every
// object. Reads and writes look like the plain value's. Main thread only: the counter is per
// thread, as the scene objects are.
#include <cstdint>

namespace vorkan::engine {

namespace detail {
inline thread_local uint64_t scene_edits = 0;
inline thread_local uint64_t activity_changes = 0;
}  // namespace detail

// Rises with every change of a Tracked value on this thread.
inline uint64_t SceneEditCount() {
  return detail::scene_edits;
}

// Rises whenever some object's active-in-hierarchy flag may have changed on this thread (an
// activation, a re-parenting).
inline uint64_t ActivityChangeCount() {
  return detail::activity_changes;
}

template <class T>
class Tracked {
 public:
  Tracked() = default;
  Tracked(T v) : value_(v) {}  // NOLINT: reads as the plain value
  // A copy is a new object's value, not a change of a watched one.
  Tracked(const Tracked&) = default;
  Tracked& operator=(const Tracked& other) { return *this = other.value_; }
  Tracked& operator=(T v) {
    // Writing the same value again is no change (some code sets a flag every frame).
    if (!(v == value_)) {
      value_ = v;
      ++detail::scene_edits;
    }
    return *this;
  }
  operator T() const { return value_; }  // NOLINT: reads as the plain value
  const T& get() const { return value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
};

}  // namespace vorkan::engine
