/*
 * Turns pointer input into selections and orders for the units of team 1. Each action casts a ray
 * through the pixel, then acts on the object or point it hit. Selection lives in each unit's
 * isSelected flag, not in a list here, so an order walks the whole team and picks out the flagged
 * units. The building tapped last stays in bu, which BtnCreateUnit later trains from. Many actions
 * also move the tutorial on through Step.
 */
#include "game/scene/selection.hpp"

#include <algorithm>

#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/physics/physics_world.hpp"
#include "game/state/z.hpp"
#include "game/ui/sound_cues.hpp"
#include "game/units/unit_controler.hpp"

namespace vorkan {

using engine::GameObject;

namespace {

// Moves the tutorial on only when it stands exactly at from, so the same action at another stage
// changes nothing.
bool Step(int from, int to) {
  if (Z::tutorial != from) return false;
  Z::tutorial = to;
  return true;
}

bool IsFactoryTag(const std::string& tag) {
  return tag == "FactoryVehicle" || tag == "FactoryTank" || tag == "Airport";
}

}  // namespace

const char* AcknowledgeCue(int model) {
  switch (static_cast<Model>(model)) {
    case Model::robot1:
    case Model::robot2:
      return "yes1";
    case Model::jeep:
    case Model::tank1:
      return "yes2";
    case Model::tank2:
    case Model::tank3:
      return "yes3";
    default:
      return "yes4";
  }
}

// The -1 matters to SimpleClickAction: it ends the tap there, with bu unchanged.
int PanelOfTag(const std::string& tag) {
  if (tag == "PowerPlant") return 11;
  if (tag == "Extractor") return 10;
  if (tag == "FactoryVehicle") return 7;
  if (tag == "FactoryTank") return 8;
  if (tag == "Airport") return 9;
  if (tag == "Turret1") return 16;
  if (tag == "Turret2") return 17;
  return -1;
}

// Keeps a reference to the team list and a plain pointer to the sounds, so both must outlive this
// object. The sound pointer may be null and each hook may be empty, since they are tested before
// use.
Orders::Orders(RecordList<Unit>& team1, SoundCues* sound, OrderHooks hooks)
    : team1_(team1), sound_(sound), h_(std::move(hooks)) {}

std::vector<UnitControler*> Orders::Selected() const {
  std::vector<UnitControler*> out;
  const auto items = team1_.Take();
  for (const auto& rec : *items) {
    UnitControler* u = rec->_controlUnit.get();
    if (u && u->isSelected) out.push_back(u);
  }
  return out;
}

bool Orders::SimpleClickAction(Vector3 pixel, bool additive) {
  engine::RaycastHit hit;
  if (!h_.ray || !h_.ray(pixel, hit)) return false;
  lastHitPoint = hit.point;
  const int panel = h_.panelId ? h_.panelId() : -1;
  // With no panel open, a tap on anything takes the marker off the last building. bu itself is
  // kept.
  if (panel == -1 && bu && h_.selectBuilding) h_.selectBuilding(*bu, false);
  engine::Transform* tr = hit.transform();
  if (!tr) return true;
  GameObject& obj = tr->gameObject();
  const std::string& tag = obj.tag;
  auto deselectBuilding = [&] {
    if (bu && h_.selectBuilding) h_.selectBuilding(*bu, false);
  };
  if (tag == "Player") {
    auto unit = obj.GetComponent<UnitControler>();
    if (!unit) return true;
    deselectBuilding();
    Step(1, 2);
    if (additive) {
      unit->SelectThisUnit(!unit->isSelected);
    } else {
      // Clears the whole team first and selects the tapped unit afterwards, since the loop can
      // clear that unit too.
      const auto items = team1_.Take();
      for (const auto& rec : *items) {
        if (UnitControler* u = rec->_controlUnit.get()) u->SelectThisUnit(false);
      }
      unit->SelectThisUnit(true);
    }
    selectUnit = unit;
    if (sound_) sound_->PlayVoice(AcknowledgeCue(static_cast<int>(unit->model)));
    return true;
  }
  if (tag == "CommandCenter") {
    deselectBuilding();
    bu = obj.ref();
    if (h_.selectBuilding) h_.selectBuilding(*bu, true);
    if (sound_) sound_->PlayVoice("yourcommande");
    if (h_.openPanel) h_.openPanel(6);
    // The || chain stops at the first step that applies, so one tap moves the tutorial by one step
    // at most.
    Step(8, 9) || Step(11, 12) || Step(16, 17) || Step(21, 22);
    return true;
  }
  const int readyPanel = PanelOfTag(tag);
  if (readyPanel < 0) return true;  // enemies, parkings, the ground
  deselectBuilding();
  if (tag == "PowerPlant") Step(14, 15);
  if (tag == "Extractor") Step(19, 20);
  if (tag == "FactoryVehicle") {
    // A tap at 24 ends at 25, which the second call ignores; 26 needs a tap of its own.
    Step(24, 25);
    Step(26, 27);
  }
  bu = obj.ref();
  if (h_.selectBuilding) h_.selectBuilding(*bu, true);
  // Without a readiness hook the building counts as ready. One that is not ready opens panel 12
  // instead of its own, with its ready time in Z::readyat.
  const bool ready = h_.buildingReady ? h_.buildingReady(*bu) : true;
  if (ready) {
    if (h_.openPanel) h_.openPanel(readyPanel);
  } else {
    if (h_.openPanel) h_.openPanel(12);
    if (h_.buildingReadyAt) Z::readyat = static_cast<int32_t>(h_.buildingReadyAt(*bu));
  }
  return true;
}

void Orders::DoubleClickAction(Vector3 pixel) {
  const int placing = h_.placing ? h_.placing() : -1;
  if (placing < 0) {
    Order(pixel);
    return;
  }
  engine::RaycastHit hit;
  // The hit itself is not used: the ray only has to meet something before the ghost's verdict is
  // asked for.
  if (!h_.ray || !h_.ray(pixel, hit)) return;
  if (!h_.phone && h_.canPlaceHere && h_.canPlaceHere()) {
    if (h_.placeBuilding) h_.placeBuilding();
    Z::isPlacingBuilding = false;
    if (h_.btnPanel) h_.btnPanel(-1);
  }
}

void Orders::RightClickAction(Vector3 pixel) {
  const int placing = h_.placing ? h_.placing() : -1;
  if (placing >= 0) return;  // a placement takes no orders
  Order(pixel);
}

void Orders::Order(Vector3 pixel) {
  engine::RaycastHit hit;
  if (!h_.ray || !h_.ray(pixel, hit)) return;
  // Stored before the move because MoveTroup puts the order marker at lastHitPoint, not at pos.
  lastHitPoint = hit.point;
  engine::Transform* tr = hit.transform();
  MoveTroup(hit.point, tr ? &tr->gameObject() : nullptr);
}

void Orders::SelectTroup(Vector3 down, Vector3 current, bool additive) {
  auto corner = [&](Vector3 pixel, Vector3& out) {
    engine::RaycastHit hit;
    if (h_.ray && h_.ray(pixel, hit)) {
      out = hit.point;
      return true;
    }
    return h_.groundPoint && h_.groundPoint(pixel, out);
  };
  Vector3 a, b;
  // A corner that cannot be placed leaves the selection as it was rather than reuse an old one.
  if (!corner(down, a) || !corner(current, b)) return;
  // Sorting each axis lets the drag run in any direction: corners (10, 5) and (4, 9) in x and z
  // give a minimum of (4, 5) and a maximum of (10, 9). Height is ignored and the edges count as
  // inside.
  selectedMinPos = {std::min(a.x, b.x), 0, std::min(a.z, b.z)};
  selectedMaxPos = {std::max(a.x, b.x), 0, std::max(a.z, b.z)};
  const auto items = team1_.Take();
  for (const auto& rec : *items) {
    UnitControler* u = rec->_controlUnit.get();
    if (!u) continue;
    const Vector3 p = rec->pos.load();
    const bool inside = selectedMinPos.x <= p.x && p.x <= selectedMaxPos.x &&
                        selectedMinPos.z <= p.z && p.z <= selectedMaxPos.z;
    if (inside) {
      u->SelectThisUnit(true);
      Step(3, 4);
    } else if (!additive) {
      u->SelectThisUnit(false);
    }
  }
  // Needs no unit in the rectangle. A drag that started at step 3 has only reached 4 by now, so it
  // cannot skip ahead to 6.
  Step(5, 6);
}

bool Orders::MoveTroup(Vector3 pos, GameObject* trans) {
  Vector3 lo{999999, 0, 999999}, hi{-999999, 0, -999999};
  const auto items = team1_.Take();
  int count = 0;
  for (const auto& rec : *items) {
    UnitControler* u = rec->_controlUnit.get();
    if (!u || !u->isSelected) continue;
    const Vector3 p = rec->pos.load();
    lo.x = std::min(lo.x, p.x);
    lo.z = std::min(lo.z, p.z);
    hi.x = std::max(hi.x, p.x);
    hi.z = std::max(hi.z, p.z);
    ++count;
  }
  if (count == 0) return false;
  // The middle of the selection's bounding box, not the average position. Units at x = 10, 14 and
  // 30 have their middle at 20, so an order to x = 100 sends them to 90, 94 and 110 and the
  // formation keeps its shape.
  offsetTmp = (lo + hi) * 0.5f;
  offsetTmp.y = 0;
  engine::Ref<UnitControler> enemyUnit;
  engine::Ref<SharedTower> enemyBuilding;
  if (trans && trans->CompareTag("Enemy")) {
    enemyUnit = trans->GetComponent<UnitControler>();
    if (h_.buildingOf) enemyBuilding = h_.buildingOf(*trans);
  }
  for (const auto& rec : *items) {
    UnitControler* u = rec->_controlUnit.get();
    if (!u || !u->isSelected) continue;
    u->target = trans ? trans->ref() : engine::Ref<GameObject>{};
    // Decided for each unit: a flying target needs canFireAir, any other canFireGround. In a mixed
    // selection, those that cannot hit the target just move there.
    const bool canHitUnit =
        enemyUnit && (enemyUnit->AirVehicle ? bool(u->canFireAir) : bool(u->canFireGround));
    if (canHitUnit) {
      // Each branch writes both targets, so a new order leaves no old one behind and at most one
      // of them is set.
      u->mvt = Mvt::movingtotarget;
      u->targetUnit.store(engine::Ref<SharedUnit>(enemyUnit));
      u->targetBuilding.store(nullptr);
    } else if (enemyBuilding && u->canFireGround) {
      u->mvt = Mvt::movingtotarget;
      u->targetUnit.store(nullptr);
      u->targetBuilding.store(enemyBuilding);
    } else {
      u->mvt = Mvt::moving;
      u->targetUnit.store(nullptr);
      u->targetBuilding.store(nullptr);
    }
    u->MoveTo(pos + (rec->pos.load() - offsetTmp));
  }
  // Resetting the scale restarts the shrinking: from 8 in steps of 0.2, ShrinkMarker needs about
  // 40 calls to reach 0.
  if (positionCircle) {
    positionCircle->transform().SetPosition(lastHitPoint + Vector3{0, 2, 0});
    positionCircle->transform().SetLocalScale(positionSize);
  }
  if (sound_) sound_->PlayVoice(enemyUnit ? "attackPosition" : "orderreceived");
  engine::log::Info("order: {} units to ({:.0f}, {:.0f}){}", count, pos.x, pos.z,
                    enemyUnit ? " against a unit" : (enemyBuilding ? " against a building" : ""));
  Step(2, 3);
  Step(4, 5);
  return true;
}

void Orders::BtnCreateUnit(int type) {
  // The click sounds before the checks, so it is heard even when nothing is trained.
  if (h_.playSound) h_.playSound("clic");
  // Only a ready factory trains: a generator or a building under construction never does.
  if (!bu || !IsFactoryTag(bu->tag)) return;
  if (h_.buildingReady && !h_.buildingReady(*bu)) return;
  if (h_.trainUnit) h_.trainUnit(*bu, type);
}

// Replaces the group's former content; with nothing selected the group becomes empty.
void Orders::StoreGroup(int n) {
  if (n <= 0 || n >= kGroups) return;
  auto& g = groups_[static_cast<size_t>(n)];
  g.clear();
  const auto items = team1_.Take();
  for (const auto& rec : *items) {
    if (rec->_controlUnit && rec->_controlUnit->isSelected) g.push_back(rec->_controlUnit);
  }
  engine::log::Info("group {} stored: {} units", n, g.size());
}

bool Orders::RecallGroup(int n) {
  if (n <= 0 || n >= kGroups) return false;
  auto& g = groups_[static_cast<size_t>(n)];
  // Units that died since leave the group.
  g.erase(std::remove_if(g.begin(), g.end(), [](const auto& u) { return !u; }), g.end());
  // Leaves before the selection is touched, so recalling an empty group keeps the current one.
  if (g.empty()) return false;
  const auto items = team1_.Take();
  for (const auto& rec : *items) {
    if (UnitControler* u = rec->_controlUnit.get()) u->SelectThisUnit(false);
  }
  for (auto& u : g) u->SelectThisUnit(true);
  engine::log::Info("group {} recalled: {} units", n, g.size());
  if (sound_) sound_->PlayVoice(AcknowledgeCue(static_cast<int>(g.front()->model)));
  return true;
}

void Orders::ShrinkMarker() {
  if (!positionCircle) return;
  engine::Transform& t = positionCircle->transform();
  if (t.localScale().x <= 0) return;
  // Floats do not reach 0 exactly in steps of 0.2: one step more would leave a mirrored speck
  // on the ground, so the last step stops at 0.
  const Vector3 next = t.localScale() - nextPositionSize;
  // x alone decides when all three axes drop to 0.
  t.SetLocalScale(next.x > 0 ? next : Vector3{0, 0, 0});
}

}  // namespace vorkan
