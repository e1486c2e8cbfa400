/*
 * Checks WAV reading and two audio back ends with clips synthesised in memory, so no sound asset
 * is needed. MakeWav builds the bytes, which go straight into ParseWav or through WriteFile to
 * disk for LoadWav and the content root. The NullAudio tests share a fixture whose engine frames
 * move time on, so whether a play has ended depends on the frames run and not on the real duration
 * of the test. The last test plays a parsed clip through OpenAlAudio instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/audio/audio_source.hpp"
#include "engine/audio/openal_audio.hpp"
#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {
namespace {

// A WAV file of `frames` frames of silence-ish ramp in the given format.
std::vector<uint8_t> MakeWav(int format, int channels, int rate, int bits, int frames) {
  std::vector<uint8_t> b;
  // WAV numbers are little-endian, so the lowest byte goes first whatever the byte order of the
  // host.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  // Bytes of samples: 11025 mono frames of 16 bits give 11025 * 1 * 16 / 8 = 22050.
  const uint32_t data = static_cast<uint32_t>(frames * channels * bits / 8);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the fmt chunk and 8
  // for the data chunk's header make 36, then come the samples.
  u32(36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(static_cast<uint16_t>(format));
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * bits / 8));
  u16(static_cast<uint16_t>(channels * bits / 8));
  u16(static_cast<uint16_t>(bits));
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(data);
  // The cast wraps the ramp at 256, so the sample bytes vary instead of being all zero.
  for (uint32_t i = 0; i < data; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  return b;
}

// The stream is a temporary, destroyed at the end of its statement, so the bytes are flushed and
// the file closed before the path is returned and a caller reads it.
std::filesystem::path WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return p;
}

// The expected length is frames / rate, whatever the channels and sample width: 44100 stereo
// frames at 44100 Hz last 1 s, not 2 s. The file part then checks that LoadWav names the clip
// after the file without its extension, the name by which clips are played.
TEST(AudioWav, FormatsLoadWithTheirLengthAndRate) {
  const struct {
    int format, channels, rate, bits, frames;
    double seconds;
  } cases[] = {{1, 1, 22050, 16, 11025, 0.5},
               {1, 2, 44100, 16, 44100, 1.0},
               {1, 1, 8000, 8, 2000, 0.25},
               {1, 1, 48000, 24, 12000, 0.25},
               {3, 2, 44100, 32, 4410, 0.1}};
  for (const auto& c : cases) {
    std::string error;
    auto clip = ParseWav(MakeWav(c.format, c.channels, c.rate, c.bits, c.frames), "t.wav", &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->sampleRate, c.rate);
    EXPECT_EQ(clip->channels, c.channels);
    EXPECT_EQ(clip->frames(), c.frames);
    EXPECT_DOUBLE_EQ(clip->length(), c.seconds);
  }
  const auto file = WriteFile(std::filesystem::path(::testing::TempDir()) / "wav" / "boom.wav",
                              MakeWav(1, 1, 22050, 16, 11025));
  std::string error;
  auto clip = LoadWav(file, &error);
  ASSERT_TRUE(clip) << error;
  EXPECT_EQ(clip->name, "boom");
}

// Takes its bytes by value, so the resize works on a copy. Cutting at 36 keeps the 12-byte RIFF
// header and the 24-byte fmt chunk and drops the data chunk from its header on.
std::vector<uint8_t> Truncated(std::vector<uint8_t> b, size_t n) {
  b.resize(n);
  return b;
}

TEST(AudioWav, BadFilesAreErrorsNamingTheFileAndTheFault) {
  const struct {
    std::vector<uint8_t> bytes;
    const char* fault;
  } cases[] = {{{'n', 'o', 'p', 'e'}, "not a RIFF/WAVE file"},
               {MakeWav(1, 6, 44100, 16, 10), "6 channels"},
               {MakeWav(2, 1, 44100, 4, 10), "unsupported sample format"},
               {Truncated(MakeWav(1, 1, 44100, 16, 0), 36), "no data chunk"}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseWav(c.bytes, "bad.wav", &error));
    EXPECT_NE(error.find("bad.wav"), std::string::npos) << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
}

// The engine is constructed from the clock, so the clock is declared before it. A scene is loaded
// up front because the source test creates its object in the active one.
class NullAudioTest : public ::testing::Test {
 protected:
  ManualClock clock;
  Engine engine{clock};
  NullAudio audio;
  void SetUp() override {
    engine.RegisterScene(0, "a", [](Scene&) {});
    engine.LoadSceneNow(0);
    audio.Attach(engine);
    // One folder per test: CTest runs the tests of this program in parallel, and a test
    // reading the clip another is rewriting saw half a file.
    const auto root = std::filesystem::path(::testing::TempDir()) /
                      (std::string("content_audio_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    WriteFile(root / "audio" / "fire.wav", MakeWav(1, 1, 22050, 16, 2205));  // 0.1 s
    audio.SetContentRoot(root);
  }
};

TEST_F(NullAudioTest, RecordsOverlappingPlaysWithTheirPitch) {
  const int a = audio.PlayOneShot("fire", 1, 0.8f);
  engine.Frame(0.02f);
  const int b = audio.PlayOneShot("fire", 0.5f, 1.5f);
  ASSERT_EQ(audio.plays().size(), 2u);
  EXPECT_EQ(audio.plays()[0].clip, "fire");
  EXPECT_FLOAT_EQ(audio.plays()[0].pitch, 0.8f);
  EXPECT_FLOAT_EQ(audio.plays()[1].pitch, 1.5f);
  EXPECT_FLOAT_EQ(audio.plays()[1].volume, 0.5f);
  // Play times come from engine time, one 0.02 s frame apart. The tolerance absorbs the rounding
  // of 0.02f, which is about 4.5e-10 off as a double.
  EXPECT_NEAR(audio.plays()[1].time - audio.plays()[0].time, 0.02, 1e-9);
  // Both sound at once: the first does not stop the second.
  EXPECT_TRUE(audio.IsPlaying(a));
  EXPECT_TRUE(audio.IsPlaying(b));
  // 0.1 s at pitch 1.5 lasts 0.0667 s.
  engine.Frame(0.07f);
  // b has now run 0.07 s, just past its 0.0667 s, while a has run 0.02 + 0.07 = 0.09 s of its
  // 0.125 s. A frame of 0.125 s or more here would end both and hide the difference.
  EXPECT_FALSE(audio.IsPlaying(b));
  EXPECT_TRUE(audio.IsPlaying(a));  // 0.125 s at pitch 0.8
}

// A source's one-shot carries the source's own pitch, hence 1.2 on the second play. A master
// volume above 1 is clamped to 1, and setting Music does not touch Sound.
TEST_F(NullAudioTest, SourceRestartsItsClipAndOneShotsOverlap) {
  auto go = engine.activeScene().CreateGameObject("Sound");
  auto src = go->AddComponent<AudioSource>();
  src->clip = "fire";
  src->pitch = 1.2f;
  src->Play();
  src->PlayOneShot("fire");
  EXPECT_EQ(audio.plays().size(), 2u);
  EXPECT_FLOAT_EQ(audio.plays()[1].pitch, 1.2f);
  audio.SetMasterVolume(AudioChannel::Music, 2);
  EXPECT_FLOAT_EQ(audio.masterVolume(AudioChannel::Music), 1);
  EXPECT_FLOAT_EQ(audio.masterVolume(AudioChannel::Sound), 1);
}

// A channel's switch silences it without forgetting its level, and leaves the other alone.
TEST_F(NullAudioTest, MutingAChannelSilencesItAndUnmutingRestoresItsLevel) {
  audio.SetMasterVolume(AudioChannel::Sound, 0.6f);
  audio.SetMasterVolume(AudioChannel::Music, 0.8f);
  struct Case {
    bool sound_muted, music_muted;
    float sound_gain, music_gain;
  };
  // The levels are set once, before the loop, so the last row gets 0.6 and 0.8 back only if muting
  // kept them. The gain is what drops to 0; masterVolume still reports the stored level.
  const Case cases[] = {{true, false, 0, 0.8f},
                        {false, true, 0.6f, 0},
                        {true, true, 0, 0},
                        {false, false, 0.6f, 0.8f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sound_muted << c.music_muted);
    audio.SetMuted(AudioChannel::Sound, c.sound_muted);
    audio.SetMuted(AudioChannel::Music, c.music_muted);
    EXPECT_EQ(audio.muted(AudioChannel::Sound), c.sound_muted);
    EXPECT_FLOAT_EQ(audio.gain(AudioChannel::Sound), c.sound_gain);
    EXPECT_FLOAT_EQ(audio.gain(AudioChannel::Music), c.music_gain);
    EXPECT_FLOAT_EQ(audio.masterVolume(AudioChannel::Sound), 0.6f);
  }
}

TEST_F(NullAudioTest, MissingClipIsAClearErrorNamingIt) {
  // The capture has to exist before the first request, since the second one logs nothing more.
  log::Capture capture;
  // 0 is the id returned when nothing was started, and such a request leaves no entry in plays().
  EXPECT_EQ(audio.PlayOneShot("welcome"), 0);
  EXPECT_EQ(audio.PlayOneShot("welcome"), 0);
  EXPECT_TRUE(audio.plays().empty());
  EXPECT_EQ(capture.Count("audio clip \"welcome\""), 1u);  // logged once, not per request
  EXPECT_TRUE(capture.Contains("welcome.wav"));
  // "fire" exists in the content root, so the error has to name the second clip, along with the
  // file that asked for it.
  try {
    audio.RequireClips({"fire", "sectorClear"}, "content/scenes/battle.json");
    FAIL() << "no ContentError";
  } catch (const ContentError& e) {
    EXPECT_EQ(e.key, "sectorClear");
    EXPECT_NE(std::string(e.what()).find("battle.json"), std::string::npos);
  }
}

// OpenAL Soft's "null" output driver: the real backend code runs without a sound card.
TEST(OpenAlAudioTest, PlaysOverlappingClipsOnTheNullDriver) {
  ::setenv("ALSOFT_DRIVERS", "null", 1);
  std::string error;
  // OpenAL Soft reads the driver variable when it initialises, so it has to be set before this
  // call.
  auto audio = OpenAlAudio::Create(&error);
  ASSERT_TRUE(audio) << error;
  // One second of sound (22050 frames at 22050 Hz) still lasts about 0.91 s at pitch 1.1, long
  // enough to be playing when the checks below run.
  auto clip = ParseWav(MakeWav(1, 1, 22050, 16, 22050), "tone.wav", &error);
  ASSERT_TRUE(clip);
  // The name has to match the one PlayOneShot asks for, so it is set before the clip is added.
  clip->name = "tone";
  audio->AddClip(clip);
  const int a = audio->PlayOneShot("tone", 1, 0.9f);
  const int b = audio->PlayOneShot("tone", 1, 1.1f);
  EXPECT_NE(a, b);
  EXPECT_TRUE(audio->IsPlaying(a));
  EXPECT_TRUE(audio->IsPlaying(b));
  // Stop works on one play by its id, so the other play of the same clip goes on.
  audio->Stop(a);
  EXPECT_FALSE(audio->IsPlaying(a));
  EXPECT_TRUE(audio->IsPlaying(b));
}

}  // namespace
}  // namespace vorkan::engine
