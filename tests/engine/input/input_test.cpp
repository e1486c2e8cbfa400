/*
 * Checks the input state in two layers: Input fed directly through its On... calls, and SdlInput
 * turning SDL events into those same states. BeginFrame marks where a frame starts, and down and
 * up edges hold until the next one, so each test opens a frame before it sends events. The Sdl
 * fixture does this in SetUp and uses an 800 by 600 window, which the expected pixel positions
 * depend on.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/input/input.hpp"
#include "engine/input/sdl_input.hpp"

namespace vorkan::engine {
namespace {

TEST(Input, KeysAreCaseBlindAndEdgesLastOneFrame) {
  Input in;
  in.BeginFrame(1, 0);
  in.OnKey("Left Shift", true);
  EXPECT_TRUE(in.GetKey("left shift"));
  EXPECT_TRUE(in.GetKeyDown("LEFT SHIFT"));
  // A new frame drops the down edge but keeps the key held.
  in.BeginFrame(2, 0.1);
  EXPECT_TRUE(in.GetKey("left shift"));
  EXPECT_FALSE(in.GetKeyDown("left shift"));
  in.OnKey("left shift", false);
  EXPECT_TRUE(in.GetKeyUp("left shift"));
  EXPECT_EQ(in.keysUp(), std::vector<std::string>{"left shift"});
}

// Bad input leaves the state as it was: a Moved without a Began creates no touch, and button 12 is
// not recorded as held.
TEST(Input, BadTouchesAndButtonsAreIgnored) {
  Input in;
  in.BeginFrame(1, 0);
  in.OnTouch(5, TouchPhase::Moved, {1, 1});  // never began
  in.OnMouseButton(12, true);
  EXPECT_EQ(in.touchCount(), 0);
  EXPECT_FALSE(in.GetMouseButton(12));
  EXPECT_EQ(in.GetTouch(3).fingerId, 0);  // out of range: a blank touch, logged
}

TEST(Input, ARealFingerTakesOverFromTheMouse) {
  Input in;
  in.BeginFrame(1, 0);
  in.OnPointerMove({5, 5});
  in.OnMouseButton(0, true);
  // The second frame retires the mouse's own down edge. Without it, the last check could not tell
  // that edge from one caused by the finger.
  in.BeginFrame(2, 0.1);
  in.OnTouch(3, TouchPhase::Began, {50, 60});
  // The mouse's touch stays listed for this frame as Canceled, ahead of the finger, so a reader
  // can see it end.
  ASSERT_EQ(in.touchCount(), 2);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Canceled);
  EXPECT_EQ(in.GetTouch(1).fingerId, 3);
  EXPECT_EQ(in.mousePosition(), Vector3(50, 60, 0));  // the finger is the pointer now
  EXPECT_TRUE(in.GetMouseButton(0));
  EXPECT_FALSE(in.GetMouseButtonDown(0));  // already held by the mouse: no second press
}

class Sdl : public ::testing::Test {
 protected:
  Input in;
  // Declared after in, because members are built in declaration order and this one is constructed
  // from in.
  SdlInput sdl{in, 800, 600};
  void SetUp() override { in.BeginFrame(1, 0); }
};

TEST_F(Sdl, MouseCoordinatesAreFlippedToTheLowerLeft) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 10;
  e.button.y = 0;  // top row
  EXPECT_TRUE(sdl.HandleSdlEvent(e));
  // SDL counts rows from the top, so row 0 of 600 becomes 600 - 1 - 0 = 599.
  EXPECT_EQ(in.mousePosition(), Vector3(10, 599, 0));
  EXPECT_TRUE(in.GetMouseButtonDown(0));
  ASSERT_EQ(in.touchCount(), 1);  // the mouse is the first touch

  // SDL_Event is a union, so it is cleared before reuse to keep the button fields from showing
  // through as motion fields.
  e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.which = SDL_TOUCH_MOUSEID;  // made up from a touch: dropped
  e.motion.x = 400;
  e.motion.y = 300;
  sdl.HandleSdlEvent(e);
  EXPECT_EQ(in.mousePosition(), Vector3(10, 599, 0));

  e = {};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseY = -1;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  sdl.HandleSdlEvent(e);
  EXPECT_EQ(in.mouseScrollDelta(), Vector2(0, -1));
}

TEST_F(Sdl, FingersGetSmallIdsAndWindowPixels) {
  SDL_Event e{};
  e.type = SDL_FINGERDOWN;
  // SDL's finger ids can be any number. They are mapped to small ids in order of arrival, so
  // 987654321 becomes 0 and 42 becomes 1.
  e.tfinger.fingerId = 987654321;
  e.tfinger.x = 0.25f;
  e.tfinger.y = 0.25f;
  sdl.HandleSdlEvent(e);
  e.tfinger.fingerId = 42;
  sdl.HandleSdlEvent(e);
  ASSERT_EQ(in.touchCount(), 2);
  EXPECT_EQ(in.GetTouch(0).fingerId, 0);
  EXPECT_EQ(in.GetTouch(1).fingerId, 1);
  // SDL gives finger positions as fractions of the window: 0.25 * 800 = 200, and 600 - 0.25 * 600
  // = 450 after the flip.
  EXPECT_EQ(in.GetTouch(0).position, Vector2(200, 450));
  EXPECT_TRUE(in.GetMouseButton(0));  // the first finger presses the pointer

  // Finger 42 is still down, yet the button is released, since the first finger alone held it.
  e.type = SDL_FINGERUP;
  e.tfinger.fingerId = 987654321;
  sdl.HandleSdlEvent(e);
  EXPECT_FALSE(in.GetMouseButton(0));
}

TEST_F(Sdl, KeysByTheirLowerCaseNames) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_u;
  sdl.HandleSdlEvent(e);
  e.key.keysym.sym = SDLK_SPACE;
  sdl.HandleSdlEvent(e);
  EXPECT_TRUE(in.GetKeyDown("u"));
  EXPECT_TRUE(in.GetKey("space"));
  e.type = SDL_KEYUP;
  e.key.keysym.sym = SDLK_u;
  sdl.HandleSdlEvent(e);
  // No new frame has begun since the press: the held state changes as soon as the key-up event
  // arrives.
  EXPECT_FALSE(in.GetKey("u"));
}

}  // namespace
}  // namespace vorkan::engine
