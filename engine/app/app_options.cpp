/*
 * Turns the command line into an AppOptions. Options with a plain default are bound straight to
 * the fields of out, which keep their value when the option is absent. Those stored as
 * std::optional are parsed into locals first and copied only after a successful parse, so an unset
 * field tells the caller to use its own default.
 */
#include "engine/app/app_options.hpp"

#include <CLI/CLI.hpp>

namespace vorkan::engine {

std::optional<int> ParseAppOptions(int argc, char** argv, AppOptions& out) {
  CLI::App app{"Vorkan RTS: build a base, train an army, attack other players' bases."};
  std::string data, content, script, screenshot, service;
  uint64_t seed = 0;
  int processors = 0;
  app.add_flag("--headless", out.headless,
               "Run without a window or sound device (null renderer and audio)");
  // The check applies to typed values only, so the default of -1 (no limit) stands while --frames
  // 0 is refused.
  app.add_option("--frames", out.frames, "Run this many frames, then exit")
      ->check(CLI::PositiveNumber);
  // RunAppLoop also uses this value in a windowed run that replays a script.
  app.add_option("--fixed-dt", out.fixedDt, "Seconds per frame in a headless run (default 1/60)")
      ->check(CLI::Range(0.0001f, 1.0f));
  auto* seed_opt = app.add_option("--seed", seed, "Seed of the shared random generator");
  app.add_option("--data", data, "Data directory (default $XDG_DATA_HOME/vorkan)");
  app.add_option("--content", content, "Content directory (default: the one built with the game)");
  app.add_option("--scene", out.scene, "Build index of the first scene (default 0, loading)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--script", script, "Scripted input timeline (JSON) replayed frame by frame");
  app.add_option("--screenshot", screenshot,
                 "Save the last frame as this PNG file (with --frames)");
  app.add_option("--service", service,
                 "Game service base URL (default: service_url of vorkan.toml, else the built-in "
                 "service)");
  app.add_option("--service-clock-rate", out.serviceClockRate,
                 "Run the built-in service's clock this many times as fast, so building and "
                 "training pass quickly (scripted runs; default 1)")
      ->check(CLI::Range(1.0, 1000.0));
  app.add_option("--game-speed", out.gameSpeed,
                 "Run the game's own time this many times as fast: units march, fight and train "
                 "their bars that much quicker (scripted runs; default 1)")
      ->check(CLI::Range(1.0f, 8.0f));
  auto* proc_opt = app.add_option("--processors", processors, "Processor count the game assumes")
                       ->check(CLI::Range(1, 256));
  try {
    // Throws for --help as well as for a rejected value; either way the copies below are skipped.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  // Tests whether the option was given, not its value, so --seed 0 counts as a real seed.
  if (seed_opt->count()) out.seed = seed;
  if (proc_opt->count()) out.processorCount = processors;
  // An empty string counts as not given, for this and the four options below.
  if (!data.empty()) out.dataDir = data;
  if (!content.empty()) out.contentDir = content;
  if (!script.empty()) out.script = script;
  if (!screenshot.empty()) out.screenshot = screenshot;
  if (!service.empty()) out.serviceUrl = service;
  return std::nullopt;
}

}  // namespace vorkan::engine
