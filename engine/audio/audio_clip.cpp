/*
 * Decodes WAV bytes into 16-bit interleaved samples, whatever supported format they came in.
 * LoadWav reads the file and hands its bytes to ParseWav, which walks the chunks, checks the
 * format and only then converts. Failure gives a null clip, with the reason in error when the
 * caller passed one.
 */
#include "engine/audio/audio_clip.hpp"

#include <cstring>
#include <fstream>
#include <iterator>

namespace vorkan::engine {

namespace {

// Little-endian: 44 AC 00 00 gives 44100. The top byte is widened to unsigned first, since
// shifting 128 or more by 24 does not fit a signed int.
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::shared_ptr<AudioClip> ParseWav(const std::vector<uint8_t>& b, const std::string& source,
                                    std::string* error) {
  auto fail = [&](const std::string& what) -> std::shared_ptr<AudioClip> {
    if (error) *error = source + ": " + what;
    return nullptr;
  };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    return fail("not a RIFF/WAVE file");
  }
  int format = 0, channels = 0, rate = 0, bits = 0;
  const uint8_t* data = nullptr;
  size_t data_size = 0;
  // Chunks may come in any order, so this only collects; the checks wait until after the loop.
  // Fewer than 8 bytes left over cannot hold a chunk header and end the walk.
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = U32(&b[at + 4]);
    const size_t body = at + 8;
    if (size > b.size() - body) {
      // A truncated last chunk: take what is there of the data, refuse anything else.
      if (std::memcmp(&b[at], "data", 4) != 0) return fail("chunk runs past the end of the file");
    }
    const size_t avail = std::min<size_t>(size, b.size() - body);
    if (std::memcmp(&b[at], "fmt ", 4) == 0) {
      if (avail < 16) return fail("format chunk too short");
      format = U16(&b[body]);
      channels = U16(&b[body + 2]);
      rate = static_cast<int>(U32(&b[body + 4]));
      bits = U16(&b[body + 14]);
      // If the chunk is too short to hold the sub-format, format stays 0xFFFE and is refused
      // below.
      if (format == 0xFFFE && avail >= 26) format = U16(&b[body + 24]);  // extensible: sub-format
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      data = &b[body];
      data_size = avail;
    }
    // Chunk bodies are padded to an even length: a 5-byte body at 20 puts the next chunk at 26.
    at = body + avail + (avail & 1);
  }
  // Also catches a format chunk that states zero channels.
  if (!channels) return fail("no format chunk");
  if (!data) return fail("no data chunk");
  if (channels < 1 || channels > 2)
    return fail("only mono and stereo are supported, not " + std::to_string(channels) +
                " channels");
  // A rate too big for int turned negative in the cast above and is refused here too.
  if (rate < 1000 || rate > 192000) return fail("implausible sample rate " + std::to_string(rate));
  const bool pcm = format == 1, flt = format == 3;
  if (!(pcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !(flt && bits == 32)) {
    return fail("unsupported sample format " + std::to_string(format) + " with " +
                std::to_string(bits) + " bits");
  }
  auto clip = std::make_shared<AudioClip>();
  clip->sampleRate = rate;
  clip->channels = channels;
  const size_t bytes = static_cast<size_t>(bits / 8);
  // Dividing before multiplying drops a partial last frame: 11 bytes of 16-bit stereo give 5
  // samples, then 2 frames, so 4 samples.
  const size_t count =
      data_size / bytes / static_cast<size_t>(channels) * static_cast<size_t>(channels);
  clip->samples.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + i * bytes;
    int16_t v = 0;
    if (flt) {
      float f;
      // Copied because p need not be aligned for a float.
      std::memcpy(&f, p, 4);
      // Keeps the cast in range: 1.5 becomes 32767, and -1 becomes -32767.
      f = std::max(-1.0f, std::min(1.0f, f));
      v = static_cast<int16_t>(f * 32767.0f);
    } else if (bits == 8) {
      // 8-bit WAV samples are unsigned with silence at 128: 128 gives 0, 255 gives 32512 and 0
      // gives -32768.
      v = static_cast<int16_t>((static_cast<int>(p[0]) - 128) << 8);
    } else {
      // Little-endian signed: the top two bytes are the 16-bit sample.
      v = static_cast<int16_t>(U16(p + bytes - 2));
    }
    clip->samples[i] = v;
  }
  return clip;
}

std::shared_ptr<AudioClip> LoadWav(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = file.string() + ": cannot be read";
    return nullptr;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  auto clip = ParseWav(bytes, file.string(), error);
  // ParseWav leaves the name unset, so clips parsed from memory have none unless the caller sets
  // it.
  if (clip) clip->name = file.stem().string();
  return clip;
}

}  // namespace vorkan::engine
