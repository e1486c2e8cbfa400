#pragma once
// The path service's records: a queued Request, a search's PathAnswer, a unit's result slot
// MyPath, and Path, the unit's own copy of an answer.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/math.hpp"

namespace vorkan {

using engine::Vector3;

// Turning points of a path, world positions from the start side to the goal side.
using PathPoints = std::vector<Vector3>;

// How a search ended.
enum class PathOutcome : uint8_t {
  Found,    // the goal was reached; no points when it is the start's cell or next to it
  Partial,  // the expansion budget ran out first; the points lead to the nearest closed cell
  None,     // no path: the goal is unreachable, or a blocked start or goal found no free cell
};

// A search's answer. A partial answer's last point is the centre of the closed cell nearest the
// goal (least hCost), so the unit stands there when it asks again; it has no points only when
// no closed cell was nearer the goal than the start's own.
struct PathAnswer {
  PathPoints points;
  PathOutcome outcome = PathOutcome::None;
  bool operator==(const PathAnswer&) const = default;
};

struct Request {
  int myId = 0;   // the requesting unit's id = index of its result slot
  Vector3 start;  // world position to search from
  Vector3 end;    // world position to reach
};

// One unit's result slot. Written by the path worker, read and cleared by the unit on the
// main thread. An answer is immutable once published. The slot's own lock is the release
// (worker's unlock after Store) / acquire (unit's lock in Load) pair, so a unit that sees the
// pointer sees the whole array. (A lock, not std::atomic<std::shared_ptr>: this library's
// version of that hides its inner lock from ThreadSanitizer. Uncontended, it costs ~20 ns.)
struct MyPath {
  explicit MyPath(int id) : myId(id) {}
  MyPath(const MyPath&) = delete;
  MyPath& operator=(const MyPath&) = delete;

  // None (null) while an answer is awaited, else the last answer.
  std::shared_ptr<const PathAnswer> Load() const {
    std::lock_guard lock(mutex_);
    return v3;
  }
  void Store(std::shared_ptr<const PathAnswer> answer) {
    std::shared_ptr<const PathAnswer> old;  // declared first: freed after the unlock
    std::lock_guard lock(mutex_);
    old.swap(v3);
    v3 = std::move(answer);
  }
  void Clear() { Store(nullptr); }

  const int myId;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const PathAnswer> v3;
};

// The unit's copy of a non-empty answer. The unit's position and its turn and stopping
// distances are accepted for the unit's steering code and change neither field.
class Path {
 public:
  Path(PathPoints waypoints, Vector3 startPos, float turnDst, float stoppingDst);

  PathPoints lookPoints;
  int finishLineIndex = -1;  // index of the last point
};

}  // namespace vorkan
