#pragma once
// Handles that know when their object is gone.
//
// Scene objects and components live in std::shared_ptr. Game code and workers hold Ref<T>:
// it reads as none once the object is destroyed (the flag is atomic, so any thread may test
// it), while the memory stays valid until the last holder lets go. A worker can therefore test
// a target and read its atomic fields without ever touching freed memory.
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

namespace vorkan::engine {

// Base of everything a Ref can point at.
class Lifetime {
 public:
  bool IsDestroyed() const { return destroyed_.load(std::memory_order_acquire); }

 protected:
  Lifetime() = default;
  Lifetime(const Lifetime&) {}  // a copy is a new, living object
  Lifetime& operator=(const Lifetime&) { return *this; }
  void MarkDestroyed() { destroyed_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> destroyed_{false};
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(std::shared_ptr<T> p) : ptr_(std::move(p)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : ptr_(other.shared()) {}

  // True while the object exists and has not been destroyed.
  bool alive() const { return ptr_ && !ptr_->IsDestroyed(); }
  explicit operator bool() const { return alive(); }

  T* operator->() const { return ptr_.get(); }
  T& operator*() const { return *ptr_; }
  // The pointer even after destruction (valid memory, for identity and atomic fields).
  T* get() const { return ptr_.get(); }
  const std::shared_ptr<T>& shared() const { return ptr_; }
  void reset() { ptr_.reset(); }

  // A destroyed object compares equal to none, as the game code tests it.
  friend bool operator==(const Ref& r, std::nullptr_t) { return !r.alive(); }
  template <class U>
  friend bool operator==(const Ref& a, const Ref<U>& b) {
    if (!a.alive() && !b.alive()) return true;
    return a.get() == b.get();
  }

 private:
  std::shared_ptr<T> ptr_;
};

// A reference field that the main thread and the workers both read and write (a unit's target,
// a tower's target). It reads as none once the object is destroyed or gone, and a Ref loaded from
// it keeps the object valid memory for as long as the reader holds it.
//
// The field itself does not own the object (it keeps a weak reference): units and towers target
// each other, and owning references would make cycles that never free.
//
// Why a one-byte spin lock and not std::atomic<std::shared_ptr>: GCC 12's version releases its
// internal lock with a relaxed store after a load, so a load followed by a store on another
// thread is a data race to ThreadSanitizer. The lock is held for a pointer copy only, as fast
// when uncontended; nothing is freed under it.
template <class T>
class AtomicRef {
 public:
  AtomicRef() = default;
  AtomicRef(const AtomicRef& o) { Assign(o.Lock()); }
  AtomicRef& operator=(const AtomicRef& o) {
    if (this != &o) Assign(o.Lock());
    return *this;
  }

  Ref<T> load() const { return Ref<T>(Lock()); }
  // Writing the value already held changes nothing and costs no reference-count traffic (the
  // workers rewrite the same decision every pass).
  void store(const Ref<T>& r) { Assign(r.shared()); }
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

}  // namespace vorkan::engine
