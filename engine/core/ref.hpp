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
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : ptr_(other.shared()) {}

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

// A reference that a worker writes and the main thread reads (or the other way round).
template <class T>
class AtomicRef {
 public:
  AtomicRef() = default;
  AtomicRef(const AtomicRef& other) : ptr_(other.ptr_.load(std::memory_order_acquire)) {}
  AtomicRef& operator=(const AtomicRef& other) {
    ptr_.store(other.ptr_.load(std::memory_order_acquire), std::memory_order_release);
    return *this;
  }
  Ref<T> load() const { return Ref<T>(ptr_.load(std::memory_order_acquire)); }
  void store(const Ref<T>& r) { ptr_.store(r.shared(), std::memory_order_release); }
  void store(std::nullptr_t) { ptr_.store(nullptr, std::memory_order_release); }

 private:
  std::atomic<std::shared_ptr<T>> ptr_;
};

}  // namespace vorkan::engine
