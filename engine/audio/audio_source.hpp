#pragma once
// A sound player on a scene object: `clip` is a content clip name. Play() restarts the
// source's own clip (an interface click); PlayOneShot(clip) overlaps whatever this source
// already plays (gunfire, explosions). Pitch and volume apply to the next play. Uses the
// engine's AudioSystem service; without one it plays nothing and logs once.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/audio/audio_system.hpp"
#include "engine/core/component.hpp"

namespace vorkan::engine {

class AudioSource : public ComponentOf<AudioSource> {
 public:
  std::string clip;
  float volume = 1;
  float pitch = 1;
  AudioChannel channel = AudioChannel::Sound;
  bool playOnAwake = false;

  void Awake() override;
  void Play();
  void PlayOneShot(const std::string& clip_name, float volume_scale = 1);
  void Stop();
  bool isPlaying() const;

 private:
  AudioSystem* Audio() const;
  int voice_ = 0;
};

void ReadField(const nlohmann::json& j, AudioChannel& v);

// Registers "AudioSource" with its content fields.
class ComponentRegistry;
void RegisterAudioComponents(ComponentRegistry& registry);

}  // namespace vorkan::engine
