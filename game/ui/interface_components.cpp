/*
 * Binds type names and field names, given as strings, to component classes and their members, with
 * one Add per class on the caller's registry.
 */
#include "game/ui/interface_components.hpp"

#include "engine/core/content.hpp"
#include "game/ui/fps.hpp"
#include "game/ui/menu.hpp"
#include "game/ui/panel_controler.hpp"
#include "game/ui/panel_end.hpp"
#include "game/ui/sound_controler.hpp"
#include "game/ui/tuto.hpp"

namespace vorkan {

void RegisterInterfaceComponents(engine::ComponentRegistry& registry) {
  registry.Add<SoundControler>("SoundControler");
  registry.Add<FPS>("FPS");
  // The quoted name and the member pointer are independent: after renaming a member in C++, keep
  // the string as it is, or content that uses the old name no longer matches.
  registry.Add<MenuCtrl>("MenuCtrl")
      .Field("watchBlue", &MenuCtrl::watchBlue)
      .Field("watchRed", &MenuCtrl::watchRed)
      .Field("watchBase", &MenuCtrl::watchBase);
  registry.Add<MenuV>("MenuV").Field("speed", &MenuV::speed).Field("maxPosX", &MenuV::maxPosX);
  registry.Add<CopyIt>("CopyIt");
  registry.Add<PanelControler>("PanelControler")
      .Field("panelsTemplate", &PanelControler::panelsTemplate)
      .Field("infoTable", &PanelControler::infoTable)
      .Field("panelInfoY", &PanelControler::panelInfoY);
  registry.Add<Tuto>("Tuto").Field("touchInput", &Tuto::touchInput);
  registry.Add<PanelEnd>("PanelEnd").Field("wingem", &PanelEnd::wingem);
}

}  // namespace vorkan
