/*
 * Turns cue names into one-shot plays by scanning two constant tables and comparing the current
 * time with the last time stored for the cue's group. Awake() registers the instance as the cue
 * service, Update() copies the mute switches and OnDestroy() withdraws the registrations, each
 * acting only for the instance that singleton holds. The AudioSystem is fetched when needed and
 * may be absent, in which case nothing plays.
 */
#include "game/ui/sound_controler.hpp"

#include "engine/audio/audio_system.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/core/singleton.hpp"
#include "game/state/z.hpp"

namespace vorkan {

engine::Ref<SoundControler> SoundControler::singleton;

void SoundControler::Awake() {
  // A desktop process keeps running when its window loses focus, so there is nothing to ask
  // the platform for before claiming the singleton.
  if (!engine::ClaimSingleton(*this, singleton)) return;
  engine().SetService<SoundCues>(this);
}

void SoundControler::Update() {
  if (singleton.get() != this) return;
  if (auto* audio = engine().Service<engine::AudioSystem>()) {
    audio->SetMuted(engine::AudioChannel::Sound, Z::sound == 0);
    audio->SetMuted(engine::AudioChannel::Music, Z::music == 0);
  }
}

void SoundControler::OnDestroy() {
  if (singleton.get() != this) return;
  // Cleared only while it still points here, so a service registered since then stays in place.
  if (engine().Service<SoundCues>() == this) engine().SetService<SoundCues>(nullptr);
  singleton.reset();
}

float SoundControler::Now() const {
  return static_cast<float>(time().unscaledTime);
}

float& SoundControler::ThrottleTime(SoundThrottle t) {
  switch (t) {
    case SoundThrottle::Explosion:
      return lastExplosion;
    case SoundThrottle::Fire1:
      return lastFire1;
    case SoundThrottle::Slug1:
      return lastSlug1;
    // PlaySound() deals with None before it asks for a time, so only Tower gets here from it.
    case SoundThrottle::Tower:
    case SoundThrottle::None:
      break;
  }
  return lastTower;
}

void SoundControler::PlayVoice(std::string_view value) {
  const float now = Now();
  // A refused request leaves the stamp alone: after a voice at 10.0 s, one at 10.5 is dropped and
  // one at 10.7 plays.
  if (lastVoice >= 0 && now - lastVoice <= kVoiceThrottle) return;
  // Stamped before the lookup: an unknown name also holds voices back for a moment.
  lastVoice = now;
  for (const auto& row : kVoiceCues) {
    if (row.name != value) continue;
    if (auto* audio = engine().Service<engine::AudioSystem>()) {
      audio->PlayOneShot(std::string(row.clip));
    }
    return;
  }
}

void SoundControler::PlaySound(std::string_view value) {
  auto* audio = engine().Service<engine::AudioSystem>();
  for (const auto& row : kEffects) {
    if (row.name != value) continue;
    if (row.timer == SoundThrottle::None) {
      if (!audio) return;
      // Stopping the previous click keeps quick presses from overlapping; a handle of 0 means none
      // has played yet.
      if (clic_voice_ && audio->IsPlaying(clic_voice_)) audio->Stop(clic_voice_);
      clic_voice_ = audio->PlayOneShot(std::string(row.clip));
      return;
    }
    float& last = ThrottleTime(row.timer);
    const float now = Now();
    // "tank" and "canon" share one time, so either silences the other for 0.1 s.
    if (last >= 0 && now - last <= row.throttle) return;
    // Drawn after the throttle test, so a refused request uses up no random number.
    const float pitch = engine::Random::Range(row.pitchMin, row.pitchMax);
    if (audio) audio->PlayOneShot(std::string(row.clip), 1, pitch);
    last = now;
    return;
  }
}

std::vector<std::string> SoundControler::AllClips() {
  std::vector<std::string> clips;
  for (const auto& row : kVoiceCues) clips.emplace_back(row.clip);
  for (const auto& row : kEffects) clips.emplace_back(row.clip);
  return clips;
}

}  // namespace vorkan
