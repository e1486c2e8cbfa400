#pragma once
// Routines: C++20 coroutines owned by a component and resumed by the frame loop.
//
//   Routine RoutineFire() { while (true) { ...; co_await Seconds(0.5f); } }
//   StartRoutine("RoutineFire", RoutineFire());
//
// A started routine runs at once up to its first co_await. Waits: NextFrame (the next frame's
// routine phase), Seconds (scaled time), RealSeconds (unscaled), EndOfFrame (after render),
// Until(pred) (checked once per frame). A wait never completes in the frame it began, except
// EndOfFrame. Main thread only.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace vorkan::engine {

enum class WaitKind { None, NextFrame, Seconds, RealSeconds, EndOfFrame, Until };

struct RoutineWait {
  WaitKind kind = WaitKind::None;
  double amount = 0;  // seconds for the timed waits, before anchoring
  double until = 0;   // absolute time once anchored
  bool anchored = false;
  int64_t frame = 0;  // frame in which the wait began
  std::function<bool()> predicate;
};

class Routine {
 public:
  struct promise_type {
    RoutineWait wait;
    std::exception_ptr error;

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  bool valid() const { return static_cast<bool>(handle_); }
  bool done() const { return !handle_ || handle_.done(); }
  Handle release() { return std::exchange(handle_, {}); }

 private:
  Handle handle_;
};

namespace detail {
template <WaitKind K>
struct SimpleWait {
  double amount = 0;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept {
    h.promise().wait = RoutineWait{K, amount, 0, false, 0, {}};
  }
  void await_resume() const noexcept {}
};
}  // namespace detail

struct NextFrame : detail::SimpleWait<WaitKind::NextFrame> {};
struct EndOfFrame : detail::SimpleWait<WaitKind::EndOfFrame> {};
struct Seconds : detail::SimpleWait<WaitKind::Seconds> {
  explicit Seconds(double s) { amount = s; }
};
struct RealSeconds : detail::SimpleWait<WaitKind::RealSeconds> {
  explicit RealSeconds(double s) { amount = s; }
};
struct Until {
  std::function<bool()> predicate;
  explicit Until(std::function<bool()> p) : predicate(std::move(p)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) {
    h.promise().wait = RoutineWait{WaitKind::Until, 0, 0, false, 0, std::move(predicate)};
  }
  void await_resume() const noexcept {}
};

}  // namespace vorkan::engine
