#pragma once
// Decoded sound: 16-bit signed samples, interleaved by channel. WAV files with 8-, 16-, 24- or
// 32-bit PCM or 32-bit float samples, mono or stereo, are read; anything else is an error that
// names the file and what is wrong.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vorkan::engine {

struct AudioClip {
  std::string name;
  int sampleRate = 0;  // frames per second
  int channels = 0;    // 1 or 2
  std::vector<int16_t> samples;

  int64_t frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
  // Seconds.
  double length() const { return sampleRate ? static_cast<double>(frames()) / sampleRate : 0; }
};

// nullptr with `error` filled ("file.wav: not a RIFF/WAVE file", ...) on failure.
std::shared_ptr<AudioClip> LoadWav(const std::filesystem::path& file, std::string* error);
// The same from bytes in memory; `source` names them in errors.
std::shared_ptr<AudioClip> ParseWav(const std::vector<uint8_t>& bytes, const std::string& source,
                                    std::string* error);

}  // namespace vorkan::engine
