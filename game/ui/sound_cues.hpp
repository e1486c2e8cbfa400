#pragma once
// SoundCues: what game code calls to play a voice cue or a sound effect by name ("slug",
// "fire", "tank", "explosion", "welcome", ...). The scene's sound player implements it; a
// headless run and the tests use RecordingSoundCues, which only remembers the names.
//
// Lookup: components take the engine-wide service `engine().Service<SoundCues>()` at their
// first frame; none registered means silence. Main thread only.
#include <string>
#include <string_view>
#include <vector>

namespace vorkan {

class SoundCues {
 public:
  virtual ~SoundCues() = default;
  virtual void PlayVoice(std::string_view name) = 0;
  virtual void PlaySound(std::string_view name) = 0;
};

// Remembers every cue in order (tests, simulator statistics); plays nothing.
class RecordingSoundCues final : public SoundCues {
 public:
  void PlayVoice(std::string_view name) override { voices.emplace_back(name); }
  void PlaySound(std::string_view name) override { sounds.emplace_back(name); }
  // How many times `name` was played as a sound.
  int CountSound(std::string_view name) const;
  void Clear() {
    voices.clear();
    sounds.clear();
  }

  std::vector<std::string> voices;
  std::vector<std::string> sounds;
};

// Counts cues without keeping them (long simulator runs).
class CountingSoundCues final : public SoundCues {
 public:
  void PlayVoice(std::string_view) override { ++voiceCount; }
  void PlaySound(std::string_view name) override;
  long voiceCount = 0;
  long shotCount = 0;       // "slug", "fire" and "tank"
  long explosionCount = 0;  // "explosion"
};

}  // namespace vorkan
