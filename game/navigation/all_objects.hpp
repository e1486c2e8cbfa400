#pragma once
// AllObjects: the obstacle record of one ground unit, and the locked list the grid worker
// stamps from (Grid::listOjects).
//
// The record is owned by its unit (shared_ptr): the unit adds it when it starts, rewrites
// `pos` every frame on the main thread and removes it when destroyed. The grid worker never
// holds a record: it copies positions and sizes under the list's lock (Snapshot) and stamps
// from the copy, so a record removed mid-pass is simply absent from the next one.
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/math.hpp"

namespace vorkan {

using engine::Vector3;

// A world position written by one thread and read by others. x and z (all the grid needs)
// travel as one 64-bit word, so a reader never mixes two frames' ground coordinates.
class ObstaclePosition {
 public:
  ObstaclePosition() = default;
  explicit ObstaclePosition(Vector3 p) { store(p); }
  ObstaclePosition(const ObstaclePosition&) = delete;
  ObstaclePosition& operator=(const ObstaclePosition&) = delete;
  ObstaclePosition& operator=(Vector3 p) {
    store(p);
    return *this;
  }
  void store(Vector3 p) {
    const uint64_t xz =
        uint64_t{std::bit_cast<uint32_t>(p.x)} | (uint64_t{std::bit_cast<uint32_t>(p.z)} << 32);
    xz_.store(xz, std::memory_order_relaxed);
    y_.store(p.y, std::memory_order_relaxed);
  }
  Vector3 load() const {
    const uint64_t xz = xz_.load(std::memory_order_relaxed);
    return {std::bit_cast<float>(static_cast<uint32_t>(xz)), y_.load(std::memory_order_relaxed),
            std::bit_cast<float>(static_cast<uint32_t>(xz >> 32))};
  }
  operator Vector3() const { return load(); }  // NOLINT

 private:
  std::atomic<uint64_t> xz_{0};
  std::atomic<float> y_{0};
};

struct AllObjects {
  AllObjects() = default;
  explicit AllObjects(Vector3 p, int d = 1) : pos(p), diameter(d) {}

  ObstaclePosition pos;          // world position; the owner rewrites it every frame
  std::atomic<int> diameter{1};  // obstacle size in cells; ground units use 1
};

// What one pass reads of a record.
struct ObstacleStamp {
  float x = 0, z = 0;
  int diameter = 1;
};

// The class-wide list of records. One lock guards membership; main thread adds and removes,
// the grid worker snapshots.
class ObstacleList {
 public:
  void Add(std::shared_ptr<AllObjects> record);
  // Removes that record (identity); false when it was not listed.
  bool Remove(const AllObjects* record);
  void Clear();
  int Count() const;
  // Replaces `out` with the current positions and sizes, in list order. Reuses out's storage.
  void Snapshot(std::vector<ObstacleStamp>& out) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<AllObjects>> records_;
};

}  // namespace vorkan
