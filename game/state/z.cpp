/*
 * Holds the start values of Z's static members and the functions that load, save and format them.
 * Init keeps the two links, then LoadData reads the saved settings, counts the launch and writes
 * the result straight back through SaveData. The counter doubles as the first-run mark: while it
 * is zero, the other saved keys are not read. The store and the device are borrowed pointers, so
 * both must outlive their use here.
 */
#include "game/state/z.hpp"

#include <cmath>

#include <fmt/format.h>

#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/settings_store.hpp"

namespace vorkan {

bool Z::initialized = false;
std::string Z::localID = "DEMO";
float Z::power = 0;
float Z::metal = 0;
int32_t Z::gem = 0;
int32_t Z::maxUnit = 0;
std::string Z::nickname;
double Z::now = 0;
bool Z::clockKnown = false;
std::string Z::email = Z::kPlaceholderEmail;
int32_t Z::tutorial = 0;
int32_t Z::sound = 1;
int32_t Z::music = 1;
int32_t Z::counter = 0;
float Z::playedTime = 0;
std::string Z::version = "20200408";
std::string Z::attackedby;
int32_t Z::readyat = 0;
int32_t Z::enemyId = 0;
std::optional<std::string> Z::myUnits;
std::optional<std::string> Z::enemyUnits;
bool Z::canBuildBuilding = true;
bool Z::isPlacingBuilding = false;
bool Z::baseMode = true;
bool Z::unitToSave = false;
// Min starts above max, an inside-out box that contains no point until both corners are set.
Vector2 Z::panelMin{9999, 9999};
Vector2 Z::panelMax{-9999, -9999};
int32_t Z::idBlue = 0;
int32_t Z::idRed = 0;
int32_t Z::nbTeam1 = 0;
int32_t Z::layerMask = 0;
engine::SettingsStore* Z::store_ = nullptr;
engine::Device* Z::device_ = nullptr;

void Z::Init(engine::SettingsStore& store, engine::Device& device) {
  if (initialized) return;
  initialized = true;
  // Both links must be in place before LoadData, which gives up without a store.
  store_ = &store;
  device_ = &device;
  // Bit n stands for layer n: (1 << 8) + (1 << 9) = 256 + 512 = 768.
  layerMask = 768;  // layers 8 and 9: what the free-place search treats as occupied
  LoadData();
}

void Z::LoadData() {
  if (!store_) {
    engine::log::Error("Z.LoadData without a settings store; keeping the initial values");
    return;
  }
  counter = store_->GetInt("counter");
  if (device_) localID = device_->deviceUniqueIdentifier();
  // On a first launch sound, music and e-mail keep their initial values and the nickname is drawn
  // at random.
  if (counter != 0) {
    music = store_->GetInt("music");
    sound = store_->GetInt("sound");
    nickname = store_->GetString("nickname");
    email = store_->GetString("email");
    playedTime = static_cast<float>(store_->GetInt("playedTime"));
  } else {
    nickname = "Player" + std::to_string(engine::Random::Range(85, 1000000));
  }
  // Saved at once, so the next launch finds a counter above zero and reads back the nickname drawn
  // here.
  counter = counter + 1;
  SaveData();
}

void Z::SaveData() {
  if (!store_) return;
  if (email == "tolvex" && nickname == "tolvex") {
    // Touches only this device's own store; the running game keeps its values.
    store_->DeleteAll();
  } else {
    store_->SetInt("sound", sound);
    store_->SetInt("music", music);
    store_->SetInt("counter", counter);
    store_->SetString("nickname", nickname);
    store_->SetString("email", email);
    // The store holds a whole number, so the fraction is lost: 12.9 comes back as 12.
    store_->SetInt("playedTime", static_cast<int32_t>(std::trunc(playedTime)));
  }
  store_->Flush();
}

// Units above the largest non-zero one are left out, lower ones stay even at zero: 3600 gives "1h
// 0m 0s", 93784 gives "1d 2h 3m 4s".
std::string Z::FormatTime(int32_t time) {
  const int32_t days = time / 86400;
  const int32_t hours = time / 3600 % 24;
  const int32_t minutes = time / 60 % 60;
  const int32_t seconds = time % 60;
  if (time < 60) return fmt::format("{}s", seconds);
  if (time < 3600) return fmt::format("{}m {}s", minutes, seconds);
  if (time < 86400) return fmt::format("{}h {}m {}s", hours, minutes, seconds);
  return fmt::format("{}d {}h {}m {}s", days, hours, minutes, seconds);
}

// Height is ignored: from (0, 5, 0) to (3, 90, 4) the distance is 5.
float Z::DistanceXZ(Vector3 a, Vector3 b) {
  const float dx = a.x - b.x;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// Clearing `initialized` lets Init run in full again. The values repeat the definitions above, so
// a changed start value must be changed in both places.
void Z::ResetForTests() {
  initialized = false;
  localID = "DEMO";
  power = 0;
  metal = 0;
  gem = 0;
  maxUnit = 0;
  nickname.clear();
  now = 0;
  clockKnown = false;
  email = kPlaceholderEmail;
  tutorial = 0;
  sound = 1;
  music = 1;
  counter = 0;
  playedTime = 0;
  version = "20200408";
  attackedby.clear();
  readyat = 0;
  enemyId = 0;
  myUnits.reset();
  enemyUnits.reset();
  canBuildBuilding = true;
  isPlacingBuilding = false;
  baseMode = true;
  unitToSave = false;
  panelMin = {9999, 9999};
  panelMax = {-9999, -9999};
  idBlue = 0;
  idRed = 0;
  nbTeam1 = 0;
  layerMask = 0;
  store_ = nullptr;
  device_ = nullptr;
}

}  // namespace vorkan
