#pragma once
// SoundControler: the game's one sound player. Voice cues (PlayVoice) and effects (PlaySound)
// are looked up by name in fixed tables, throttled on real time so a large battle does not
// flood the mixer, and played once (overlapping) through the engine's AudioSystem.
//
// Lifetime: the first instance claims `singleton`, moves to the persistent scene and becomes
// the engine's SoundCues service (what units and the scene call); later copies destroy
// themselves. Main thread only: workers never call it.
//
// Master volumes come from the configuration through the AudioSystem (the app loop sets them).
// The player's stored switches (Z::sound, Z::music; 0 = off) mute the sound and music channels:
// each frame mirrors them onto the AudioSystem, so a press in the settings panel, the stored
// settings loaded at start-up and a reset all take effect without telling anyone.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/ref.hpp"
#include "game/ui/sound_cues.hpp"

namespace vorkan {

// One voice cue: the name callers use and the clip field (content/audio/<clip>.wav).
struct VoiceCueRow {
  std::string_view name;
  std::string_view clip;
};

// Which throttle time an effect reads and writes.
enum class SoundThrottle { None, Explosion, Fire1, Slug1, Tower };

// One effect. `source` names the audio source it plays on (for reading; voices overlap per
// source), `clip` the clip field, `throttle` seconds of real time between accepted requests.
struct EffectRow {
  std::string_view name;
  std::string_view source;
  std::string_view clip;
  float throttle;
  SoundThrottle timer;
  float pitchMin, pitchMax;
};

inline constexpr std::array<VoiceCueRow, 19> kVoiceCues{{
    {"welcome", "welcome"},
    {"yourcommande", "commande"},
    {"yes1", "yes1"},
    {"yes2", "yes2"},
    {"yes3", "yes3"},
    {"yes4", "yes4"},
    {"orderreceived", "order"},
    {"attackPosition", "attackPos"},
    {"NotEnougheResources", "enoughResources"},  // spelled so by every caller
    {"system", "system"},
    {"commencing", "commencing"},
    {"complet", "complet"},
    {"awaiting", "awaiting"},
    {"enemy", "enemy"},
    {"sectorClear", "sectorClear"},
    {"followme", "followme"},
    {"loading", "loading"},
    {"NotEnoughEnergy", "enoughEnergy"},
    {"baseAttack", "baseAttack"},
}};

// "clic" plays the `_audio` source's own clip ("clic"), restarting it, never throttled.
inline constexpr std::array<EffectRow, 6> kEffects{{
    {"clic", "_audio", "clic", 0, SoundThrottle::None, 1, 1},
    {"explosion", "_audioExplosion", "soundExplosion", 0.1f, SoundThrottle::Explosion, 0.9f, 1.1f},
    {"fire", "_audioFire", "soundFire", 0.05f, SoundThrottle::Fire1, 0.8f, 1.5f},
    {"slug", "_audioSlug", "soundSlug", 0.05f, SoundThrottle::Slug1, 0.8f, 1.5f},
    {"tank", "_audioMissile", "soundMissile", 0.1f, SoundThrottle::Tower, 0.8f, 1.2f},
    {"canon", "_audioMissile", "towerAttack", 0.1f, SoundThrottle::Tower, 0.8f, 1.2f},
}};

// Seconds of real time during which a voice request blocks the next one.
inline constexpr float kVoiceThrottle = 0.6f;

class SoundControler : public engine::ComponentOf<SoundControler>, public SoundCues {
 public:
  static engine::Ref<SoundControler> singleton;

  // Real time (seconds since start) of the last accepted request of each kind; -1 = never.
  float lastVoice = -1;
  float lastExplosion = -1;
  float lastFire1 = -1;
  float lastSlug1 = -1;
  float lastTower = -1;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  void PlayVoice(std::string_view value) override;
  void PlaySound(std::string_view value) override;

  // Every clip the tables name (content check and tests).
  static std::vector<std::string> AllClips();

 private:
  float& ThrottleTime(SoundThrottle t);
  float Now() const;
  int clic_voice_ = 0;  // the click source's current play, restarted by each "clic"
};

}  // namespace vorkan
