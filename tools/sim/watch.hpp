#pragma once
// vorkan-sim --watch: the simulator's battle in a window, as a player would watch it. The
// battle runs in real time with the real worker threads (unless the options say otherwise),
// under the battle view (game/ui/battle_view.hpp): camera gestures, keys, sound cues, minimap,
// fog plane and life bars. Main thread.
#include <filesystem>
#include <optional>

#include "tools/sim/battle_sim.hpp"

namespace vorkan {

struct WatchCli {
  int frames = -1;  // stop after this many frames (then save the screenshot)
  std::optional<std::filesystem::path> screenshot;
  std::optional<std::filesystem::path> script;   // scripted input timeline instead of SDL
  std::optional<std::filesystem::path> dataDir;  // where vorkan.toml is read (window, volume, keys)
};

// The centre of an enemy building list or an army record ("model;x;z*..."), none when it is empty
// or unreadable.
std::optional<engine::Vector3> BaseCentre(const std::string& list);

// Runs the watched battle; prints the result when the window closes. Returns the exit code.
int WatchBattle(const SimOptions& options, const WatchCli& cli);

}  // namespace vorkan
