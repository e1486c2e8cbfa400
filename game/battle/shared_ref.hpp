#pragma once
// SharedRef<T>: a reference field that the main thread and the battle workers both read and
// write (a unit's target, a tower's target). It holds a strong reference, so the object stays
// valid memory while referenced, and reads as none once the object is destroyed (Ref rules).
//
// Why not std::atomic<std::shared_ptr>: the GCC 12 library's version releases its internal
// lock with a relaxed store after a load, so a load followed by a store on another thread is
// reported as a data race by ThreadSanitizer. A one-byte spin lock around a plain shared_ptr
// is race-free by construction, as fast when uncontended, and lets `alive()` test the target
// without touching its reference count. The previous object is released outside the lock.
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

#include "engine/core/ref.hpp"

namespace vorkan {

template <class T>
class SharedRef {
 public:
  SharedRef() = default;
  SharedRef(const SharedRef& o) : ptr_(o.Shared()) {}
  SharedRef& operator=(const SharedRef& o) {
    if (this != &o) Exchange(o.Shared());
    return *this;
  }

  engine::Ref<T> load() const { return engine::Ref<T>(Shared()); }
  // Writing the value already held changes nothing and costs no reference-count traffic (the
  // workers rewrite the same decision every pass).
  void store(const engine::Ref<T>& r) { Exchange(r.shared()); }
  void store(std::nullptr_t) { Exchange(kNone); }

  // Refers to an object that is not destroyed.
  bool alive() const {
    Guard g(busy_);
    return ptr_ && !ptr_->IsDestroyed();
  }

 private:
  class Guard {
   public:
    explicit Guard(std::atomic<bool>& b) : b_(b) {
      for (int spins = 0; b_.exchange(true, std::memory_order_acquire);) {
        while (b_.load(std::memory_order_relaxed)) {
          if (++spins > 64) std::this_thread::yield();
        }
      }
    }
    ~Guard() { b_.store(false, std::memory_order_release); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::atomic<bool>& b_;
  };

  std::shared_ptr<T> Shared() const {
    Guard g(busy_);
    return ptr_;
  }
  void Exchange(const std::shared_ptr<T>& p) {
    std::shared_ptr<T> previous;
    {
      Guard g(busy_);
      if (ptr_ == p) return;
      previous = std::move(ptr_);
      ptr_ = p;
    }
    // `previous` lets the old object go here, outside the lock.
  }

  static inline const std::shared_ptr<T> kNone{};

  mutable std::atomic<bool> busy_{false};
  std::shared_ptr<T> ptr_;
};

}  // namespace vorkan
