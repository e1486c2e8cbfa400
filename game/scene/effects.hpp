#pragma once
// Two small effect components of the battlefield. Main thread only.
//
// Explosif: a short-lived effect (an explosion) that removes its own object 4 s after its
// first frame.
// RotEffect: a decorative turn of a part (a radar, a rotor). Every frame `rot` moves by
// `speed` degrees (per frame, not scaled by frame time) and the local rotation becomes `rot`
// degrees about the axle: 1 = x, 2 = y, 3 = z (which swings between minAngle and maxAngle);
// any other axle does nothing. With `invert`, the direction flips at random, 1 frame in 100.
#include "engine/core/component.hpp"

namespace vorkan {

class Explosif : public engine::ComponentOf<Explosif> {
 public:
  static constexpr float kLifetime = 4.0f;  // seconds of scaled time
  void Start() override;
};

class RotEffect : public engine::ComponentOf<RotEffect> {
 public:
  int axle = 0;
  float speed = 4;  // degrees per frame
  float rot = 0;    // current angle, degrees
  bool invert = false;
  int minAngle = 0;
  int maxAngle = 0;

  void Start() override;
  void Update() override;
};

}  // namespace vorkan
