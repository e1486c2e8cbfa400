/*
 * Carries a building from the button press to the list that proves it exists. A press makes a
 * ghost, pointer moves clamp and snap it, and the ghost's physics step judges the spot into a
 * static flag that the confirm reads. Confirming sends the request and swaps `placeBuilding` (the
 * model being placed) for `waiting_` (the order in flight), with the ghost left standing.
 * ManageMyBuilding then merges the incoming list and, when it shows the new building or answers
 * the order without it, ends the wait and the ghost.
 */
#include "game/base/placement.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/scene.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "game/net/wire_records.hpp"
#include "game/state/z.hpp"

namespace vorkan {

using engine::GameObject;
using engine::Vector2;

namespace {

// Test-and-set of the tutorial step.
bool Step(int from, int to) {
  // The result lets callers chain steps with ||, so one event advances the tutorial by a single
  // step at most.
  if (Z::tutorial != from) return false;
  Z::tutorial = to;
  return true;
}

}  // namespace

PlacementTable PlacementTable::From(const BuildingTable& table) {
  PlacementTable t;
  t.unlistedPrice_ = table.unlisted_price;
  for (const BuildingDef& d : table.models) {
    PlacementModel m;
    m.model = d.model;
    m.name = d.name;
    m.metal = d.metal;
    m.minX = static_cast<float>(d.min_x);
    m.maxX = static_cast<float>(d.max_x);
    m.minZ = static_cast<float>(d.min_z);
    m.maxZ = static_cast<float>(d.max_z);
    m.step = static_cast<float>(d.snap_step);
    m.offset = static_cast<float>(d.snap_offset);
    m.halfSize = static_cast<float>(d.half_size);
    m.buildSeconds = d.build_seconds;
    // Lookups later go by position in `models_`, not by `m.model`, so the table's rows must come
    // in model order starting at 0.
    t.models_.push_back(m);
  }
  return t;
}

PlacementTable PlacementTable::Load(const std::filesystem::path& file) {
  return From(LoadBuildingTable(file));
}

bool PlacementTable::Listed(int model) const {
  return model >= 0 && model < static_cast<int>(models_.size());
}

// An unlisted model borrows the limits, snapping and size of the first row, but keeps its own
// number, has no name and costs the unlisted price. The result is a copy, so changing it leaves
// the table alone.
PlacementModel PlacementTable::Of(int model) const {
  if (Listed(model)) return models_[static_cast<size_t>(model)];
  PlacementModel m = models_.empty() ? PlacementModel{} : models_.front();
  m.model = model;
  m.name.clear();
  m.metal = unlistedPrice_;
  return m;
}

// Rounds to the nearest whole number, with exact halves going to the even neighbour: 2.5 gives 2,
// 3.5 gives 4, and -2.5 (floor -3, odd) gives -2.
float NearestEven(float v) {
  const float f = std::floor(v);
  const float d = v - f;
  if (d > 0.5f) return f + 1;
  if (d < 0.5f) return f;
  return std::fmod(f, 2.0f) == 0 ? f : f + 1;
}

// Clamps first and snaps second, so the limits bound the hit and not the snapped result. With a
// maximum of 51, step 4 and offset 2, a hit at 60 becomes 51, then 12.75 steps, rounded to 13, and
// ends at 54. The step must not be zero, and the height of the hit is ignored.
Vector3 GhostPosition(const PlacementModel& m, Vector3 hit) {
  float x = hit.x, z = hit.z;
  x = std::min(std::max(x, m.minX), m.maxX);
  z = std::min(std::max(z, m.minZ), m.maxZ);
  x = m.step * NearestEven(x / m.step) + m.offset;
  z = m.step * NearestEven(z / m.step) + m.offset;
  return {x, Placement::kGhostHeight, z};
}

// Part units are rounded up: 2.5 seconds left at 0.5 per second is 1.25, so the price is 2. Once
// the ready time has passed the result is zero or negative.
int32_t FinishPrice(double readyat, double now, float per_second) {
  const float left = static_cast<float>(readyat) - static_cast<float>(now);
  return static_cast<int32_t>(std::ceil(left * per_second));
}

// ---------------------------------------------------------------------------------------------
// PrefabBuilding

void PrefabBuilding::Awake() {
  // A new ghost knows nothing yet: it must not inherit the last ghost's answer.
  canBeBuildHere = false;
  known_ = false;
}

void PrefabBuilding::OnDestroy() {
  // The flag is static and outlives the ghost; left true, it would let a confirm through with no
  // ghost judged.
  canBeBuildHere = false;
}

void PrefabBuilding::FixedUpdate() {
  Judge();
}

// Builds an upright box around the ghost, collects the solid colliders in it and sorts them into
// terrain and obstacles. The verdict goes to the static flag for BtnBuildConfirm and to the
// ghost's colour for the player.
void PrefabBuilding::Judge() {
  GameObject& go = gameObject();
  auto& world = scene().System<engine::PhysicsWorld>();
  engine::OrientedBox box;
  const engine::BoxCollider* own = nullptr;
  const Vector3 p = go.transform().position();
  // The footprint reaches from under the ghost's rest height (into the terrain's top, which lies at
  // -1) to 8 m up, whatever height its template's trigger box has.
  constexpr float kBelow = 2, kAbove = 8;
  if (auto c = go.GetComponent<engine::BoxCollider>()) {
    own = c.get();
    Vector3 lo, hi;
    c->ComputeWorldBox().Bounds(lo, hi);
    const float top = std::max(hi.y, p.y + kAbove), bottom = p.y - kBelow;
    // Never smaller than the table's footprint, which the service checks the spot with.
    box.center = {(lo.x + hi.x) / 2, (top + bottom) / 2, (lo.z + hi.z) / 2};
    box.halfExtents = {std::max((hi.x - lo.x) / 2, halfSize), (top - bottom) / 2,
                       std::max((hi.z - lo.z) / 2, halfSize)};
  } else {
    // Without a collider the box still spans from 2 below the ghost to 8 above it: the centre is
    // raised by (8 - 2) / 2 = 3 and the half height is (8 + 2) / 2 = 5.
    box.center = {p.x, p.y + (kAbove - kBelow) / 2, p.z};
    box.halfExtents = {halfSize, (kAbove + kBelow) / 2, halfSize};
  }
  bool terrain = false, blocked = false;
  for (const auto& c : world.OverlapBox(box, mask, {.hitTriggers = false}, own)) {
    const GameObject& other = c->gameObject();
    // The ghost's own parts never block it.
    bool mine = false;
    // Colliders may sit on child objects, so the walk climbs from the hit object to the root
    // looking for the ghost. A part of the ghost counts neither as an obstacle nor as terrain.
    for (const engine::Transform* t = &other.transform(); t; t = t->parent()) {
      if (&t->gameObject() == &go) mine = true;
    }
    if (mine) continue;
    if (other.CompareTag("Terrain")) {
      terrain = true;
    } else {
      blocked = true;
    }
  }
  // Both conditions are needed: a box that touches nothing is refused just like one that touches
  // terrain and something else.
  canBeBuildHere = terrain && !blocked;
  known_ = true;
  Paint(canBeBuildHere ? green : red);
}

// Walks the whole object tree with its own stack, because the meshes may hang on children at any
// depth.
void PrefabBuilding::Paint(const engine::Color& c) {
  std::vector<GameObject*> stack{&gameObject()};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    for (auto& r : g->GetComponents<engine::MeshRenderer>()) {
      r->color = c;
      r->transparent = c.a < 1;
    }
    for (engine::Transform* child : g->transform().children())
      stack.push_back(&child->gameObject());
  }
}

// ---------------------------------------------------------------------------------------------
// Placement

Placement::Placement(PlacementTable table, PlacementHooks hooks)
    : table_(std::move(table)), h_(std::move(hooks)) {}

const PlacedBuilding* Placement::Find(int64_t id) const {
  for (const auto& b : listBuilding) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

void Placement::RequestList() {
  if (h_.request) h_.request("L", 0, 0);
}

void Placement::BtnCreateBuilding(int type) {
  // One placement at a time. `waiting_` holds a single order, so a new ghost must not start until
  // the last order has been answered or given up.
  if (!Z::canBuildBuilding || placeBuilding != -1 || waiting_) return;
  const PlacementModel m = table_.Of(type);
  // Metal is only compared here, not deducted.
  if (Z::metal < static_cast<float>(m.metal)) {
    // The tutorial waits on this step until the player can pay.
    if (h_.voice) h_.voice("NotEnougheResources");
    if (h_.message) h_.message("Not enough metal: " + std::to_string(m.metal) + " needed.");
    return;
  }
  Step(9, 10) || Step(12, 13) || Step(17, 18) || Step(22, 23);
  if (h_.btnPanel) h_.btnPanel(14);
  placeBuilding = type;
  Z::isPlacingBuilding = true;
  buildminXZ = {m.minX, m.minZ};
  buildingmaxXZ = {m.maxX, m.maxZ};
  const Vector3 cam = h_.cameraPosition ? h_.cameraPosition() : Vector3{};
  // Clamped and snapped from the start, like every later move.
  newBuildingPos = GhostPosition(m, {cam.x, 0, cam.z + 100});
  newBuilding = h_.makeGhost ? h_.makeGhost(type, newBuildingPos) : engine::Ref<GameObject>{};
  if (newBuilding) {
    // Judge widens its box to this size, so it has to be in place before the ghost's first physics
    // step.
    if (auto g = newBuilding->GetComponent<PrefabBuilding>()) g->halfSize = m.halfSize;
  }
  // Remembering the pointer now keeps the ghost at its starting spot until the pointer really
  // moves.
  oldMousePos = h_.pointer ? h_.pointer() : Vector3{};
}

void Placement::MoveBuilding() {
  // Confirming sets `placeBuilding` back to -1, which is what freezes the ghost while the order is
  // under way.
  if (placeBuilding < 0 || !h_.pointer) return;
  const Vector3 p = h_.pointer();
  if (p == oldMousePos) return;
  oldMousePos = p;
  // The pointer on its way to Build or Cancel leaves the ghost where it is. Asked of the
  // laid-out interface rather than a fixed strip of the screen: the panel is far smaller than
  // a third of the screen, and the ghost must follow everywhere else.
  if (h_.overInterface && h_.overInterface(p)) return;
  Vector3 hit;
  if (!h_.ray || !h_.ray(p, hit)) return;
  MoveGhostTo(hit);
}

void Placement::MoveGhostTo(Vector3 hit) {
  // This stored position, not the ghost's transform, is what PlaceBuilding sends, so the two must
  // be updated together.
  newBuildingPos = GhostPosition(table_.Of(placeBuilding), hit);
  if (newBuilding) newBuilding->transform().SetPosition(newBuildingPos);
}

void Placement::BtnBuildConfirm() {
  if (!PrefabBuilding::canBeBuildHere) return;
  Z::isPlacingBuilding = false;
  PlaceBuilding();
  if (h_.btnPanel) h_.btnPanel(-1);
}

void Placement::PlaceBuilding() {
  if (placeBuilding < 0) return;
  Waiting w;
  w.model = placeBuilding;
  // The same truncated values are sent and later compared with the list's records: -7.5 goes out
  // as -7, and a record at -7 matches.
  w.x = static_cast<int64_t>(newBuildingPos.x);  // truncated toward zero
  w.z = static_cast<int64_t>(newBuildingPos.z);
  // Ids known at this moment cannot be the answer, so an older building of the same model on the
  // same spot is not mistaken for the new one.
  for (const auto& b : listBuilding) w.knownIds.insert(b.id);
  // The tutorial moves on once the building exists, not when it is asked for.
  w.stepFrom = w.stepTo = -1;
  // Remembers the pending step for ManageMyBuilding: confirming at step 13 stores 13 to 14, while
  // -1 means the tutorial is not waiting on this building.
  for (auto [from, to] : {std::pair{10, 11}, {13, 14}, {18, 19}, {23, 24}}) {
    if (Z::tutorial == from) w.stepFrom = from, w.stepTo = to;
  }
  // Set before the request goes out, so a hook that answered at once would already find the order
  // waiting.
  waiting_ = w;
  if (h_.request) h_.request("B;" + std::to_string(placeBuilding), w.x, w.z);
  placeBuilding = -1;
  Z::isPlacingBuilding = false;
}

void Placement::BtnBuildCancel() {
  HideBuildingPanel();
  if (h_.btnPanel) h_.btnPanel(-1);
}

void Placement::HideBuildingPanel() {
  Z::isPlacingBuilding = false;
  // A ghost waiting for its answer stays frozen where it was confirmed.
  if (!waiting_) EndGhost();
  placeBuilding = -1;
}

void Placement::EndGhost() {
  if (newBuilding && h_.destroy) h_.destroy(*newBuilding);
  newBuilding = {};
  // Cleared here as well as in OnDestroy, so the answer is gone at once whenever the object itself
  // is torn down.
  PrefabBuilding::canBeBuildHere = false;
}

void Placement::BtnBuyTimeForBuilding() {
  Step(15, 16) || Step(20, 21) || Step(25, 26);
  const int32_t price = FinishPrice(Z::readyat, Z::now, gemsPerSecond);
  if (Z::gem < price) {
    if (h_.openPanel) h_.openPanel(3);
    return;
  }
  // With no building chosen nothing is sent and the panel stays as it is.
  if (!bu) return;
  if (h_.request) h_.request("BT;" + std::to_string(*bu), 0, 0);
  if (h_.openPanel) h_.openPanel(-1);
}

// Merges a list into the known buildings and settles a waiting order. Known ids get the new ready
// time, unknown ones are made through the hook, and buildings absent from the list are kept.
void Placement::ManageMyBuilding(std::string_view list, ListAnswer answers) {
  // Recounted from the base value on every call, so the list must be complete: two parkings give
  // 32 + 2 * 4 = 40.
  Z::maxUnit = 32;
  const auto records = wire::DecodeBuildingList(list);
  bool placed = false;
  size_t created = 0;
  for (const auto& r : records) {
    if (r.model == 5) {
      Z::maxUnit += 4;
      if (h_.refreshTextUnit) h_.refreshTextUnit();
    }
    // The match rests on the record alone, so the order counts as fulfilled even if the building's
    // object cannot be made below.
    if (waiting_ && !waiting_->knownIds.count(r.id) && r.model == waiting_->model &&
        r.x == waiting_->x && r.z == waiting_->z) {
      placed = true;
    }
    bool known = false;
    for (auto& b : listBuilding) {
      if (b.id != r.id) continue;
      known = true;
      if (b.readyat != r.ready_at) {
        engine::log::Info("building {} (model {}): ready at {} instead of {}", b.id, b.model,
                          r.ready_at, b.readyat);
      }
      b.readyat = r.ready_at;
      if (b.object && h_.setBuilding) h_.setBuilding(*b.object, b.id, b.readyat);
    }
    if (known || !h_.makeBuilding) continue;
    const Vector3 at{static_cast<float>(r.x), kBuildingHeight, static_cast<float>(r.z)};
    auto made = h_.makeBuilding(r.model, at);
    // A building that could not be made is not remembered, so the next list tries it again.
    if (!made) continue;
    // The first five seconds stay silent, which keeps buildings from a list arriving at start-up
    // from being announced one by one.
    if (h_.realTimeSinceStart && h_.realTimeSinceStart() > 5 && h_.voice) h_.voice("commencing");
    made->name = "Building" + std::to_string(r.id);
    if (h_.setBuilding) h_.setBuilding(*made, r.id, r.ready_at);
    listBuilding.push_back({r.id, r.model, r.ready_at, made});
    ++created;
    if (h_.revealFog) h_.revealFog(at);
  }
  if (created > 0) {
    engine::log::Info("building list: {} new, {} in the base", created, listBuilding.size());
  }
  if (!waiting_) return;
  // The new building settles the order whichever request the list answers. Its absence means a
  // refusal only when the list answers the build request itself.
  if (placed) {
    if (waiting_->stepFrom >= 0) Step(waiting_->stepFrom, waiting_->stepTo);
  } else if (answers == ListAnswer::Build) {
    Refused();
    return;
  } else {
    return;  // an answer to some other request: the placement goes on waiting
  }
  waiting_.reset();
  // EndGhost comes after the real building has been made above, so the ghost holds the spot until
  // then.
  EndGhost();
}

void Placement::PlacementGivenUp() {
  if (waiting_) Refused();
}

// Must be called with an order waiting, since the log line reads it; the order is therefore
// cleared only afterwards. The tutorial step stays where it was.
void Placement::Refused() {
  // The service said no (occupied ground or too little metal): tell the player.
  if (h_.voice) h_.voice("NotEnougheResources");
  if (h_.message) h_.message("The building could not be placed there.");
  engine::log::Info("placement of model {} at ({}, {}) refused", waiting_->model, waiting_->x,
                    waiting_->z);
  waiting_.reset();
  EndGhost();
}

}  // namespace vorkan
