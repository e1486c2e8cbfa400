#pragma once
// Orders: the battle scene controller's selection and orders. A tap selects one of the
// player's units (with a spoken acknowledgement) or one of the player's buildings (opening its
// panel); a dragged rectangle selects the player's units inside it; a double tap or a right
// click sends the selection to the ground point, keeping its shape, or against the enemy
// under the pointer; during a placement a desktop double tap drops the building. Groups of
// units are stored and recalled by number (Ctrl+1..9, 1..9).
//
// The scene controller owns one and forwards SimpleClickAction, DoubleClickAction, SelectTroup,
// MoveTroup and BtnCreateUnit to it; the panels, the placement and the buildings are reached
// through hooks, so the scene wires the live ones and tests wire recorders.
//
// Pixels count from the lower-left corner; world positions are metres. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"
#include "game/battle/records.hpp"

namespace vorkan::engine {
class GameObject;
struct RaycastHit;
}  // namespace vorkan::engine

namespace vorkan {

class SoundCues;
class UnitControler;

using engine::Vector3;

// The voice cue that acknowledges a tap on a unit of `model` ("yes1" .. "yes4").
const char* AcknowledgeCue(int model);
// The panel a ready building of `tag` opens (-1 for tags that open none) and the tutorial
// steps its tap moves on.
int PanelOfTag(const std::string& tag);

struct OrderHooks {
  // The pointer ray through a pixel against every ray-cast layer; false on a miss.
  std::function<bool(Vector3 pixel, engine::RaycastHit& hit)> ray;
  // Where the pointer ray meets the ground plane y = 0 (a drag over the sky still selects).
  std::function<bool(Vector3 pixel, Vector3& ground)> groundPoint;
  std::function<void(int id)> openPanel;  // GameControler.OpenPanel
  std::function<void(int id)> btnPanel;   // PanelControler.BtnPanel
  std::function<int()> panelId;           // PanelControler.newid
  // The enemy tower on an object (none when the object carries none); the player's building's
  // selection
  // marker, readiness and ready time, and its training queue.
  std::function<engine::Ref<SharedTower>(engine::GameObject&)> buildingOf;
  std::function<void(engine::GameObject&, bool)> selectBuilding;
  std::function<bool(engine::GameObject&)> buildingReady;
  std::function<int64_t(engine::GameObject&)> buildingReadyAt;
  std::function<void(engine::GameObject&, int type)> trainUnit;
  // The placement: the model being placed (-1 when none), the ghost's verdict, and the drop.
  std::function<int()> placing;
  std::function<bool()> canPlaceHere;
  std::function<void()> placeBuilding;
  std::function<void(const std::string&)> playSound;  // "clic"
  bool phone = false;  // Android or iOS: a double tap never drops a building
};

class Orders {
 public:
  static constexpr int kGroups = 10;  // group numbers 1..9 (0 unused)

  Orders(RecordList<Unit>& team1, SoundCues* sound, OrderHooks hooks);

  // ---- State (names of the scene controller) ----
  engine::Ref<engine::GameObject> bu;  // the building tapped last
  engine::Ref<UnitControler> selectUnit;
  Vector3 selectedMinPos, selectedMaxPos;
  Vector3 offsetTmp;
  Vector3 lastHitPoint;                            // the hit point of the last pointer ray
  engine::Ref<engine::GameObject> positionCircle;  // the order marker
  Vector3 positionSize{8, 8, 8};
  Vector3 nextPositionSize{0.2f, 0.2f, 0.2f};

  // Tap: selects a unit (replacing the selection, or toggling it with `additive`) or a
  // building. Returns true when the ray hit something.
  bool SimpleClickAction(Vector3 pixel, bool additive = false);
  // Double tap: an order, or the drop of the building being placed.
  void DoubleClickAction(Vector3 pixel);
  // Right click: the order of a double tap, never a drop.
  void RightClickAction(Vector3 pixel);
  // The selection rectangle from `down` to `current` (pixels). With `additive`, units outside
  // keep their selection. A corner whose ray misses everything is taken on the ground plane;
  // if that misses too the selection is left as it was.
  void SelectTroup(Vector3 down, Vector3 current, bool additive = false);
  // Orders every selected unit towards `pos` or against `trans`; false with no unit selected.
  bool MoveTroup(Vector3 pos, engine::GameObject* trans);
  // Trains a unit in the selected building, only when it is a ready factory.
  void BtnCreateUnit(int type);
  // Groups: store the current selection as group n; recall it (false when empty).
  void StoreGroup(int n);
  bool RecallGroup(int n);
  // The marker shrinks every frame once placed.
  void ShrinkMarker();

  // The selected live units of team 1, in list order.
  std::vector<UnitControler*> Selected() const;

 private:
  void Order(Vector3 pixel);
  RecordList<Unit>& team1_;
  SoundCues* sound_;
  OrderHooks h_;
  std::array<std::vector<engine::Ref<UnitControler>>, kGroups> groups_;
};

}  // namespace vorkan
