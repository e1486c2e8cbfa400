#pragma once
// Building placement and the sync of the player's own building list.
//
// PlacementTable: the placement figures of each building model (price, area, snap, footprint),
// taken from the building table (content/tables/buildings.json), which the service prices with.
//
// PrefabBuilding: the ghost component. Each physics step it asks the world which colliders
// overlap its footprint and turns green (free ground: terrain and nothing else) or red. The
// verdict is false until its first query, so a new ghost never inherits an old answer.
//
// Placement: the scene controller's placement state and operations (BtnCreateBuilding,
// MoveBuilding, BtnBuildConfirm, PlaceBuilding, BtnBuildCancel, HideBuildingPanel,
// BtnBuyTimeForBuilding) and the building sync (ManageMyBuilding). Its collaborators (the
// request to the service, panels, cues, pointer ray, templates) are hooks, so the scene wires
// the live ones and tests wire recorders.
//
// Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"
#include "engine/physics/layers.hpp"
#include "engine/render/color.hpp"
#include "game/tables/building_table.hpp"

namespace vorkan::engine {
class GameObject;
class ObjectTemplate;
}  // namespace vorkan::engine

namespace vorkan {

using engine::Vector3;

struct PlacementModel {
  int model = 0;
  std::string name;
  int64_t metal = 0;            // placement price
  float minX = -95, maxX = 95;  // where the ghost may stand (world x, metres)
  float minZ = -95, maxZ = 95;  // likewise z
  float step = 20, offset = 0;  // snap: step * nearest(v / step) + offset
  float halfSize = 9;           // half the side of the square footprint (metres)
  int64_t buildSeconds = 0;     // construction time
};

class PlacementTable {
 public:
  static PlacementTable From(const BuildingTable& table);
  // Reads buildings.json through the shared loader; throws engine::ContentError.
  static PlacementTable Load(const std::filesystem::path& file);

  // The figures of `model`; any unlisted number has model 0's area and the unlisted price.
  PlacementModel Of(int model) const;
  bool Listed(int model) const;
  int64_t unlistedPrice() const { return unlistedPrice_; }

 private:
  std::vector<PlacementModel> models_;
  int64_t unlistedPrice_ = 9999999;
};

// The integer nearest to v, halves to the even one (2.5 -> 2, 3.5 -> 4).
float NearestEven(float v);
// The ghost position for a pointer hit: x then z clamped to the area, then snapped; y = 0.5.
// The snap comes after the clamp, so an offset snap may stand up to `offset` outside the area.
Vector3 GhostPosition(const PlacementModel& m, Vector3 hit);

// ceiling(seconds_left * per_second) gems, in single precision as the service computes it.
int32_t FinishPrice(double readyat, double now, float per_second = 0.003f);

// The placement ghost. The footprint is the ground square of its BoxCollider, at least the
// table's half size (what the service checks); it reaches from 2 m under the ghost to 8 m up.
class PrefabBuilding : public engine::ComponentOf<PrefabBuilding> {
 public:
  // The verdict of the current ghost, class-wide as the placement reads it; false until the
  // ghost's first query.
  static inline bool canBeBuildHere = false;

  float halfSize = 9;                 // footprint when there is no collider
  int32_t mask = engine::kAllLayers;  // what may block
  engine::Color green{0.2f, 0.95f, 0.3f, 0.55f};
  engine::Color red{0.95f, 0.2f, 0.2f, 0.55f};

  bool verdictKnown() const { return known_; }

  void Awake() override;
  void FixedUpdate() override;
  void OnDestroy() override;
  // One overlap query now (FixedUpdate does this every physics step).
  void Judge();

 private:
  void Paint(const engine::Color& c);
  bool known_ = false;
};

// What the scene hands to the placement.
struct PlacementHooks {
  // Sends a building request ("L", "B;<model>", "BT;<id>") with posx, posz.
  std::function<void(const std::string& command, int64_t posx, int64_t posz)> request;
  std::function<void(int id)> btnPanel;   // PanelControler.BtnPanel
  std::function<void(int id)> openPanel;  // GameControler.OpenPanel (cancels a placement)
  std::function<void(const std::string& cue)> voice;
  std::function<void(const std::string& text)> message;  // a short line for the player
  // The pointer in pixels; whether a pixel is over the interface (the placement panel, the
  // top band); a ray from the camera through a pixel, true with the ground point on a hit.
  std::function<Vector3()> pointer;
  std::function<bool(Vector3 pixel)> overInterface;
  std::function<bool(Vector3 pixel, Vector3& hit)> ray;
  std::function<Vector3()> cameraPosition;
  // Makes the ghost of a model at a position (none when the model has no ghost); makes the
  // own building of a model (none when it has no template); destroys an object.
  std::function<engine::Ref<engine::GameObject>(int model, Vector3 pos)> makeGhost;
  std::function<engine::Ref<engine::GameObject>(int model, Vector3 pos)> makeBuilding;
  std::function<void(engine::GameObject&)> destroy;
  // A building was made or its ready time changed (the Building component takes id, readyat).
  std::function<void(engine::GameObject&, int64_t id, int64_t readyat)> setBuilding;
  std::function<void()> refreshTextUnit;       // RefreshTextUnit(true)
  std::function<void(Vector3 pos)> revealFog;  // the fog cells around a new building
  std::function<double()> realTimeSinceStart;
};

struct PlacedBuilding {
  int64_t id = 0;
  int model = 0;
  int64_t readyat = 0;
  engine::Ref<engine::GameObject> object;
};

// Which request a building list answers, as the service link knows it.
enum class ListAnswer { List, Build, Finish };

class Placement {
 public:
  static constexpr float kGhostHeight = 0.5f;
  static constexpr float kBuildingHeight = 0.1f;

  Placement(PlacementTable table, PlacementHooks hooks);

  // ---- State (names of the scene controller) ----
  int placeBuilding = -1;                       // model being placed, -1 when none
  engine::Ref<engine::GameObject> newBuilding;  // the ghost
  Vector3 newBuildingPos;
  Vector3 oldMousePos{-1e9f, -1e9f, 0};
  engine::Vector2 buildminXZ, buildingmaxXZ;
  std::vector<PlacedBuilding> listBuilding;
  std::optional<int64_t> bu;  // id of the building tapped last (the selection sets it)
  float gemsPerSecond = 0.003f;

  // True from a "B;" request until its answer has been applied.
  bool waitingForAnswer() const { return waiting_.has_value(); }

  void BtnCreateBuilding(int type);
  void MoveBuilding();
  void BtnBuildConfirm();
  void PlaceBuilding();
  void BtnBuildCancel();
  void HideBuildingPanel();
  void BtnBuyTimeForBuilding();
  // The start-up fetch of the list.
  void RequestList();
  // Applies a building list that arrived (the frame loop calls it when the link flags one).
  void ManageMyBuilding(std::string_view list, ListAnswer answers);
  // The service link gave up the "B;" request (it was refused outright): no answer will come.
  void PlacementGivenUp();

  const PlacementTable& table() const { return table_; }
  const PlacedBuilding* Find(int64_t id) const;

 private:
  struct Waiting {
    int model;
    int64_t x, z;
    std::set<int64_t> knownIds;
    int stepFrom, stepTo;  // the tutorial step that moves on once the building exists
  };
  void MoveGhostTo(Vector3 hit);
  void Refused();
  void EndGhost();
  PlacementTable table_;
  PlacementHooks h_;
  std::optional<Waiting> waiting_;
};

}  // namespace vorkan
