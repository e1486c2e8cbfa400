/*
 * Fills the scene when the component is created: first the battlefield with its unit templates,
 * then the view laid over it.
 */
#include "game/app/battle_scene.hpp"

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/core/scene.hpp"
#include "game/scene/battlefield.hpp"
#include "game/ui/battle_view.hpp"

namespace vorkan {

void BattleScene::Awake() {
  const auto* templates = engine().Service<UnitTemplates>();
  if (!templates) {
    engine::log::Error("battle scene: no unit templates loaded; the battlefield stays empty");
  }
  BattlefieldOptions options;
  options.baseMode = baseMode;
  options.fog = fog;
  // Without the service an empty template set goes in, so the build still runs after the logged
  // error.
  BuildBattlefield(scene(), templates ? *templates : UnitTemplates{}, options);
  BattleViewOptions view;
  DressBattleView(scene(), engine().Service<engine::ContentLibrary>(), view);
}

}  // namespace vorkan
