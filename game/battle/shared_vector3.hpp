#pragma once
// SharedVector3: a position shared between the main thread and the battle workers. Three
// floats published as one value by one writer thread (the main thread) and read whole by any
// number of readers, through a sequence lock. Readers never block the
// writer; a reader that overlaps a write retries, so it always sees all three coordinates of
// one write. All data words are atomics, so the scheme is race-free under ThreadSanitizer.
//
// Copyable (a copy reads the current value), so components that carry it stay copyable for
// templates. Scalars use engine::AtomicField.
#include <atomic>
#include <bit>
#include <cstdint>

#include "engine/core/math.hpp"

namespace vorkan {

class SharedVector3 {
 public:
  SharedVector3() = default;
  SharedVector3(engine::Vector3 v) { store(v); }  // NOLINT
  SharedVector3(const SharedVector3& o) { store(o.load()); }
  SharedVector3& operator=(const SharedVector3& o) {
    store(o.load());
    return *this;
  }
  SharedVector3& operator=(engine::Vector3 v) {
    store(v);
    return *this;
  }

  // Any thread. Spins only while a write is in progress (a few stores long).
  engine::Vector3 load() const {
    for (;;) {
      const uint32_t s1 = seq_.load(std::memory_order_acquire);
      // Acquire loads keep the second sequence read after the data reads (no fences: the
      // thread sanitizer does not model them).
      const uint32_t x = x_.load(std::memory_order_acquire);
      const uint32_t y = y_.load(std::memory_order_acquire);
      const uint32_t z = z_.load(std::memory_order_acquire);
      const uint32_t s2 = seq_.load(std::memory_order_relaxed);
      if (s1 == s2 && (s1 & 1u) == 0) {
        return {std::bit_cast<float>(x), std::bit_cast<float>(y), std::bit_cast<float>(z)};
      }
    }
  }

  // Meant for one writer thread; concurrent writers are still serialised (the odd sequence
  // value acts as a lock), so a mistake costs a spin, never a torn value.
  void store(engine::Vector3 v) {
    uint32_t s = seq_.load(std::memory_order_relaxed);
    for (;;) {
      if ((s & 1u) == 0 && seq_.compare_exchange_weak(s, s + 1, std::memory_order_relaxed,
                                                      std::memory_order_relaxed)) {
        break;
      }
      s = seq_.load(std::memory_order_relaxed);
    }
    // Release stores: a reader that sees any new coordinate also sees the odd sequence.
    x_.store(std::bit_cast<uint32_t>(v.x), std::memory_order_release);
    y_.store(std::bit_cast<uint32_t>(v.y), std::memory_order_release);
    z_.store(std::bit_cast<uint32_t>(v.z), std::memory_order_release);
    seq_.store(s + 2, std::memory_order_release);
  }

 private:
  std::atomic<uint32_t> seq_{0};
  std::atomic<uint32_t> x_{0}, y_{0}, z_{0};
};

}  // namespace vorkan
