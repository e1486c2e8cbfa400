/*
 * Plays a simulated battle in a window and prints its result at the end. Settings and the optional
 * input script are loaded first, so a bad script ends the run before the simulation is built. The
 * watch loop then calls back into this code: one hook dresses the scene and finds the outcome
 * text, and the other steps the battle and fills that text in once. Both hooks capture locals by
 * reference, so those locals must outlive the loop.
 */
#include "tools/sim/watch.hpp"

#include <cstdio>
#include <sstream>

#include "engine/core/log.hpp"
#include "engine/input/scripted_input.hpp"
#include "engine/platform/config.hpp"
#include "engine/platform/data_dir.hpp"
#include "engine/ui/widgets.hpp"
#include "game/ui/battle_view.hpp"
#include "game/ui/sound_controler.hpp"
#include "game/ui/watch_loop.hpp"

namespace vorkan {

// Averages the x and z of the records that parse and skips the others, so one bad record does not
// spoil the list. "1;10;20*1;30;40*" gives (20, 0, 30); the final '*' adds no extra record.
std::optional<engine::Vector3> BaseCentre(const std::string& list) {
  std::stringstream records(list);
  std::string record;
  engine::Vector3 sum;
  int n = 0;
  while (std::getline(records, record, '*')) {
    int model = 0;
    float x = 0, z = 0;
    char a = 0, b = 0;
    std::stringstream fields(record);
    if (!(fields >> model >> a >> x >> b >> z) || a != ';' || b != ';') continue;
    sum = sum + engine::Vector3{x, 0, z};
    ++n;
  }
  if (n == 0) return std::nullopt;
  return sum * (1.0f / static_cast<float>(n));
}

int WatchBattle(const SimOptions& options, const WatchCli& cli) {
  const engine::Config config = engine::Config::Load(engine::PrepareDataDir(cli.dataDir));
  std::unique_ptr<engine::ScriptedInput> script;
  if (cli.script) {
    try {
      script = std::make_unique<engine::ScriptedInput>(engine::ScriptedInput::Load(*cli.script));
    } catch (const engine::ContentError& e) {
      std::fprintf(stderr, "vorkan-sim: bad input script: %s\n", e.what());
      return 2;
    }
  }
  BattleSim sim(options);
  // The engine gets the address of a local, so config is declared before sim and the service is
  // cleared before returning.
  sim.engine().SetService<const engine::Config>(&config);
  const std::filesystem::path content =
      options.contentDir.empty() ? std::filesystem::path(VORKAN_CONTENT_DIR) : options.contentDir;
  InterfaceLibrary ui(sim.engine(), content);

  WatchOptions w;
  w.width = config.window_width;
  w.height = config.window_height;
  w.frames = cli.frames;
  w.screenshot = cli.screenshot;
  w.script = script.get();
  w.contentDir = content;
  w.soundVolume = config.sound_volume;
  w.musicVolume = config.music_volume;
  engine::Ref<engine::Text> banner;
  w.beforeFirstFrame = [&] {
    BattleViewOptions v;
    v.enemyBase = BaseCentre(options.redBase);
    v.hint = "Escape closes the battle";
    // Army records read the same way ("model;x;z*"): start the camera just ahead of the blue
    // army (the view reaches 60 m behind its centre and 130 m beyond), towards the red one.
    if (const auto blue = BaseCentre(options.blue)) v.lookAt = *blue + engine::Vector3{0, 0, 45};
    DressBattleView(sim.scene(), &ui.library(), v);
    if (auto b = sim.scene().Find("txtOutcome")) banner = b->GetComponent<engine::Text>();
  };
  bool announced = false;
  const int code = RunWatchLoop(sim.engine(), w, [&](float) {
    sim.Step();
    // The flag keeps the banner, voice and log line to a single announcement, while later frames
    // go on stepping the battle.
    if (!announced && sim.Decided()) {
      announced = true;
      const SimResult r = sim.Result();
      const std::string text = r.winner == "blue" ? "Sector clear: blue wins" : "Red wins";
      if (banner) banner->text = text;
      if (auto* cues = sim.engine().Service<SoundCues>(); cues && r.winner == "blue") {
        cues->PlayVoice("sectorClear");
      }
      engine::log::Info("battle decided after {:.1f} s: {}", r.battleSeconds, r.winner);
    }
    return true;
  });
  // The result is read afresh here, so it includes steps made after the announcement.
  const std::string out = FormatText(sim.Result());
  std::fputs(out.c_str(), stdout);
  SoundControler::singleton.reset();
  sim.engine().SetService<const engine::Config>(nullptr);
  return code;
}

}  // namespace vorkan
