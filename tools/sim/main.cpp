// vorkan-sim: a headless, deterministic battle between two armies.
//   vorkan-sim --blue ARMY --red ARMY [--red-base LIST] [--seed N] [--max-seconds S]
//              [--workers N] [--threads] [--json]
//   vorkan-sim --watch --blue ARMY --red ARMY [--frames N --screenshot FILE] [--script FILE]
// ARMY is an army record ("model;x;z*..."), LIST an enemy building list ("model;x;z*...").
// Prints the winner, the survivors per model, the battle time, the shots fired and a state
// hash (--json: the same as JSON, with the timeline of deaths). Exit 2 on bad arguments.
// --watch opens a window on the battle in real time (camera: drag, wheel, WASD/arrows, minimap).
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "engine/core/content.hpp"
#include "engine/core/log.hpp"
#include "tools/sim/battle_sim.hpp"
#include "tools/sim/watch.hpp"

int main(int argc, char** argv) {
  vorkan::SimOptions o;
  bool json = false;
  std::string content;
  CLI::App app{"vorkan-sim: a headless battle between two armies"};
  app.add_option("--blue", o.blue, "army record of the blue team (model;x;z*...)")->required();
  app.add_option("--red", o.red, "army record of the red team (model;x;z*...)")->required();
  app.add_option("--red-base,--base", o.redBase,
                 "enemy building list of the red team (model;x;z*...)");
  app.add_option("--seed", o.seed, "seed of the shared random generator");
  app.add_option("--max-seconds", o.maxSeconds, "game seconds before the battle is undecided");
  app.add_option("--workers", o.workers, "target-search workers");
  app.add_option("--frame-time", o.frameTime, "game seconds per frame (1/60 by default)");
  app.add_flag("--threads", o.threads, "run the real worker threads (outcome may vary)");
  app.add_flag("--json", json, "print JSON with a timeline of deaths");
  app.add_flag("--realtime", o.realtime, "pace frames at 60 per second of wall time");
  app.add_flag("!--no-fog", o.fog, "no fog of war (red units always shown)");
  bool full = false;
  app.add_flag("--full", full, "whole unit shapes, life bars and minimap icons (same outcome)");
  app.add_option("--content", content, "content folder");
  bool watch = false;
  vorkan::WatchCli wcli;
  std::string shot, script, data;
  app.add_flag("--watch", watch,
               "open a window on the battle: real time, worker threads, camera, keys and sound");
  app.add_option("--frames", wcli.frames, "with --watch: frames to run, then exit");
  app.add_option("--screenshot", shot, "with --watch: save the last frame as PNG");
  app.add_option("--script", script, "with --watch: scripted input timeline (JSON)");
  app.add_option("--data", data, "with --watch: data folder with vorkan.toml");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (!content.empty()) o.contentDir = content;
  o.headless = !full;
  if (watch) {
    // Watching is real time on the real worker threads; whole units with bars and icons.
    o.headless = false;
    o.realtime = true;
    o.threads = true;
    if (!shot.empty()) wcli.screenshot = shot;
    if (!script.empty()) wcli.script = script;
    if (!data.empty()) wcli.dataDir = data;
  } else if (wcli.frames >= 0 || !shot.empty() || !script.empty()) {
    std::fprintf(stderr, "vorkan-sim: --frames, --screenshot and --script need --watch\n");
    return 2;
  }
  std::string error;
  if (!vorkan::ValidateSimOptions(o, error)) {
    std::fprintf(stderr, "vorkan-sim: %s\n", error.c_str());
    return 2;
  }
  try {
    if (watch) return vorkan::WatchBattle(o, wcli);
    vorkan::BattleSim sim(o);
    const vorkan::SimResult r = sim.Run();
    const std::string out = json ? vorkan::FormatJson(r) : vorkan::FormatText(r);
    std::fputs(out.c_str(), stdout);
  } catch (const vorkan::engine::ContentError& e) {
    std::fprintf(stderr, "vorkan-sim: broken content: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorkan-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
