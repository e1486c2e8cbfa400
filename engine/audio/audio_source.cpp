/*
 * Turns a component's clip, volume, pitch and channel into calls on the engine's AudioSystem
 * service, which is looked up again for each call. voice_ holds the id of the latest play, or 0
 * for none. Stop and isPlaying act on that id alone, so an overlapping play can no longer be
 * reached once a newer one starts.
 */
#include "engine/audio/audio_source.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

AudioSystem* AudioSource::Audio() const {
  AudioSystem* a = hasOwner() ? engine().Service<AudioSystem>() : nullptr;
  // Shared by all sources, so the warning comes once per process.
  static bool warned = false;
  if (!a && !warned) {
    warned = true;
    log::Warn("AudioSource: no audio service is set; sounds are skipped");
  }
  return a;
}

void AudioSource::Awake() {
  if (playOnAwake) Play();
}

void AudioSource::Play() {
  AudioSystem* a = Audio();
  if (!a) return;
  if (voice_) a->Stop(voice_);
  voice_ = a->PlayOneShot(clip, volume, pitch, channel);
}

void AudioSource::PlayOneShot(const std::string& clip_name, float volume_scale) {
  if (AudioSystem* a = Audio())
    voice_ = a->PlayOneShot(clip_name, volume * volume_scale, pitch, channel);
}

void AudioSource::Stop() {
  if (AudioSystem* a = Audio(); a && voice_) a->Stop(voice_);
  voice_ = 0;
}

bool AudioSource::isPlaying() const {
  // Looks the service up directly, so a mere query never logs the missing-service warning.
  AudioSystem* a = hasOwner() ? engine().Service<AudioSystem>() : nullptr;
  return a && voice_ && a->IsPlaying(voice_);
}

void ReadField(const nlohmann::json& j, AudioChannel& v) {
  if (j == "sound")
    v = AudioChannel::Sound;
  else if (j == "music")
    v = AudioChannel::Music;
  else
    throw std::invalid_argument("expected \"sound\" or \"music\"");
}

void RegisterAudioComponents(ComponentRegistry& registry) {
  registry.Add<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clip)
      .Field("volume", &AudioSource::volume)
      .Field("pitch", &AudioSource::pitch)
      .Field("channel", &AudioSource::channel)
      .Field("playOnAwake", &AudioSource::playOnAwake);
}

}  // namespace vorkan::engine
