#pragma once
// OpenAL Soft backend: one device and context, a buffer per clip (made on first play), and a
// pool of 32 non-positional sources; a play takes a free source or, when all sound, the one
// that started first. Main thread only.
#include <map>
#include <memory>
#include <vector>

#include "engine/audio/audio_system.hpp"

namespace vorkan::engine {

class OpenAlAudio : public AudioSystem {
 public:
  // nullptr (and `error`) when no device or context can be opened.
  static std::unique_ptr<OpenAlAudio> Create(std::string* error);
  ~OpenAlAudio() override;

  void Stop(int voice) override;
  bool IsPlaying(int voice) const override;
  const char* backendName() const override { return "openal"; }

 protected:
  int Start(const std::shared_ptr<AudioClip>& clip, float volume, float pitch,
            AudioChannel channel) override;
  void MasterVolumeChanged() override;

 private:
  OpenAlAudio() = default;
  struct Voice {
    unsigned source = 0;
    int id = 0;  // 0 = free
    float volume = 1;
    AudioChannel channel = AudioChannel::Sound;
    long started = 0;
  };
  void* device_ = nullptr;
  void* context_ = nullptr;
  std::vector<Voice> voices_;
  std::map<const AudioClip*, std::pair<std::weak_ptr<AudioClip>, unsigned>> buffers_;
  int next_id_ = 1;
  long counter_ = 0;
};

}  // namespace vorkan::engine
