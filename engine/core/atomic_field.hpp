#pragma once
// A whole-value atomic that components can hold and still be copied (Instantiate copies a
// component's scene-author values; std::atomic alone is not copyable). Copying reads the value
// once; it is not an atomic copy of two fields together.
#include <atomic>

namespace vorkan::engine {

template <class T>
class AtomicField {
 public:
  AtomicField() = default;
  AtomicField(T v) : value_(v) {}
  AtomicField(const AtomicField& o) : value_(o.load()) {}
  AtomicField& operator=(const AtomicField& o) {
    store(o.load());
    return *this;
  }
  AtomicField& operator=(T v) {
    store(v);
    return *this;
  }
  operator T() const { return load(); }

  T load(std::memory_order order = std::memory_order_acquire) const { return value_.load(order); }
  void store(T v, std::memory_order order = std::memory_order_release) { value_.store(v, order); }
  T exchange(T v) { return value_.exchange(v, std::memory_order_acq_rel); }
  bool compare_exchange(T& expected, T desired) {
    return value_.compare_exchange_weak(expected, desired, std::memory_order_acq_rel);
  }
  // Read-modify-write subtraction for any T (floats included); returns the new value.
  T Subtract(T amount) {
    T current = load();
    while (!value_.compare_exchange_weak(current, current - amount, std::memory_order_acq_rel)) {
    }
    return current - amount;
  }

 private:
  std::atomic<T> value_{};
};

}  // namespace vorkan::engine
