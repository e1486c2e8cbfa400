#pragma once
// BattleSim: a headless battle between two armies (and a red base) on the battlefield scene,
// run with a fixed frame time of 1/60 s on a manual clock.
//
// Deterministic by default: the worker passes run inline after each frame, in a fixed order
// and at their cadence in game time (grid stamps every 20 ms, path requests served as they
// come, target search every 50 ms with workers 0..N-1 in turn, projectiles every 15 ms), the
// shared random generator is seeded with the seed, and nothing reads thread timing. So a seed
// names one outcome. With `threads` the real worker threads run instead (outcome may vary).
//
// Inline target search evaluates every record once per pass cadence, as a single worker
// would: towers and red units by worker 0 only, and blue units by their share (by worker 0
// alone while there are no more blue units than workers). The outcome therefore does not
// depend on the worker count, which the determinism test checks. Threaded workers evaluate
// shared records several times over; the last write wins.
//
// Armies are army records ("model;x;z*"), placed at those absolute ground positions; the red
// base is an enemy building list ("model;x;z*"), also absolute: its turrets and cannons fire
// at the blue army. Main thread only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "game/base/building_content.hpp"
#include "game/battle/projectile_pass.hpp"
#include "game/battle/target_search.hpp"
#include "game/scene/battlefield.hpp"
#include "game/tables/unit_table.hpp"
#include "game/ui/sound_cues.hpp"

namespace vorkan {

struct SimOptions {
  std::string blue;     // army record of team 1
  std::string red;      // army record of team 2
  std::string redBase;  // enemy building list
  uint64_t seed = 1;
  double maxSeconds = 600;  // game seconds before the battle is called undecided
  // Game seconds per frame: above 1/60 a slow machine's frames, each with several physics
  // steps (the run's speed rises so that none are dropped, as at a fast game speed).
  float frameTime = 1.0f / 60.0f;
  int workers = 1;       // target-search workers (1..16)
  bool threads = false;  // real worker threads instead of inline passes
  // Frames paced at 60 per second of wall time, as the game runs them (with threads, the
  // workers' real-time pacing then meets game time as in the game). Otherwise frames run
  // back to back, and threaded workers see game time run faster than their own pacing.
  bool realtime = false;
  bool fog = true;
  // Inline target-search and projectile passes (tests of single units turn them off; the
  // grid stamps and path answers always run).
  bool battlePasses = true;
  // No unit shapes and no life bars or minimap icons: the same battle with a fraction of the
  // scene objects (the command-line tool's default).
  bool headless = false;
  std::filesystem::path contentDir;  // empty: the build's content folder
};

// Checks the options and the records; false with a message naming the bad part.
bool ValidateSimOptions(const SimOptions& o, std::string& error);

struct SimResult {
  std::string winner;  // "blue", "red" or "none" (time ran out)
  double battleSeconds = 0;
  int64_t frames = 0;
  std::map<std::string, int> survivorsBlue;  // model name -> count
  std::map<std::string, int> survivorsRed;
  int64_t shotsFired = 0;                         // due shots turned into projectiles
  int64_t projectiles = 0;                        // projectiles made (one per fire point of a shot)
  int towersRed = 0;                              // towers of the red base
  int towersDestroyed = 0;                        // of them, destroyed
  int64_t towerVolleys = 0;                       // volleys the red towers fired
  std::map<std::string, int> buildingsDestroyed;  // building name -> count (red base)
  uint64_t hash = 0;  // FNV-1a over survivors (name, model, life, position bits), the base's
                      // buildings' life, and the counters
  std::vector<UnitDeath> deaths;
};

const char* ModelName(int model);
const char* BuildingName(int model);  // building model number 0..7
std::string FormatText(const SimResult& r);
std::string FormatJson(const SimResult& r);

class BattleSim {
 public:
  static constexpr float kFrameTime = 1.0f / 60.0f;

  // Builds the scene and places both armies and the base; throws std::invalid_argument on bad
  // options and engine::ContentError on bad content.
  explicit BattleSim(SimOptions options);
  ~BattleSim();
  BattleSim(const BattleSim&) = delete;
  BattleSim& operator=(const BattleSim&) = delete;

  // One frame and the passes that fell due in it.
  void Step();
  // A side has no unit left (checked once both armies have registered).
  bool Decided() const;
  // Steps until decided or out of time; the result.
  SimResult Run();
  SimResult Result() const;

  engine::Engine& engine() { return *engine_; }
  engine::Scene& scene() { return engine_->activeScene(); }
  GameControler& controler() { return *field_.controler; }
  Battlefield& field() { return field_; }
  double time() const { return time_; }
  // Wall time of the last Step's own work (the frame and the inline passes, not the pacing).
  double lastFrameMs() const { return lastFrameMs_; }
  const SimOptions& options() const { return options_; }
  const BuildingTemplates& buildingTemplates() const { return buildingTemplates_; }
  const UnitTemplates& unitTemplates() const { return templates_; }
  // The red base's buildings, in the order of --red-base.
  const std::vector<engine::Ref<Building>>& base() const { return base_; }

 private:
  void Populate(engine::Scene& scene);
  void RunInlinePasses();

  SimOptions options_;
  engine::ManualClock clock_;
  std::unique_ptr<engine::Engine> engine_;
  engine::ComponentRegistry registry_;
  std::unique_ptr<engine::ContentLibrary> library_;
  UnitTemplates templates_;
  BuildingTable buildingTable_;
  BuildingTemplates buildingTemplates_;
  UnitTable unitTable_;
  std::vector<engine::Ref<Building>> base_;  // the red base, in list order
  CountingSoundCues sound_;
  Battlefield field_;
  std::vector<UnitDeath> deaths_;

  double time_ = 0;
  float frameSpeed_ = 1;  // the engine's run speed that fits a frame's physics steps
  double lastFrameMs_ = 0;
  std::chrono::steady_clock::time_point wallStart_;
  int64_t frames_ = 0;
  double nextGrid_ = 0, nextTarget_ = 0, nextProjectile_ = 0;
  std::vector<TargetSearchScratch> targetScratch_;
  ProjectileScratch projectileScratch_;
  bool buildingsMarked_ = false;
};

}  // namespace vorkan
