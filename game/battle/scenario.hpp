#pragma once
// Battle scenarios: one plain description of units, towers and projectiles, made by a seeded
// generator, turned into a live BattleRegistry (BattleWorld), and read back as the state that
// the workers write (WorldState). Shared by the tests and the benchmarks, so a seed names the
// same battle everywhere. The units and towers are bare SharedUnit and SharedTower owners,
// not components: the worker passes see nothing else of a real unit either.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.hpp"
#include "game/battle/records.hpp"

namespace vorkan {

struct ScenarioUnit {
  int team = 1;
  engine::Vector3 pos{};    // the registry record's published position
  engine::Vector3 myPos{};  // the unit.s own copy (what a shooter aims at)
  Mvt mvt = Mvt::defending;
  int fireDistance = 40;
  int life = 100;
  bool canFireAir = false;
  bool canFireGround = true;
  bool AirVehicle = false;
  int targetUnit = -1;      // index into Scenario::units, or -1
  int targetBuilding = -1;  // index into Scenario::towers, or -1
  bool destroyed = false;   // the unit reads as none (its record not yet removed)
};

struct ScenarioTower {
  int team = 1;
  engine::Vector3 pos{};
  engine::Vector3 myPos{};
  int firedistance = 100;
  int life = 500;
  int target = -1;  // index into Scenario::units, or -1
};

struct ScenarioProjectile {
  int team = 1;  // the shooter's team
  engine::Vector3 firePos{};
  engine::Vector3 fireInitPos{};
  int fireDistance = 1000;
  int damage = 20;
  int speed = 100;
  bool toDelete = false;
};

struct Scenario {
  std::vector<ScenarioUnit> units;  // registry order within each team
  std::vector<ScenarioTower> towers;
  std::vector<ScenarioProjectile> projectiles;
};

enum class ScenarioLayout {
  Uniform,    // spread over the whole field
  Blob,       // one dense melee around the centre
  LongRange,  // spread over the field, every fire distance 300
};

struct ScenarioOptions {
  uint64_t seed = 1;
  int unitsPerTeam = 100;
  int towersPerTeam = 0;
  int projectilesPerTeam = 0;
  ScenarioLayout layout = ScenarioLayout::Uniform;
  float fieldHalf = 1000;  // the field is [-fieldHalf, fieldHalf] in x and z
  // Adds the awkward cases: lattice positions on cell edges and a hair either side, exact
  // ties, distances exactly at every threshold, air units, every order state, targets
  // (destroyed ones and ruins too), unpublished and far-away positions, marked projectiles.
  bool edgeCases = false;
};

Scenario GenerateScenario(const ScenarioOptions& options);

// A unit of a live scenario: the shared part with a lifetime of its own, which the scenario
// can end (the scene engine does it for a real unit's component).
class LiveUnit final : public engine::Lifetime, public SharedUnit {
 public:
  LiveUnit() : SharedUnit(static_cast<const engine::Lifetime&>(*this)) {}
  using engine::Lifetime::IsDestroyed;
  using engine::Lifetime::MarkDestroyed;
};

// A tower of a live scenario (a ruin, never destroyed, as a real building).
class LiveTower final : public engine::Lifetime, public SharedTower {
 public:
  LiveTower() : SharedTower(static_cast<const engine::Lifetime&>(*this)) {}
  using engine::Lifetime::IsDestroyed;
};

struct UnitState {
  Mvt mvt;
  int targetUnit;      // scenario index of the referenced unit (destroyed or not), -1
  int targetBuilding;  // scenario index, -1
  int life;
  bool operator==(const UnitState&) const = default;
};
struct TowerState {
  int target;
  int life;
  bool operator==(const TowerState&) const = default;
};
struct WorldState {
  std::vector<UnitState> units;
  std::vector<TowerState> towers;
  std::vector<bool> toDelete;
  bool operator==(const WorldState&) const = default;
  // The first few differences, for a failure message.
  std::string Diff(const WorldState& other) const;
};

// A scenario made live: unit and tower states, records, and the six lists in scenario order.
class BattleWorld {
 public:
  explicit BattleWorld(const Scenario& scenario);
  BattleWorld(const BattleWorld&) = delete;
  BattleWorld& operator=(const BattleWorld&) = delete;

  BattleRegistry registry;
  std::vector<std::shared_ptr<LiveUnit>> units;
  std::vector<std::shared_ptr<Unit>> unitRecords;
  std::vector<int> unitTeam;
  std::vector<std::shared_ptr<LiveTower>> towers;
  std::vector<std::shared_ptr<Building1>> towerRecords;
  std::vector<int> towerTeam;
  std::vector<std::shared_ptr<Projectile>> projectiles;
  std::vector<int> projectileTeam;

  WorldState Capture() const;

  // A seeded frame of main-thread changes between passes: units move and publish, some
  // orders change, some units die or are destroyed and their records go, new units and
  // projectiles arrive, marked projectiles are removed. Two worlds built from one scenario
  // and evolved with the same seed stay identical.
  void Evolve(uint64_t seed);

  int AddUnit(const ScenarioUnit& u);
  int AddTower(const ScenarioTower& t);
  int AddProjectile(const ScenarioProjectile& p);

 private:
  std::unordered_map<const SharedUnit*, int> unit_index_;
  std::unordered_map<const SharedTower*, int> tower_index_;
};

}  // namespace vorkan
