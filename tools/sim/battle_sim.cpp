/*
 * Sets up a battle from text records, advances it frame by frame and reduces the end state to a
 * winner, counts and a hash. The constructor checks the options, loads the content and then a
 * scene that Populate fills. Step moves the clock and the engine by one frame and, without worker
 * threads, runs the passes that are due; Run repeats it until Decided or the time limit, and
 * Result reads the registry's team lists for the formatters. Those lists, the random generator and
 * the Z fields are process-wide, so two simulators alive at once would share them.
 */
#include "tools/sim/battle_sim.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/render/render_components.hpp"
#include "game/base/building_list.hpp"
#include "game/net/wire_records.hpp"
#include "game/state/z.hpp"
#include "game/tables/building_table.hpp"
#include "game/tables/unit_table.hpp"
#include "game/units/unit_controler.hpp"

#ifndef VORKAN_CONTENT_DIR
// A relative fallback, so it resolves against the working directory unless the build defines the
// macro or the options name a folder.
#define VORKAN_CONTENT_DIR "content"
#endif

namespace vorkan {

using engine::Vector3;

namespace {

constexpr int kMaxWorkers = 16;
// Also caps the number of buildings in a base list, which goes through the same strict parser.
constexpr size_t kMaxUnitsPerArmy = 5000;
constexpr int kMaxBuildingModel = 7;
constexpr double kGridCadence = 0.020;        // grid stamps, seconds of game time
constexpr double kTargetCadence = 0.050;      // target search
constexpr double kProjectileCadence = 0.015;  // projectile hits
constexpr int kBattlefieldIndex = 3;          // build index of the simulator's scene

// Running hash of the end state. The order of calls matters: the same values fed in another order
// give another hash.
struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  // Hashes the object's raw bytes, so pass plain numbers without padding. The width of T counts
  // too, which is why callers name int32_t or int64_t explicitly.
  template <class T>
  void Value(T v) {
    Bytes(&v, sizeof v);
  }
  void Text(const std::string& s) {
    Bytes(s.data(), s.size());
    // The zero byte ends each string, so "ab" then "c" does not hash like "a" then "bc".
    Value<uint8_t>(0);
  }
};

// An empty text is a valid, empty base. On failure out is left empty and error holds the parser's
// message.
bool ParseBase(const std::string& text, std::vector<wire::EnemyBuildingRecord>& out,
               std::string& error) {
  out.clear();
  if (text.empty()) return true;
  // Each record must be exactly three whole numbers; the lenient decoder would read junk as 0.
  std::vector<wire::UnitRecord> strict;
  if (!wire::ParseArmyStrict(text, kMaxBuildingModel, kMaxUnitsPerArmy, strict, error)) {
    return false;
  }
  for (const auto& r : strict) out.push_back({r.model, r.x, r.z});
  return true;
}

}  // namespace

const char* BuildingName(int model) {
  static const char* kNames[] = {"generator", "extractor", "factory", "tankfactory",
                                 "airport",   "parking",   "turret",  "cannon"};
  return model >= 0 && model < 8 ? kNames[model] : "unknown";
}

const char* ModelName(int model) {
  static const char* kNames[] = {"robot1", "jeep",  "robot2", "tank1",    "tank2", "tank3",
                                 "tank4",  "tank5", "drone",  "airplane", "air2"};
  return model >= 0 && model < 11 ? kNames[model] : "unknown";
}

// Stops at the first bad option, so error describes one problem even when there are several. The
// parsed records are thrown away; Populate decodes the texts again.
bool ValidateSimOptions(const SimOptions& o, std::string& error) {
  std::vector<wire::UnitRecord> army;
  if (!wire::ParseArmyStrict(o.blue, kUnitModelCount - 1, kMaxUnitsPerArmy, army, error)) {
    error = "--blue: " + error;
    return false;
  }
  if (!wire::ParseArmyStrict(o.red, kUnitModelCount - 1, kMaxUnitsPerArmy, army, error)) {
    error = "--red: " + error;
    return false;
  }
  std::vector<wire::EnemyBuildingRecord> base;
  if (!ParseBase(o.redBase, base, error)) {
    error = "--red-base: " + error;
    return false;
  }
  if (o.workers < 1 || o.workers > kMaxWorkers) {
    error = fmt::format("--workers must be 1 to {}", kMaxWorkers);
    return false;
  }
  // Written as a negated comparison so that NaN, which fails every comparison, is rejected too;
  // the check of maxSeconds does the same.
  if (!(o.frameTime >= 0.001f) || o.frameTime > 1.0f) {
    error = "--frame-time must be 0.001 to 1 seconds";
    return false;
  }
  if (!(o.maxSeconds > 0) || o.maxSeconds > 1e6) {
    error = "--max-seconds must be above 0 and at most 1000000";
    return false;
  }
  return true;
}

BattleSim::BattleSim(SimOptions options) : options_(std::move(options)) {
  std::string error;
  // Checked before any process-wide state is touched, so bad options leave the generator and the
  // registry as they were.
  if (!ValidateSimOptions(options_, error)) throw std::invalid_argument(error);
  if (options_.contentDir.empty()) options_.contentDir = VORKAN_CONTENT_DIR;

  // Seeded before the scene is built, so that random draws made while placing units already follow
  // from the seed.
  engine::Random::InitState(options_.seed);
  if (Z::layerMask == 0)
    Z::layerMask = engine::LayerBit(kBuildingLayer) | engine::LayerBit(kUnitLayer);
  Z::now = 0;

  RegisterBattleComponents(registry_);
  library_ = std::make_unique<engine::ContentLibrary>(registry_);
  engine::LoadModelTemplates(*library_, options_.contentDir);
  unitTable_ = LoadUnitTable(options_.contentDir / "tables" / "units.json");
  UseUnitTable(unitTable_);
  templates_ = LoadUnitTemplates(*library_, options_.contentDir,
                                 UnitTemplateOptions{.shapes = !options_.headless});
  buildingTable_ = LoadBuildingTable(options_.contentDir / "tables" / "buildings.json");
  buildingTemplates_ = LoadBuildingTemplates(*library_, options_.contentDir, buildingTable_,
                                             BuildingTemplateOptions{.shapes = !options_.headless});

  engine_ = std::make_unique<engine::Engine>(clock_);
  constexpr float kStepsTime = engine::Time::kMaxFixedStepsPerFrame * engine::Time::kFixedDeltaTime;
  if (options_.frameTime > kStepsTime) {
    // Splits an overlong frame: with a frame time of 2.5 times kStepsTime the speed becomes 3, and
    // Step hands the engine a third of the frame, about 0.83 of kStepsTime, which stays within the
    // step limit.
    frameSpeed_ = std::ceil(options_.frameTime / kStepsTime);
    engine_->time().speed = frameSpeed_;
  }
  // The services are raw pointers to members of this object, so they hold only as long as the
  // simulator lives.
  engine_->SetService<SoundCues>(&sound_);
  engine_->SetService<engine::ContentLibrary>(library_.get());
  engine_->SetService<const UnitTable>(&unitTable_);
  engine_->SetService<const BuildingTable>(&buildingTable_);
  if (options_.threads) {
    // The battle workers: --workers of them (the device's processor count that gives it).
    const int n = options_.workers;
    // 3 workers ask for a processor count of 4, while 4 workers ask for 6.
    GameControlerRegistry::Workers().SetProcessorCount(n <= 3 ? n + 1 : n + 2);
  }
  engine_->RegisterScene(kBattlefieldIndex, "battlefield",
                         [this](engine::Scene& scene) { Populate(scene); });
  // Populate uses the templates and options prepared above, so the scene is loaded after them.
  engine_->LoadSceneNow(kBattlefieldIndex);
  // One scratch per worker, indexed by worker number in RunInlinePasses.
  targetScratch_.resize(static_cast<size_t>(options_.workers));
}

// The order matters: the engine quits while the tables and templates its services point at still
// exist, the workers are joined before the lists they read are emptied, and the clearing keeps
// this battle's units out of the next simulator in the process.
BattleSim::~BattleSim() {
  engine_->Quit();
  if (options_.threads) GameControlerRegistry::Workers().JoinAll();
  GameControlerRegistry::ClearRegistry();
}

void BattleSim::Populate(engine::Scene& scene) {
  BattlefieldOptions bo;
  bo.baseMode = false;
  bo.useWorkerThreads = options_.threads;
  bo.fog = options_.fog;
  bo.hud = !options_.headless;
  field_ = BuildBattlefield(scene, templates_, bo);
  // Set before the first unit is created, so deaths_ collects from the start, in the order the
  // deaths are reported.
  field_.controler->onDeath = [this](const UnitDeath& d) { deaths_.push_back(d); };

  std::vector<wire::EnemyBuildingRecord> base;
  std::string error;
  // The result can be ignored because the constructor has already accepted this same text.
  ParseBase(options_.redBase, base, error);
  for (const auto& b : base) {
    base_.push_back(PlaceEnemyBuilding(scene, buildingTemplates_, b.model, static_cast<int>(b.x),
                                       static_cast<int>(b.z)));
  }
  for (const auto& u : wire::DecodeArmy(options_.blue)) {
    // Models 8 to 10 (drone, airplane, air2) start at height 20, the others on the ground. The red
    // call takes no height.
    const float h = u.model > 7 ? 20.0f : 0.0f;
    field_.controler->CreateUnit(u.model, {static_cast<float>(u.x), h, static_cast<float>(u.z)});
  }
  for (const auto& u : wire::DecodeArmy(options_.red)) {
    field_.controler->CreateUnitRed(u.model, static_cast<int>(u.x), static_cast<int>(u.z));
  }
}

void BattleSim::Step() {
  if (options_.realtime) {
    if (frames_ == 0) wallStart_ = std::chrono::steady_clock::now();
    // Each frame's due time is counted from the first frame, not from the previous one, so a late
    // frame does not shift those after it. With 1/60 s frames, the step that finds frames_ at 60
    // waits until one second after the start.
    std::this_thread::sleep_until(
        wallStart_ +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(frames_) * options_.frameTime)));
  }
  const auto work = std::chrono::steady_clock::now();
  const float frame = frameSpeed_ > 1 ? options_.frameTime / frameSpeed_ : options_.frameTime;
  clock_.Advance(frame);
  engine_->Frame(frame);
  // Game time grows by the whole frame time even when the engine was given a fraction of it, since
  // the raised speed makes up the difference.
  time_ += options_.frameTime;
  ++frames_;
  // Happens once, and ahead of the inline passes, so path requests answered in this same step
  // already see the marked buildings.
  if (!buildingsMarked_ && field_.grid && field_.grid->init) {
    // The grid made its cells at its first frame; mark the base's buildings at once rather
    // than at its first one-second check, so orders of the first second see them.
    scene().System<engine::PhysicsWorld>().SyncTransforms();
    field_.grid->RefreshBuilding();
    Grid::refreshBuilding = false;
    buildingsMarked_ = true;
  }
  if (!options_.threads) RunInlinePasses();
  lastFrameMs_ =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - work).count();
}

// Each pass keeps its own next due time and catches up in a loop, so a long frame runs it several
// times. After a first frame of 1/60 s the projectile pass runs twice (due at 0 and 0.015) and is
// next due at 0.030, while grid and target search run once.
void BattleSim::RunInlinePasses() {
  const BattleRegistry& reg = GameControlerRegistry::Registry();
  while (nextGrid_ <= time_) {
    field_.grid->RefreshGrid2();
    nextGrid_ += kGridCadence;
  }
  // Drains the whole queue, after the grid stamps so that the answers use the fresh grid.
  while (field_.pathfinding->ServeOneRequest()) {
  }
  if (!options_.battlePasses) return;
  while (nextTarget_ <= time_) {
    const int n = options_.workers;
    // Counted anew for each pass, as the split changes when units die. With 3 workers, 4 blue
    // units are shared out, but 3 are left to worker 0 alone.
    const size_t blue = reg.listTeam1.Count();
    for (int k = 0; k < n; ++k) {
      TargetPassParts parts;
      parts.shared = k == 0;
      parts.teamOne = blue > static_cast<size_t>(n) || k == 0;
      int step = 0;
      TargetSearchPass(reg, k, n, step, targetScratch_[static_cast<size_t>(k)], parts);
    }
    nextTarget_ += kTargetCadence;
  }
  while (nextProjectile_ <= time_) {
    int step = 0;
    ProjectilePass(reg, step, projectileScratch_);
    nextProjectile_ += kProjectileCadence;
  }
}

bool BattleSim::Decided() const {
  // Without this, the still empty lists would end the battle before it began.
  if (frames_ < 2) return false;  // units register at their first frame
  return GameControlerRegistry::listTeam1.Count() == 0 ||
         GameControlerRegistry::listTeam2.Count() == 0;
}

// Continues from the current state, so it may follow single Steps. The time is checked before each
// step, so the battle can pass maxSeconds by less than one frame.
SimResult BattleSim::Run() {
  while (!Decided() && time_ < options_.maxSeconds) Step();
  return Result();
}

// Changes nothing in the battle, so it can be called between steps as well as at the end.
SimResult BattleSim::Result() const {
  SimResult r;
  const size_t blue = GameControlerRegistry::listTeam1.Count();
  const size_t red = GameControlerRegistry::listTeam2.Count();
  if (Decided()) {
    r.winner = red == 0 ? "blue" : "red";  // both gone in one frame: the attack is won
  } else {
    r.winner = blue > 0 && red > 0 ? "none" : (red == 0 ? "blue" : "red");
    // An empty list proves nothing before the second frame, as the units may not have registered
    // yet.
    if (frames_ < 2) r.winner = "none";
  }
  r.battleSeconds = time_;
  r.frames = frames_;
  r.shotsFired = field_.controler ? field_.controler->shotsFired : 0;
  r.projectiles = field_.controler ? field_.controler->projectilesFired : 0;
  r.deaths = deaths_;
  Fnv h;
  for (int team = 1; team <= 2; ++team) {
    auto list =
        (team == 1 ? GameControlerRegistry::listTeam1 : GameControlerRegistry::listTeam2).Take();
    auto& survivors = team == 1 ? r.survivorsBlue : r.survivorsRed;
    // The team number separates the two lists in the hash, even when one is empty.
    h.Value<int32_t>(team);
    for (const auto& rec : *list) {
      auto go = rec->tr.lock();
      const UnitControler* u = rec->_controlUnit.get();
      // A record whose object or controller is gone is neither counted as a survivor nor hashed.
      if (!go || !u) continue;
      const int model = static_cast<int>(u->model);
      ++survivors[ModelName(model)];
      const Vector3 p = go->transform().position();
      h.Text(go->name);
      h.Value<int32_t>(model);
      h.Value<int32_t>(u->life);
      // The exact float bits go in, so the smallest drift in a position changes the hash.
      h.Value(p.x);
      h.Value(p.y);
      h.Value(p.z);
    }
  }
  // The base only counts when there is one, so battles without a base keep their hashes.
  for (const auto& b : base_) {
    if (!b.get()) continue;
    const bool tower = b->isTower();
    r.towersRed += tower ? 1 : 0;
    r.towerVolleys += b->volleys;
    // A building counts as destroyed once its life is below 1, but its volleys still add to the
    // total.
    if (b->life < 1) {
      r.towersDestroyed += tower ? 1 : 0;
      ++r.buildingsDestroyed[BuildingName(b->model)];
    }
    h.Value<int32_t>(b->life);
    h.Value<int64_t>(b->volleys);
  }
  h.Value<int64_t>(r.frames);
  h.Value<int64_t>(r.shotsFired);
  h.Value<int64_t>(r.projectiles);
  h.Value<int64_t>(static_cast<int64_t>(r.deaths.size()));
  r.hash = h.h;
  return r;
}

namespace {
// The map is sorted, so names come out alphabetically: two jeeps and one tank1 give "jeep x2,
// tank1 x1".
std::string Survivors(const std::map<std::string, int>& s) {
  if (s.empty()) return "none";
  std::string out;
  for (const auto& [name, n] : s) out += fmt::format("{}{} x{}", out.empty() ? "" : ", ", name, n);
  return out;
}
}  // namespace

std::string FormatText(const SimResult& r) {
  std::string base;
  // A base without towers and without losses adds no lines. The block ends in its own newline, so
  // leaving it out makes no gap before the hash.
  if (r.towersRed > 0 || !r.buildingsDestroyed.empty()) {
    base = fmt::format("towers destroyed: {} of {} ({} volleys)\nbuildings destroyed: {}\n",
                       r.towersDestroyed, r.towersRed, r.towerVolleys,
                       Survivors(r.buildingsDestroyed));
  }
  return fmt::format(
      "winner: {}\nbattle time: {:.2f} s\nsurvivors blue: {}\nsurvivors red: {}\nshots fired: "
      "{} ({} projectiles)\n{}hash: {:016x}\n",
      r.winner, r.battleSeconds, Survivors(r.survivorsBlue), Survivors(r.survivorsRed),
      r.shotsFired, r.projectiles, base, r.hash);
}

std::string FormatJson(const SimResult& r) {
  nlohmann::json j;
  j["winner"] = r.winner;
  // Rounded to milliseconds: 12.34567 becomes 12.346.
  j["battleSeconds"] = std::round(r.battleSeconds * 1000) / 1000;
  j["frames"] = r.frames;
  j["survivors"] = {{"blue", r.survivorsBlue}, {"red", r.survivorsRed}};
  j["shotsFired"] = r.shotsFired;
  j["projectiles"] = r.projectiles;
  j["towers"] = {
      {"red", r.towersRed}, {"destroyed", r.towersDestroyed}, {"volleys", r.towerVolleys}};
  j["buildingsDestroyed"] = r.buildingsDestroyed;
  // Kept as a string because many JSON readers hold numbers as doubles, which lose digits of
  // integers above 2^53.
  j["hash"] = fmt::format("{:016x}", r.hash);
  // Made an array explicitly, so a battle without deaths prints [] rather than null.
  auto deaths = nlohmann::json::array();
  for (const auto& d : r.deaths) {
    deaths.push_back({{"time", std::round(d.time * 1000) / 1000},
                      {"team", d.team == 1 ? "blue" : "red"},
                      {"model", ModelName(d.model)},
                      {"name", d.name}});
  }
  j["deaths"] = deaths;
  return j.dump(2) + "\n";
}

}  // namespace vorkan
