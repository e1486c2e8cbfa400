#pragma once
// The menu scene's small components: MenuCtrl loads a scene by build index from a button,
// MenuV drifts a decoration across the screen, CopyIt puts text on the clipboard.
// Main thread only.
#include <string>
#include <string_view>

#include "engine/core/component.hpp"

namespace vorkan::engine {
class Engine;
}

namespace vorkan {

// Binds the interface action "BtnLoadScene" (argument: the build index as text) while it lives.
class MenuCtrl : public engine::ComponentOf<MenuCtrl> {
 public:
  void Start() override;
  // Loads the scene with build index `id` at the end of this frame; an index with no scene is
  // logged and ignored.
  void BtnLoadScene(int id);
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
