#pragma once
// SharedRef<T>: a reference field that the main thread and the battle workers both read and
// write (a unit's target, a tower's target). It reads as none once the object is destroyed
// (Ref rules) or gone, and a Ref loaded from it keeps the object valid memory for as long as
// the reader holds it.
//
// The field itself does not own the object (it keeps a weak reference): units and towers
// target each other, and owning references would make cycles that never free. A target that
// is gone reads as none, exactly as a destroyed one does.
//
// Why not std::atomic<std::shared_ptr>: the GCC 12 library's version releases its internal
// lock with a relaxed store after a load, so a load followed by a store on another thread is
// reported as a data race by ThreadSanitizer. A one-byte spin lock around the plain fields is
// race-free by construction and as fast when uncontended. Nothing is freed under the lock.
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
  SharedRef(const SharedRef& o) { Assign(o.Lock()); }
  SharedRef& operator=(const SharedRef& o) {
    if (this != &o) Assign(o.Lock());
    return *this;
  }

  engine::Ref<T> load() const { return engine::Ref<T>(Lock()); }
  // Writing the value already held changes nothing and costs no reference-count traffic (the
  // workers rewrite the same decision every pass).
  void store(const engine::Ref<T>& r) { Assign(r.shared()); }
  void store(std::nullptr_t) { Assign(nullptr); }

  // Refers to an object that exists and is not destroyed.
  bool alive() const { return load().alive(); }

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

  std::shared_ptr<T> Lock() const {
    Guard g(busy_);
    return ref_.lock();
  }
  void Assign(const std::shared_ptr<T>& p) {
    std::weak_ptr<T> previous;
    {
      Guard g(busy_);
      const bool same_owner = !ref_.owner_before(p) && !p.owner_before(ref_);
      if (raw_ == p.get() && same_owner) return;
      previous = std::move(ref_);
      ref_ = p;
      raw_ = p.get();
    }
    // `previous` lets go of its control block here, outside the lock.
  }

  mutable std::atomic<bool> busy_{false};
  std::weak_ptr<T> ref_;
  const T* raw_ = nullptr;  // identity of the referenced object, never dereferenced
};

}  // namespace vorkan
