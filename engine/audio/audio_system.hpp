#pragma once
// The audio service: clips by name from <content>/audio/NAME.wav (loaded on first use and
// kept), one-shot plays that overlap, with volume and pitch, and master volumes for sound and
// music. Two backends share this interface: OpenAlAudio (a real device) and NullAudio (no
// device, --headless, CI), which records what was asked to play. Main thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.hpp"

namespace vorkan::engine {

class Engine;

enum class AudioChannel { Sound, Music };

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;

  void SetContentRoot(std::filesystem::path root) { root_ = std::move(root); }
  // Makes this the engine's AudioSystem service and takes its time for the play records.
  void Attach(Engine& engine);

  // The clip NAME (content/audio/NAME.wav); nullptr and one logged error naming it when it is
  // missing or unreadable (later requests for it stay quiet and return nullptr).
  std::shared_ptr<AudioClip> Clip(const std::string& name);
  // Adds a clip made in code (tests, generated tones).
  void AddClip(std::shared_ptr<AudioClip> clip);
  // Throws ContentError naming `source` and the first clip that cannot be loaded.
  void RequireClips(const std::vector<std::string>& names, const std::string& source);

  // Plays the clip once, overlapping whatever plays; returns a voice id, or 0 when the clip is
  // missing. Pitch 1 is the clip's own speed (clamped to 0.1 .. 4); volume is clamped to 0 .. 1.
  int PlayOneShot(const std::string& clip, float volume = 1, float pitch = 1,
                  AudioChannel channel = AudioChannel::Sound);
  int PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volume = 1, float pitch = 1,
                  AudioChannel channel = AudioChannel::Sound);
  virtual void Stop(int voice) = 0;
  virtual bool IsPlaying(int voice) const = 0;

  // 0..1, applied on top of each play's volume.
  void SetMasterVolume(AudioChannel channel, float volume);
  float masterVolume(AudioChannel channel) const;
  // A player's on/off switch per channel, kept apart from the master volume so that switching
  // back on restores the configured level. Applies to voices already playing too.
  void SetMuted(AudioChannel channel, bool muted);
  bool muted(AudioChannel channel) const;
  // What a play on the channel is scaled by: the master volume, or 0 while muted.
  float gain(AudioChannel channel) const;

  virtual const char* backendName() const = 0;

 protected:
  virtual int Start(const std::shared_ptr<AudioClip>& clip, float volume, float pitch,
                    AudioChannel channel) = 0;
  virtual void MasterVolumeChanged() {}
  double Now() const { return now_ ? now_() : 0.0; }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> clips_;
  float sound_volume_ = 1, music_volume_ = 1;
  bool sound_muted_ = false, music_muted_ = false;
  std::function<double()> now_;
};

// No device: nothing is heard; every play is recorded with its clip, volume, pitch, channel
// and the engine's real time. Voices "play" for the clip's length at its pitch.
class NullAudio : public AudioSystem {
 public:
  struct Play {
    std::string clip;
    float volume;  // as asked, before the master volume
    float pitch;
    AudioChannel channel;
    double time;  // engine real time (seconds since start) of the request
  };
  const std::vector<Play>& plays() const { return plays_; }
  void ClearPlays() { plays_.clear(); }
  void Stop(int voice) override;
  bool IsPlaying(int voice) const override;
  const char* backendName() const override { return "null"; }

 protected:
  int Start(const std::shared_ptr<AudioClip>& clip, float volume, float pitch,
            AudioChannel channel) override;

 private:
  std::vector<Play> plays_;
  struct Voice {
    double end;
  };
  std::map<int, Voice> voices_;
  int next_ = 1;
};

// The OpenAL Soft device, or NullAudio (with one log line saying why) when no device opens or
// `headless` is set.
std::unique_ptr<AudioSystem> CreateAudioSystem(bool headless);

}  // namespace vorkan::engine
