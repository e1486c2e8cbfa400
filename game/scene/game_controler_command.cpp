// GameControler, commanding the base: the frame loop's selection, order and placement hooks
// and the buttons of the panels that build, train and finish, wired to Orders (selection.hpp)
// and Placement (game/base/placement.hpp) with the scene's live collaborators: the main
// camera's pointer ray, the panel manager, the service client, the building templates.
//
// Desktop input beside the gestures: a right click orders, Shift adds to the selection,
// Ctrl+1..9 stores a group and 1..9 recalls it (keys of the [keys] table), Escape cancels a
// placement, else closes the open panel, else asks to quit. None of it while a text field has
// the focus. Main thread only.
#include <charconv>
#include <optional>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/scene.hpp"
#include "engine/input/input.hpp"
#include "engine/physics/camera_ray.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/render/camera.hpp"
#include "engine/ui/ui.hpp"
#include "game/base/building.hpp"
#include "game/base/building_content.hpp"
#include "game/base/building_list.hpp"
#include "game/base/placement.hpp"
#include "game/battle/fog_map.hpp"
#include "game/camera/mouse_mvt.hpp"
#include "game/net/internet.hpp"
#include "game/scene/game_controler.hpp"
#include "game/scene/selection.hpp"
#include "game/state/z.hpp"
#include "game/tables/building_table.hpp"
#include "game/ui/panel_controler.hpp"
#include "game/ui/sound_cues.hpp"

namespace vorkan {

using engine::GameObject;
using engine::Vector3;

namespace {

// The whole text must be a number: from_chars stops at the first character it can't use, so "12"
// gives 12, while "12a" leaves ptr short of the end and yields none. Empty text, a leading space
// and a leading "+" fail too; "-1" passes, so range checks are left to the callee.
std::optional<int> Arg(const char* action, const std::string& a) {
  int v = 0;
  auto [ptr, ec] = std::from_chars(a.data(), a.data() + a.size(), v);
  if (ec != std::errc() || ptr != a.data() + a.size()) {
    engine::log::Error("{}: \"{}\" is not a number", action, a);
    return std::nullopt;
  }
  return v;
}

engine::Ref<Building> BuildingOf(GameObject& o) {
  return o.GetComponent<Building>();
}

}  // namespace

// False means no main camera or nothing hit; callers such as the `ray` hook read `hit` only after
// true. The camera's view is built for the interface's pixel size, so `pixel` has to be in those
// same pixels.
bool GameControler::PointerRay(Vector3 pixel, engine::RaycastHit& hit) {
  auto* cam = engine::Camera::Main(engine());
  if (!cam) return false;
  // Without an interface service there is no screen size to ask for, so the ray is built for an
  // 800 by 480 view.
  int w = 800, h = 480;
  if (auto* ui = engine().Service<engine::Ui>()) {
    w = ui->screenWidth();
    h = ui->screenHeight();
  }
  const engine::Ray ray =
      engine::ScreenPointToRay(engine::CameraRayParamsFrom(cam->View(w, h)), pixel);
  return scene().System<engine::PhysicsWorld>().Raycast(ray, hit);
}

// Runs last in StartScene, because it copies positionCircle into the orders and sets a flag on
// _mouse, both found earlier there. The hooks look up the camera, panels, sound and service client
// at each call instead, and give a neutral answer when one is missing.
void GameControler::SetUpCommand() {
  buildingTemplates = engine().Service<BuildingTemplates>();
  const auto* table = engine().Service<const BuildingTable>();
  // Every hook that captures this handle tests it before use. The controller owns `orders` and
  // `placement`, which hold the hooks, so an owning pointer here would form a cycle and keep the
  // controller alive.
  engine::Ref<GameControler> self(std::static_pointer_cast<GameControler>(shared_from_this()));

  OrderHooks oh;
  oh.ray = [self](Vector3 p, engine::RaycastHit& hit) { return self && self->PointerRay(p, hit); };
  oh.groundPoint = [self](Vector3 p, Vector3& g) {
    auto* cam = self ? engine::Camera::Main(self->engine()) : nullptr;
    auto* ui = self ? self->engine().Service<engine::Ui>() : nullptr;
    if (!cam || !ui) return false;
    const engine::Ray r = engine::ScreenPointToRay(
        engine::CameraRayParamsFrom(cam->View(ui->screenWidth(), ui->screenHeight())), p);
    if (r.direction.y >= -1e-4f) return false;  // the ray never comes down to the ground
    // Solves origin.y + t * direction.y = 0, the plane y = 0: from 50 up with direction.y at -0.5,
    // t is 100. Terrain and objects play no part, unlike in PointerRay, so a point is found even
    // where no collider lies.
    const float t = -r.origin.y / r.direction.y;
    g = r.GetPoint(t);
    return true;
  };
  oh.openPanel = [self](int id) {
    if (self) self->OpenPanel(id);
  };
  oh.btnPanel = [self](int id) {
    if (self) self->BtnPanel(id);
  };
  oh.panelId = [self] { return self && self->panelControler ? self->panelControler->newid : -1; };
  oh.buildingOf = [](GameObject& o) -> engine::Ref<SharedTower> { return BuildingOf(o); };
  oh.selectBuilding = [](GameObject& o, bool on) {
    if (auto b = BuildingOf(o)) b->SelectThisBuilding(on);
  };
  oh.buildingReady = [](GameObject& o) {
    auto b = BuildingOf(o);
    return b && b->isReady;
  };
  oh.buildingReadyAt = [](GameObject& o) -> int64_t {
    auto b = BuildingOf(o);
    return b ? b->readyat : 0;
  };
  oh.trainUnit = [](GameObject& o, int type) {
    if (auto b = BuildingOf(o)) b->TrainUnit(type);
  };
  oh.placing = [self] { return self ? self->placeBuilding() : -1; };
  // A class-wide flag, read when the hook is called and not when it is made, so the answer is the
  // one current at the click.
  oh.canPlaceHere = [] { return PrefabBuilding::canBeBuildHere; };
  oh.placeBuilding = [self] {
    if (!self || !self->placement) return;
    self->placement->PlaceBuilding();
  };
  oh.playSound = [self](const std::string& s) {
    if (self && self->sound) self->sound->PlaySound(s);
  };
  // `oh` is passed without std::move because the placement hooks below still take btnPanel and
  // openPanel from it.
  orders = std::make_shared<Orders>(listTeam1, sound, oh);
  orders->positionCircle = positionCircle;
  // The marker sizes are taken over once, here; changing the controller's fields afterwards
  // doesn't reach the orders.
  orders->positionSize = positionSize;
  orders->nextPositionSize = nextPositionSize;

  PlacementHooks ph;
  // Without a service client the request is dropped without a message. Coordinates go out as
  // float, which is exact for whole numbers up to 16,777,216.
  ph.request = [self](const std::string& command, int64_t x, int64_t z) {
    if (self && self->internet) {
      self->internet->BuyBuilding(command, static_cast<float>(x), static_cast<float>(z));
    }
  };
  ph.btnPanel = oh.btnPanel;
  ph.openPanel = oh.openPanel;
  ph.voice = [self](const std::string& cue) {
    if (self && self->sound) self->sound->PlayVoice(cue);
  };
  ph.message = [self](const std::string& text) {
    if (self && self->panelControler) {
      self->panelControler->ShowMessage(text);
    } else {
      engine::log::Info("{}", text);
    }
  };
  ph.pointer = [self] { return self && self->_mouse ? self->_mouse->currentMousePos : Vector3{}; };
  ph.overInterface = [self](Vector3 p) {
    auto* ui = self ? self->engine().Service<engine::Ui>() : nullptr;
    return ui && ui->IsPointerOverUi({p.x, p.y});
  };
  // `at` is written only on a hit; on false it keeps the caller's value.
  ph.ray = [self](Vector3 p, Vector3& at) {
    engine::RaycastHit hit;
    if (!self || !self->PointerRay(p, hit)) return false;
    at = hit.point;
    return true;
  };
  ph.cameraPosition = [self] {
    auto* cam = self ? engine::Camera::Main(self->engine()) : nullptr;
    return cam ? cam->transform().position() : Vector3{};
  };
  ph.makeGhost = [self](int model, Vector3 at) -> engine::Ref<GameObject> {
    // The range check has to come before the cast: a model of -1 turned into size_t would index
    // far past the ghost table.
    if (!self || !self->buildingTemplates || model < 0 || model >= kBuildingModelCount) return {};
    const auto* t = self->buildingTemplates->ghost[static_cast<size_t>(model)];
    if (!t) return {};
    auto g = self->scene().Instantiate(*t, at, engine::Quaternion::identity());
    // The template may lack the PrefabBuilding component; adding it here means each ghost handed
    // out has one.
    if (!g->GetComponent<PrefabBuilding>()) g->AddComponent<PrefabBuilding>();
    return g;
  };
  ph.makeBuilding = [self](int model, Vector3 at) -> engine::Ref<GameObject> {
    if (!self || !self->buildingTemplates) return {};
    // Only x and z are passed on; the height of `at` is not used.
    auto b = vorkan::PlaceBuilding(self->scene(), *self->buildingTemplates, model, 1, at.x, at.z,
                                   self->unitTemplatesBlue);
    if (!b) return {};
    return b->gameObject().ref();
  };
  ph.destroy = [self](GameObject& g) {
    if (self) self->scene().Destroy(g);
  };
  ph.setBuilding = [](GameObject& g, int64_t id, int64_t readyat) {
    if (auto b = BuildingOf(g)) {
      b->id = static_cast<int>(id);
      b->readyat = static_cast<int>(readyat);
    }
  };
  ph.revealFog = [](Vector3 at) {
    // The casts cut towards zero: 12.7 becomes 12 and -12.7 becomes -12.
    FogMap::RevealBuildingArea(static_cast<int>(at.x), static_cast<int>(at.z));
  };
  ph.refreshTextUnit = [self] {
    if (self) self->RefreshTextUnit(true);
  };
  // Unscaled time, so what the placement measures with it doesn't follow the game speed.
  ph.realTimeSinceStart = [self] { return self ? self->time().unscaledTime : 0.0; };
  PlacementTable ptable;
  if (table) {
    ptable = PlacementTable::From(*table);
  } else {
    engine::log::Warn("GameControler: no building table; placement prices are unknown");
  }
  placement = std::make_shared<Placement>(std::move(ptable), ph);

  // The player's command center stands in the own base from the start.
  if (baseMode && buildingTemplates && !scene().FindWithTag("CommandCenter")) {
    // Without a building table the center goes to (0, 0).
    const float cx = table ? static_cast<float>(table->center_x) : 0;
    const float cz = table ? static_cast<float>(table->center_z) : 0;
    // Model -1 stands for the command center here. It lies outside the range makeGhost accepts, so
    // it can't become a ghost. The tag search above prevents a second one when the scene already
    // has its own.
    vorkan::PlaceBuilding(scene(), *buildingTemplates, -1, 1, cx, cz, unitTemplatesBlue);
  }
  // A mouse drags the selection at once; fingers keep the long press.
  if (_mouse) _mouse->mouseDragSelects = true;
  RegisterCommandButtons();
}

void GameControler::RegisterCommandButtons() {
  auto* ui = engine().Service<engine::Ui>();
  if (!ui) return;
  engine::Ref<GameControler> self(std::static_pointer_cast<GameControler>(shared_from_this()));
  // The stored handler copies the `name` pointer, not its text, so pass string literals, which
  // live as long as the program.
  auto withInt = [&](const char* name, void (GameControler::*f)(int)) {
    ui->RegisterAction(name, [self, name, f](const std::string& a) {
      // The argument is parsed before `self` is tested, so a malformed one is logged even when the
      // controller is gone.
      if (auto n = Arg(name, a); n && self) ((*self).*f)(*n);
    });
  };
  auto plain = [&](const char* name, void (GameControler::*f)()) {
    ui->RegisterAction(name, [self, f](const std::string&) {
      if (self) ((*self).*f)();
    });
  };
  withInt("BtnCreateBuilding", &GameControler::BtnCreateBuilding);
  withInt("BtnCreateUnit", &GameControler::BtnCreateUnit);
  plain("BtnBuildConfirm", &GameControler::BtnBuildConfirm);
  plain("BtnBuildCancel", &GameControler::BtnBuildCancel);
  plain("BtnBuyTimeForBuilding", &GameControler::BtnBuyTimeForBuilding);
  plain("BtnCloseBuilding", &GameControler::BtnCloseBuilding);
}

// ---- Frame loop hooks ----

void GameControler::SimpleClickAction() {
  if (!orders || !_mouse) return;
  auto* input = engine().Service<engine::Input>();
  const bool add = input && _mouse->keys.Held(*input, "add_to_selection");
  orders->SimpleClickAction(_mouse->currentMousePos, add);
  if (orders->bu) {
    // `placement` is used without a test because SetUpCommand makes it together with `orders`;
    // keep the two paired. When the tap leaves no building in orders->bu, this step leaves the
    // placement's id as it was.
    if (auto b = BuildingOf(*orders->bu)) placement->bu = b->id;
  }
}

void GameControler::DoubleClickAction() {
  if (orders && _mouse) orders->DoubleClickAction(_mouse->currentMousePos);
}

void GameControler::SelectTroup() {
  if (!orders || !_mouse) return;
  auto* input = engine().Service<engine::Input>();
  const bool add = input && _mouse->keys.Held(*input, "add_to_selection");
  orders->SelectTroup(_mouse->mouseDownPos, _mouse->currentMousePos, add);
}

void GameControler::MoveBuilding() {
  if (placement) placement->MoveBuilding();
}

void GameControler::ManageMyBuilding() {
  // Called every frame. Returning before any flag is cleared keeps an arrived list waiting until
  // there is a placement to take it.
  if (!placement || !internet) return;
  if (!internet->buildingGivenUp.empty()) {
    internet->buildingGivenUp.clear();
    placement->PlacementGivenUp();
  }
  if (!internet->buildingUpdated) return;
  // Cleared before the list is applied, so one arrival is handled once and not again every frame.
  internet->buildingUpdated = false;
  const std::string& to = internet->buildingAnswerTo;
  // rfind(prefix, 0) == 0 tests whether the text starts with the prefix. "BT;4" doesn't match "B;"
  // because its second character is T, so it reaches the second test and gives Finish; text with
  // neither prefix is a plain List.
  const ListAnswer answers = to.rfind("B;", 0) == 0    ? ListAnswer::Build
                             : to.rfind("BT;", 0) == 0 ? ListAnswer::Finish
                                                       : ListAnswer::List;
  placement->ManageMyBuilding(internet->managebuilding, answers);
}

void GameControler::DesktopInput() {
  auto* input = engine().Service<engine::Input>();
  if (!input) return;
  if (auto* ui = engine().Service<engine::Ui>(); ui && ui->focusedField()) return;
  if (_mouse && _mouse->rightClic) {
    // The click is consumed even over a panel, where it gives no order; otherwise it would fire
    // later, once the pointer had left the panel.
    _mouse->rightClic = false;
    if (orders && !PanelControler::InsidePanel(_mouse->currentMousePos)) {
      orders->RightClickAction(_mouse->currentMousePos);
    }
  }
  if (_mouse && orders) {
    const bool store = _mouse->keys.Held(*input, "store_group");
    for (int n = 1; n <= 9; ++n) {
      // Each digit is tested on its own, so two group keys pressed in the same frame both act, the
      // lower number first.
      if (!_mouse->keys.Pressed(*input, "group_" + std::to_string(n))) continue;
      if (store) {
        orders->StoreGroup(n);
      } else {
        orders->RecallGroup(n);
      }
    }
  }
  // The key table belongs to the gesture component; without one the fixed escape key stands in.
  const bool cancel = _mouse ? _mouse->keys.Pressed(*input, "cancel") : input->GetKeyDown("escape");
  if (!cancel) return;
  // One press does one thing, the first that applies: with a ghost out and a panel open, the first
  // Escape cancels only the placement and the next one closes the panel.
  if (placeBuilding() >= 0) {
    BtnBuildCancel();
  } else if (panelControler && !panelControler->quitAsked() && panelControler->newid >= 0 &&
             panelControler->newid < PanelControler::kPanels) {
    // Reached only while the quit question is not showing. With the question up, Escape falls
    // through to AskQuit, which takes it as a yes.
    BtnPanel(-1);
  } else if (baseMode) {
    AskQuit();  // asks first; a second Escape while the question shows confirms
  }
}

// ---- Buttons ----

void GameControler::OpenPanel(int type) {
  HideBuildingPanel();
  if (sound) sound->PlaySound("clic");
  BtnPanel(type);
}

void GameControler::BtnCreateUnit(int type) {
  if (orders) orders->BtnCreateUnit(type);
}

int GameControler::placeBuilding() const {
  // Exactly -1 must mean "none": DispatchInput moves the ghost at 0 and above but allows the
  // selection rectangle only at -1, so another negative value would block both.
  return placement ? placement->placeBuilding : -1;
}

void GameControler::BtnCreateBuilding(int type) {
  if (!placement) return;
  placement->BtnCreateBuilding(type);
}

void GameControler::BtnBuildConfirm() {
  if (!placement) return;
  placement->BtnBuildConfirm();
}

void GameControler::BtnBuildCancel() {
  if (!placement) return;
  placement->BtnBuildCancel();
}

void GameControler::HideBuildingPanel() {
  if (!placement) return;
  placement->HideBuildingPanel();
}

void GameControler::BtnBuyTimeForBuilding() {
  if (placement) placement->BtnBuyTimeForBuilding();
}

void GameControler::BtnCloseBuilding() {
  // Goes through OpenPanel, so a running placement ends as well, and panel 0 takes the place of
  // the building's panel. The building loses its selected look afterwards; orders->bu is not reset
  // here.
  OpenPanel(0);
  if (orders && orders->bu) {
    if (auto b = BuildingOf(*orders->bu)) b->SelectThisBuilding(false);
  }
}

}  // namespace vorkan
