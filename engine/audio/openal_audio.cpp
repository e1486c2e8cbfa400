/*
 * Plays clips through OpenAL: Create opens the device and makes a fixed pool of sources, Start
 * uploads a clip's samples on first use and picks a source, and the factory at the end falls back
 * to NullAudio when Create fails. A voice id names one play, not one source: a source taken over
 * gets a new id, so Stop and IsPlaying with the old id find no match.
 */
#include "engine/audio/openal_audio.hpp"

#include <AL/al.h>
#include <AL/alc.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "engine/core/log.hpp"

namespace vorkan::engine {

namespace {
constexpr int kVoices = 32;
}

namespace {

// The sound libraries below OpenAL (ALSA, PulseAudio) print their own complaints to stderr
// when no device exists; the game says it once in its log instead. The main thread opens the
// device at start-up before any worker runs, so nothing else writes to stderr meanwhile.
class QuietStderr {
 public:
  QuietStderr() {
    // Text already buffered must go out before descriptor 2 is switched, or it would be lost.
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    // Redirects only if the old descriptor was saved, since the destructor could not restore it
    // otherwise.
    if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    // Sends anything buffered during the redirection to /dev/null before the real stderr returns.
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

}  // namespace

std::unique_ptr<OpenAlAudio> OpenAlAudio::Create(std::string* error) {
  ALCdevice* device = nullptr;
  {
    QuietStderr quiet;
    device = alcOpenDevice(nullptr);
  }
  if (!device) {
    if (error) *error = "no audio device can be opened";
    return nullptr;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    if (error) *error = "the audio device gives no context";
    return nullptr;
  }
  std::unique_ptr<OpenAlAudio> a(new OpenAlAudio());
  a->device_ = device;
  a->context_ = context;
  a->voices_.resize(kVoices);
  for (auto& v : a->voices_) {
    alGenSources(1, &v.source);
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);  // interface and battle cues are not placed
    alSource3f(v.source, AL_POSITION, 0, 0, 0);
  }
  // One check covers the whole loop, because OpenAL holds the first error until it is read. On
  // failure the destructor of `a` closes the context and device.
  if (alGetError() != AL_NO_ERROR) {
    if (error) *error = "cannot create audio sources";
    return nullptr;
  }
  const char* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
  log::Info("audio device: {}", name ? name : "?");
  return a;
}

OpenAlAudio::~OpenAlAudio() {
  // Sources go before buffers because OpenAL refuses to delete a buffer still attached to a
  // source, and both need the context to be current.
  for (auto& v : voices_) {
    alSourceStop(v.source);
    alDeleteSources(1, &v.source);
  }
  for (auto& [_, b] : buffers_) alDeleteBuffers(1, &b.second);
  alcMakeContextCurrent(nullptr);
  if (context_) alcDestroyContext(static_cast<ALCcontext*>(context_));
  if (device_) alcCloseDevice(static_cast<ALCdevice*>(device_));
}

int OpenAlAudio::Start(const std::shared_ptr<AudioClip>& clip, float volume, float pitch,
                       AudioChannel channel) {
  auto it = buffers_.find(clip.get());
  // The map is keyed by address, which a new clip may reuse after an old one is freed. The
  // weak_ptr tells them apart: if it does not lock to this very clip, the samples are uploaded
  // again.
  if (it == buffers_.end() || it->second.first.lock() != clip) {
    if (it != buffers_.end()) alDeleteBuffers(1, &it->second.second);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, clip->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                 clip->samples.data(), static_cast<ALsizei>(clip->samples.size() * sizeof(int16_t)),
                 clip->sampleRate);
    it = buffers_
             .insert_or_assign(clip.get(), std::make_pair(std::weak_ptr<AudioClip>(clip), buffer))
             .first;
  }
  // A free source, else the one playing longest.
  Voice* pick = nullptr;
  for (auto& v : voices_) {
    ALint state = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
      pick = &v;
      break;
    }
    if (!pick || v.started < pick->started) pick = &v;
  }
  // OpenAL rejects a buffer change on a playing source, so a source being taken over is stopped
  // first.
  alSourceStop(pick->source);
  alSourcei(pick->source, AL_BUFFER, static_cast<ALint>(it->second.second));
  alSourcef(pick->source, AL_PITCH, pitch);
  alSourcef(pick->source, AL_GAIN, volume * gain(channel));
  alSourcePlay(pick->source);
  pick->id = next_id_++;
  // Kept without the channel's gain, so MasterVolumeChanged can start from it each time: 0.5 under
  // a gain of 0.8 sounds at 0.4, and at 0.5 again when the gain returns to 1.
  pick->volume = volume;
  pick->channel = channel;
  pick->started = ++counter_;
  if (const ALenum e = alGetError(); e != AL_NO_ERROR) {
    log::Error("audio clip \"{}\" did not start (OpenAL error {})", clip->name, e);
  }
  return pick->id;
}

void OpenAlAudio::Stop(int voice) {
  for (auto& v : voices_) {
    if (v.id == voice) alSourceStop(v.source);
  }
}

bool OpenAlAudio::IsPlaying(int voice) const {
  for (const auto& v : voices_) {
    if (v.id != voice) continue;
    ALint state = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  }
  return false;
}

void OpenAlAudio::MasterVolumeChanged() {
  for (auto& v : voices_) alSourcef(v.source, AL_GAIN, v.volume * gain(v.channel));
}

std::unique_ptr<AudioSystem> CreateAudioSystem(bool headless) {
  if (!headless) {
    std::string error;
    if (auto a = OpenAlAudio::Create(&error)) return a;
    log::Info("{}; sound is off (null audio backend)", error);
  }
  return std::make_unique<NullAudio>();
}

}  // namespace vorkan::engine
