#pragma once
// The menu scene's small components: MenuCtrl loads a scene by build index from a button,
// MenuV drifts a decoration across the screen, CopyIt puts text on the clipboard.
// Main thread only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.hpp"

namespace vorkan::engine {
class Engine;
}

namespace vorkan {

// Binds the interface actions while it lives: "BtnLoadScene" (argument: the build index as
// text) and "BtnWatch", which opens the watched battle of these armies in its own window
// (vorkan-sim --watch, started detached from beside the game program).
class MenuCtrl : public engine::ComponentOf<MenuCtrl> {
 public:
  std::string watchBlue;  // army records ("model;x;z*...") and enemy building list
  std::string watchRed;
  std::string watchBase;

  void Start() override;
  void Update() override;
  // The command line of the watched battle, with the simulator in `program_dir`.
  // With `data_dir`, the simulator reads the player's settings from it.
  std::vector<std::string> WatchCommand(const std::filesystem::path& program_dir,
                                        const std::filesystem::path& data_dir = {}) const;
  // Starts it; false (logged) when the simulator is missing or the armies are not set.
  bool BtnWatch();
  // Loads the scene with build index `id` at the end of this frame; an index with no scene is
  // logged and ignored.
  void BtnLoadScene(int id);
  // "BtnSkipTutorial": a player who knows the game ends the tutorial (step 28, uploaded with
  // the next poll); one who has not had the starting army yet still gets it.
  void BtnSkipTutorial();
  // Set by a skip before step 2: the own base creates the starting army once.
  static inline bool starterArmyDue = false;

 private:
  // The skip button shows while the step is known from the service and below the end.
  static bool StepKnown();
  void ShowSkipTutorial();
  std::optional<bool> skipShown_;
  engine::Ref<engine::GameObject> skipButton_;
};

class MenuV : public engine::ComponentOf<MenuV> {
 public:
  float speed = 100;  // world units per second along +x; drawn between speed/2 and speed at start
  int maxPosX = 100;  // wraps from beyond +maxPosX back to -maxPosX

  void Start() override;
  void Update() override;
};

class CopyIt : public engine::ComponentOf<CopyIt> {
 public:
  // Puts `s` on the system clipboard through the engine's Device service (logged when absent).
  static void CopyToClipboard(engine::Engine& engine, std::string_view s);
};

}  // namespace vorkan
