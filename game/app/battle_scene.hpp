#pragma once
// BattleScene: the component a battle scene's content file (own base, attack) starts with. At
// creation it builds the battlefield (terrain, navigation grid and path search, fog, the scene
// controller GameControler with the unit templates of both teams) and dresses it with the view
// (camera and gestures, ground, minimap, life bars, sound player). The scene's own interface
// (labels, buttons, the fade) follows it in the same content file, so it is made after the
// controller and found by name at the controller's first frame.
//
// The unit templates come from the engine's UnitTemplates service (loaded once at start).
// Main thread only.
#include "engine/core/component.hpp"

namespace vorkan {

class BattleScene : public engine::ComponentOf<BattleScene> {
 public:
  bool baseMode = true;  // the own base (true) or the attack (false)
  bool fog = true;       // the fog of war is drawn

  void Awake() override;
};

}  // namespace vorkan
