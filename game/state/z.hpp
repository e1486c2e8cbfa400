#pragma once
// Z: the one process-wide game state. Every member is class-wide and lives for the whole
// process, across scene loads. Main thread only, except DistanceXZ (pure, any thread).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/math.hpp"

namespace vorkan::engine {
class SettingsStore;
class Device;
class PhysicsWorld;
struct RaycastHit;
}  // namespace vorkan::engine

namespace vorkan {

using engine::Vector2;
using engine::Vector3;

class Z {
 public:
  Z() = delete;

  // Placeholder e-mail of a new player until the name panel sets one.
  static constexpr const char* kPlaceholderEmail = "player@vorkan.invalid";

  static bool initialized;
  static std::string localID;
  static float power;
  static float metal;
  static int32_t gem;
  static int32_t maxUnit;
  static std::string nickname;
  static double now;
  // Z.now has come from the service (the first user-data answer). Until then it counts from
  // 0, so construction and training compare nothing with it.
  static bool clockKnown;
  static std::string email;
  static int32_t tutorial;
  static int32_t sound;
  static int32_t music;
  static int32_t counter;
  static float playedTime;
  static std::string version;
  static std::string attackedby;
  static int32_t readyat;
  static int32_t enemyId;
  static std::optional<std::string> myUnits;     // none until an army record exists
  static std::optional<std::string> enemyUnits;  // none until an enemy base arrives
  static bool canBuildBuilding;
  static bool isPlacingBuilding;
  static bool baseMode;
  static bool unitToSave;
  static Vector2 panelMin;
  static Vector2 panelMax;
  static int32_t idBlue;
  static int32_t idRed;
  static int32_t nbTeam1;
  static int32_t layerMask;
  // Scratch result of GetFreePlace's ray casts (main thread only); defined with GetFreePlace.
  static engine::RaycastHit hit;

  // Relocation offsets of the path search (24 each), built at class initialisation.
  static const std::array<Vector3, 24> spiralXposYpos;
  static const std::array<Vector3, 24> spiralXposYneg;
  static const std::array<Vector3, 24> spiralXnegYpos;
  static const std::array<Vector3, 24> spiralXnegYneg;

  // One-time initialisation: loads the stored settings from `store`, the identity from
  // `device`. Later calls return at once.
  static void Init(engine::SettingsStore& store, engine::Device& device);
  static void LoadData();
  static void SaveData();
  static std::string FormatTime(int32_t time);
  static float DistanceXZ(Vector3 a, Vector3 b);
  // A position (x, 10, z) with nothing of `layerMask` above it in `world` (100 draws at most).
  static Vector3 GetFreePlace(engine::PhysicsWorld& world);

  // Every member back to its initial value, and the store and device links dropped (tests).
  static void ResetForTests();

 private:
  static engine::SettingsStore* store_;
  static engine::Device* device_;
};

}  // namespace vorkan
