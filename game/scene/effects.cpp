/*
 * Gives battlefield objects a timed removal and a per-frame turn, the turn starting at a random
 * angle and speed so that copies do not move in step.
 */
#include "game/scene/effects.hpp"

#include "engine/core/game_object.hpp"
#include "engine/core/random.hpp"
#include "engine/core/scene.hpp"

namespace vorkan {

void Explosif::Start() {
  scene().Destroy(gameObject(), kLifetime);
}

void RotEffect::Start() {
  rot = static_cast<float>(engine::Random::Range(minAngle, maxAngle));
  speed += engine::Random::Range(-1.0f, 1.0f);
}

void RotEffect::Update() {
  if (invert && engine::Random::Range(0, 100) == 2) speed = -speed;
  rot += speed;
  engine::Transform& t = transform();
  switch (axle) {
    case 3:
      // The limit is tested after the step: with maxAngle 30 and speed 2, 29 becomes 31, is still
      // shown, and the next frame returns to 29.
      if (rot > static_cast<float>(maxAngle)) speed = -2;
      if (rot < static_cast<float>(minAngle)) speed = 2;
      t.SetLocalRotation(engine::Quaternion::Euler(0, 0, rot));
      break;
    case 2:
      t.SetLocalRotation(engine::Quaternion::Euler(0, rot, 0));
      break;
    case 1:
      t.SetLocalRotation(engine::Quaternion::Euler(rot, 0, 0));
      break;
    default:
      break;
  }
}

}  // namespace vorkan
