/*
 * Resolves clip names to cached samples, clamps what a play asks for and hands it to the backend's
 * Start, which returns the voice id. Sound and music each keep a volume and a mute flag, combined
 * in gain(); setting a volume or flipping a flag calls MasterVolumeChanged so that a backend can
 * adjust voices already playing. The null backend works out when a voice ends from the clock that
 * Attach supplies, which reads 0 until then.
 */
#include "engine/audio/audio_system.hpp"

#include <algorithm>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

void AudioSystem::Attach(Engine& engine) {
  engine.SetService<AudioSystem>(this);
  Engine* e = &engine;
  // Keeps a raw engine pointer, so the engine must outlive any later call to Now().
  now_ = [e] { return e->time().unscaledTime; };
}

std::shared_ptr<AudioClip> AudioSystem::Clip(const std::string& name) {
  auto it = clips_.find(name);
  if (it != clips_.end()) return it->second;
  std::string error;
  std::shared_ptr<AudioClip> clip;
  const auto file = root_ / "audio" / (name + ".wav");
  if (name.empty()) {
    error = "empty clip name";
  } else if (!std::filesystem::exists(file)) {
    error = "no file " + file.string();
  } else {
    clip = LoadWav(file, &error);
  }
  if (!clip) log::Error("audio clip \"{}\" cannot be played: {}", name, error);
  clips_.emplace(name, clip);  // a failure is remembered so that it is logged once
  return clip;
}

void AudioSystem::AddClip(std::shared_ptr<AudioClip> clip) {
  const std::string name = clip->name;
  // Replaces any entry of that name, including a remembered failure, so a clip added after a
  // failed lookup becomes playable.
  clips_[name] = std::move(clip);
}

void AudioSystem::RequireClips(const std::vector<std::string>& names, const std::string& source) {
  for (const auto& n : names) {
    if (!Clip(n))
      throw ContentError(source, n, "no playable audio clip content/audio/" + n + ".wav");
  }
}

int AudioSystem::PlayOneShot(const std::string& name, float volume, float pitch,
                             AudioChannel channel) {
  return PlayOneShot(Clip(name), volume, pitch, channel);
}

int AudioSystem::PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volume, float pitch,
                             AudioChannel channel) {
  if (!clip) return 0;
  // The lower pitch bound also keeps NullAudio from dividing by zero.
  return Start(clip, std::clamp(volume, 0.0f, 1.0f), std::clamp(pitch, 0.1f, 4.0f), channel);
}

void AudioSystem::SetMasterVolume(AudioChannel channel, float volume) {
  (channel == AudioChannel::Sound ? sound_volume_ : music_volume_) = std::clamp(volume, 0.0f, 1.0f);
  MasterVolumeChanged();
}

float AudioSystem::masterVolume(AudioChannel channel) const {
  return channel == AudioChannel::Sound ? sound_volume_ : music_volume_;
}

void AudioSystem::SetMuted(AudioChannel channel, bool muted) {
  bool& flag = channel == AudioChannel::Sound ? sound_muted_ : music_muted_;
  if (flag == muted) return;
  flag = muted;
  MasterVolumeChanged();
}

bool AudioSystem::muted(AudioChannel channel) const {
  return channel == AudioChannel::Sound ? sound_muted_ : music_muted_;
}

float AudioSystem::gain(AudioChannel channel) const {
  return muted(channel) ? 0.0f : masterVolume(channel);
}

int NullAudio::Start(const std::shared_ptr<AudioClip>& clip, float volume, float pitch,
                     AudioChannel channel) {
  const double now = Now();
  plays_.push_back({clip->name, volume, pitch, channel, now});
  const int id = next_++;
  // A 2 s clip at pitch 0.5 started at time 10 ends at 10 + 2 / 0.5 = 14.
  voices_[id] = {now + clip->length() / pitch};
  return id;
}

void NullAudio::Stop(int voice) {
  voices_.erase(voice);
}

bool NullAudio::IsPlaying(int voice) const {
  auto it = voices_.find(voice);
  return it != voices_.end() && Now() < it->second.end;
}

}  // namespace vorkan::engine
