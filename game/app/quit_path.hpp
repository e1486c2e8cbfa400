#pragma once
// The game's one quit path, whatever asked for it (the window closed, Escape's confirmed quit,
// SIGINT, SIGTERM, the end of a --frames run), in this order:
//  1. while the scene is whole, the battle scene's controller rewrites the army record and
//     hands it to the service client (PrepareQuitScene, run by the app loop before the
//     engine quits);
//  2. the engine quits: the service client sends what waits past its one-second gate and
//     waits a bounded time for the uploads in flight; the battle workers stop;
//  3. the stored settings are written and flushed, then the built-in service finishes its
//     requests and closes its database (FinishQuit, after the app loop).
// Main thread.
namespace vorkan::engine {
class Engine;
class SettingsStore;
}  // namespace vorkan::engine

namespace vorkan {

class ServiceHost;

void PrepareQuitScene(engine::Engine& engine);
void FinishQuit(engine::SettingsStore& store, ServiceHost& host);

}  // namespace vorkan
