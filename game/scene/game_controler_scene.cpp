// GameControler, scene side: the first frame's scene work and the frame loop's steps around
// the battle pass, leaving the scene and Escape's confirmed quit. See game_controler.hpp.
#include <charconv>
#include <cstdio>
#include <string>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/time.hpp"
#include "engine/input/input.hpp"
#include "engine/platform/device.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/widgets.hpp"
#include "game/ads/ads_controler.hpp"
#include "game/camera/mouse_mvt.hpp"
#include "game/net/internet.hpp"
#include "game/scene/game_controler.hpp"
#include "game/scene/gem_prices.hpp"
#include "game/scene/screen_fade.hpp"
#include "game/scene/selection.hpp"
#include "game/state/z.hpp"
#include "game/ui/panel_controler.hpp"
#include "game/ui/panel_end.hpp"
#include "game/ui/sound_cues.hpp"

namespace vorkan {

namespace {

// Numbers of the resource labels: whole values without decimals, others with at most seven
// significant digits ("%g" with 7), as the service's figures read best.
std::string LabelNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

engine::Ref<engine::Text> TextOf(engine::Scene& scene, std::string_view name) {
  auto go = scene.Find(name);
  return go ? go->GetComponent<engine::Text>() : engine::Ref<engine::Text>{};
}

void SetShown(const engine::Ref<engine::GameObject>& go, bool shown) {
  if (go && go->activeSelf() != shown) go->SetActive(shown);
}

// A button argument that must be a whole number; logged and none otherwise.
std::optional<int> IntArgument(const char* action, const std::string& argument) {
  int v = 0;
  const char* end = argument.data() + argument.size();
  auto [ptr, ec] = std::from_chars(argument.data(), end, v);
  if (ec != std::errc() || ptr != end) {
    engine::log::Error("{}: \"{}\" is not a whole number", action, argument);
    return std::nullopt;
  }
  return v;
}

}  // namespace

void GameControler::StartScene() {
  engine::Scene& s = scene();
  panelControler = gameObject().GetComponent<PanelControler>();
  if (!panelControler) {
    if (auto go = s.Find("PanelControler")) panelControler = go->GetComponent<PanelControler>();
  }
  if (!panelControler) {
    if (auto go = s.Find("imgFade")) fade = go->GetComponent<ScreenFade>();
  }
  // The scene fades in from black.
  if (panelControler) {
    engine::Ref<GameControler> self(std::static_pointer_cast<GameControler>(shared_from_this()));
    panelControler->quit = [self] {
      if (self) self->BtnQuit();
    };
    panelControler->Fade(true);
  } else if (fade) {
    fade->FadeTo(0);
  }
  internet = Internet::singleton;
  // The gestures sit on this object or, in a dressed battlefield, on "CameraControl".
  _mouse = gameObject().GetComponent<MouseMvt>();
  if (!_mouse) {
    if (auto go = s.Find("CameraControl")) _mouse = go->GetComponent<MouseMvt>();
  }
  gemPrices = engine().Service<GemPrices>();
  if (internet) {
    internet->isRoutineBuildingOK = false;
    internet->baseEnemyOK = false;
  }
  btnAttack = s.Find("btnAttack");
  btnCancel = s.Find("btnCancel");
  positionCircle = s.Find("positionCircle");
  if (!panelControler) {
    panelQuit = s.Find("panelQuit");
    SetShown(panelQuit, false);
  }
  if (!baseMode) {
    // The end panel: the panel manager's panel 13, or the scene's own; closed until the end.
    for (const auto& o : s.objects()) {
      if (o->IsDestroyed()) continue;
      if (auto c = o->GetComponent<PanelEnd>()) {
        panelEnd = c;
        if (!panelControler) o->SetActive(false);
        break;
      }
    }
    minimapRoot = s.Find("minimap");
    if (internet) internet->GetBaseEnemy();
    SetShown(btnCancel, true);
    SetShown(btnAttack, false);
  } else {
    SetShown(btnCancel, false);
    SetShown(btnAttack, true);
  }
  for (auto [name, button] : {std::pair{"btnBuyPower", &btnBuyPower}, {"btnName", &btnName}}) {
    if (auto go = s.Find(name)) *button = go->GetComponent<engine::Button>();
  }
  txtMyName = TextOf(s, "txtMyName");
  txtGem = TextOf(s, "txtGem");
  txtPower = TextOf(s, "txtPower");
  txtMetal = TextOf(s, "txtMetal");
  txtMaxUnit = TextOf(s, "txtMaxUnit");
  if (txtMetal) txtMetal->text = LabelNumber(Z::metal);
  if (txtGem) txtGem->text = LabelNumber(Z::gem);
  if (txtPower) txtPower->text = LabelNumber(Z::power);
  if (txtMaxUnit) txtMaxUnit->text = "0 / 0";
  // The army loader waits for the service's record; without a service client (the simulator)
  // the owner places the armies itself.
  if (internet) StartRoutine("RoutineMyUnits", RoutineMyUnits());
  if (txtMyName) txtMyName->text = Z::nickname;
  // The house video after three minutes of play, at a visit of the own base; the tips strip
  // shows in the base only.
  ads = AdsControler::singleton;
  if (baseMode && playedTimeAds > 180) {
    playedTimeAds = 0;
    if (ads) ads->ShowVideoBetweenBattles();
  }
  if (ads) {
    if (baseMode) {
      ads->ShowBanner();
    } else {
      ads->HideBanner();
    }
  }
  if (panelControler) {
    panelControler->buyGem = [](int) {
      if (auto a = AdsControler::singleton) a->ShowRewardedVideo();
    };
  }
  if (Z::tutorial == 0 && sound) sound->PlayVoice("welcome");
  RegisterButtons();
  SetUpCommand();
}

void GameControler::RegisterButtons() {
  auto* ui = engine().Service<engine::Ui>();
  if (!ui) return;
  engine::Ref<GameControler> self(std::static_pointer_cast<GameControler>(shared_from_this()));
  // Each handler holds the scene's controller weakly: a press that arrives after the scene is
  // gone does nothing; the next battle scene registers its own.
  ui->RegisterAction("BtnScene", [self](const std::string& a) {
    if (auto id = IntArgument("BtnScene", a); id && self) self->BtnScene(*id);
  });
  ui->RegisterAction("BtnBuyEnergy", [self](const std::string& a) {
    if (auto n = IntArgument("BtnBuyEnergy", a); n && self) self->BtnBuyEnergy(*n);
  });
  ui->RegisterAction("BtnBuyMetal", [self](const std::string& a) {
    if (auto n = IntArgument("BtnBuyMetal", a); n && self) self->BtnBuyMetal(*n);
  });
  ui->RegisterAction("BtnQuit", [self](const std::string&) {
    if (self) self->BtnQuit();
  });
  ui->RegisterAction("BtnStay", [self](const std::string&) {
    if (self) self->BtnStay();
  });
}

void GameControler::SceneFrame(float scaled_dt, float unscaled_dt) {
  // The service clock runs on real time: construction and training count down in service
  // seconds whatever the game speed. Every user-data answer sets it afresh.
  Z::now += unscaled_dt;
  playedTimeAds += scaled_dt;
  dt += scaled_dt;
  if (dt > 1) OneSecondTick();
  // The tutorial battle: the wave comes at step 6, the sector is clear at step 8.
  if (Z::tutorial == 6) Attack();
  if (Z::tutorial == 6 && listTeam2.Count() > 0) {
    Z::tutorial = 7;
    if (sound) sound->PlayVoice("enemy");
  }
  if (Z::tutorial == 7 && listTeam2.Count() == 0) {
    Z::tutorial = 8;
    if (sound) sound->PlayVoice("sectorClear");
    Z::enemyId = 0;
  }
  RefreshResourceLabels();
  RefreshTextUnit(false);
  if (!baseMode) AttackModeStep();
  Z::playedTime += scaled_dt;
  ManageMyBuilding();
  if (orders) orders->ShrinkMarker();
  DispatchInput();
}

void GameControler::OneSecondTick() {
  if (internet) internet->GetUserData();  // a plain poll; one in flight at a time
  // A unit that starts before the army stands keeps the flag for the first tick after.
  if (Z::unitToSave && MaySaveOwnArmy()) {
    Z::unitToSave = false;
    SaveUnits(true);
  }
  dt = 0;
  if (txtMyName && txtMyName->text != Z::nickname) txtMyName->text = Z::nickname;
  SetShown(btnAttack, Z::tutorial > 27 && listTeam1.Count() > 0 && baseMode);
}

void GameControler::RefreshResourceLabels() {
  // Panels 3 to 5 open from step 27 on (the tutorial's purchase lesson).
  for (auto* b : {&btnBuyPower, &btnName}) {
    if (*b) (*b)->interactable = Z::tutorial >= 27;
  }
  if (Z::gem != oldGem) {
    oldGem = Z::gem;
    if (txtGem) txtGem->text = LabelNumber(oldGem);
  }
  if (Z::power != oldPower) {
    oldPower = Z::power;
    if (txtPower) txtPower->text = LabelNumber(oldPower);
  }
  if (Z::metal != oldMetal) {
    oldMetal = Z::metal;
    if (txtMetal) txtMetal->text = LabelNumber(oldMetal);
  }
}

void GameControler::DispatchInput() {
  auto* input = engine().Service<engine::Input>();
  if (_mouse) {
    const engine::Vector3 p = _mouse->currentMousePos;
    const bool inPanel = PanelControler::InsidePanel(p);
    if (_mouse->simpleClic) {
      _mouse->simpleClic = false;
      if (!inPanel) SimpleClickAction();
    }
    if (_mouse->doubleClic) {
      _mouse->doubleClic = false;
      if (!inPanel || placeBuilding() >= 0) DoubleClickAction();
    }
    if (placeBuilding() >= 0) MoveBuilding();
    if (_mouse->longClic && placeBuilding() == -1) {
      BtnPanel(-1);
      SelectTroup();
    }
  } else if (placeBuilding() >= 0) {
    MoveBuilding();
  }
  // Right click, groups and Escape (a phone's back key): cancel, close, or ask to quit.
  if (input) DesktopInput();
}

void GameControler::BtnScene(int id) {
  if (leaving) return;  // one scene change at a time; a second press is the same wish
  if (!engine().HasScene(id)) {
    engine::log::Error("BtnScene: no scene with build index {}", id);
    return;
  }
  leaving = true;
  ReportLeaving();
  // What the player saw when leaving: a scripted player compares it with the next scene's.
  auto shown = [](const engine::Ref<engine::Text>& t) { return t ? t->text : std::string("-"); };
  engine::log::Info("leaving for scene {}: labels gems {} energy {} metal {} \"{}\"", id,
                    shown(txtGem), shown(txtPower), shown(txtMetal), shown(txtMaxUnit));
  StartRoutine("RoutineScene", RoutineScene(id));
}

engine::Routine GameControler::RoutineScene(int id) {
  SaveUnits(true);
  if (panelControler) {
    panelControler->Fade(false);
  } else if (fade) {
    fade->FadeTo(1);
  }
  // Real time: a paused game still leaves.
  co_await engine::RealSeconds(fade ? fade->seconds : 0.5);
  engine().LoadScene(id);
}

void GameControler::AskQuit() {
  if (panelControler) {
    // A second Escape while the question shows confirms, as a desktop player expects.
    if (panelControler->quitAsked()) {
      panelControler->BtnQuitYes();
    } else {
      panelControler->BtnPanel(99);
    }
    return;
  }
  if (!panelQuit) {
    BtnQuit();
    return;
  }
  // A second Escape while the box is open confirms, as a desktop player expects.
  if (panelQuit->activeSelf()) {
    BtnQuit();
  } else {
    panelQuit->SetActive(true);
  }
}

void GameControler::BtnQuit() {
  engine::log::Info("GameControler: the player quits");
  // The program's quit path saves the army and closes the service link (PrepareQuit).
  if (auto* device = engine().Service<engine::Device>()) {
    device->Quit();
  } else {
    engine::log::Error("BtnQuit: no device service to quit through");
  }
}

void GameControler::BtnStay() {
  SetShown(panelQuit, false);
}

void GameControler::PrepareQuit() {
  ReportLeaving();
  SaveUnits(true);
  auto shown = [](const engine::Ref<engine::Text>& t) { return t ? t->text : std::string("-"); };
  engine::log::Info("quit: labels gems {} energy {} metal {} \"{}\", army of {} units",
                    shown(txtGem), shown(txtPower), shown(txtMetal), shown(txtMaxUnit),
                    listTeam1.Count());
}

}  // namespace vorkan
