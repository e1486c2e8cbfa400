#pragma once
// The loading scene's first-frame work: initialises the game state (stored settings, identity)
// and shows a status line. The version check and the first service requests build on it.
#include <string>

#include "engine/core/component.hpp"

namespace vorkan {

class LoadingScreen : public engine::ComponentOf<LoadingScreen> {
 public:
  // Name of the text object that shows the status line, when the scene has one.
  std::string messageObject = "Message";
  // Build index of the scene that follows, and how long the greeting stays (seconds).
  int nextScene = 1;
  float greetingSeconds = 1.5f;

  void Start() override;

 private:
  engine::Routine RoutineNextScene();
};

}  // namespace vorkan
