#pragma once
// The SDL backend: turns the SDL events that the window code receives into Input events.
// The window code owns SDL and its event loop; for every event it calls HandleSdlEvent (after
// input.BeginFrame for the frame). Main thread only.
//
// Window coordinates (origin top-left) become pixels from the lower-left corner; touch
// positions (0..1 of the window) are scaled to the window size. Mouse events that SDL makes up
// from touches are dropped: the touches themselves drive the pointer. Fingers get small ids
// (0, 1, ...) in the order they come down, reused once lifted.
#include <cstdint>
#include <map>

#include "engine/input/input.hpp"

union SDL_Event;

namespace vorkan::engine {

class SdlInput {
 public:
  SdlInput(Input& input, int window_width, int window_height);

  // Window size in the units of SDL's mouse coordinates; window resize events update it too.
  void SetWindowSize(int width, int height);
  // Returns true when the event was an input event (taken), false otherwise.
  bool HandleSdlEvent(const SDL_Event& event);

 private:
  Vector2 FlipMouse(int x, int y) const;
  int FingerId(int64_t sdl_finger, bool create);

  Input* input_;
  int width_, height_;
  std::map<int64_t, int> fingers_;  // SDL finger id -> our finger id
};

}  // namespace vorkan::engine
