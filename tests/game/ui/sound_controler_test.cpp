/*
 * Checks which clips the sound player lets through by stepping real time one frame at a time and
 * reading back the plays that the null audio backend recorded. A test asks for voices or effects
 * by name, moves time on with Wait, and compares Clips() with the expected names in order.
 * Clearing the recorded plays does not clear a throttle, so tests that reuse the player wait
 * between cases. The player's singleton and the switches in Z are static, so the fixture resets
 * them after each test.
 */
#include "game/ui/sound_controler.hpp"

#include <gtest/gtest.h>

#include "engine/audio/audio_system.hpp"
#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/random.hpp"
#include "game/state/z.hpp"

namespace vorkan {
namespace {

using engine::NullAudio;

// An engine whose real time is stepped by frames, a null audio backend reading the committed
// clips, and the sound player on one object.
struct SoundFixture : ::testing::Test {
  // The engine is built from this clock, and members are constructed in declaration order, so the
  // clock has to stay above it.
  engine::ManualClock clock;
  engine::Engine eng{clock};
  NullAudio audio;
  engine::Ref<SoundControler> sound;

  void SetUp() override {
    // A fixed seed makes whatever is drawn from engine::Random repeat from run to run.
    engine::Random::InitState(7);
    audio.SetContentRoot(VORKAN_CONTENT_DIR);
    audio.Attach(eng);
    eng.RegisterScene(0, "s", [](engine::Scene&) {});
    eng.LoadSceneNow(0);
    auto obj = eng.activeScene().CreateGameObject("Sound");
    sound = obj->AddComponent<SoundControler>();
  }
  void TearDown() override {
    // The singleton is static and outlives the fixture; left set, it could make the next test's
    // player count as a later copy.
    SoundControler::singleton.reset();
    Z::ResetForTests();
  }
  // Moves real time on by one frame of `seconds`.
  void Wait(float seconds) { eng.Frame(seconds); }
  std::vector<std::string> Clips() const {
    std::vector<std::string> out;
    for (const auto& p : audio.plays()) out.push_back(p.clip);
    return out;
  }
};

using Strings = std::vector<std::string>;

TEST(SoundClips, EveryCueAndEffectHasAClipThatLoads) {
  NullAudio audio;
  audio.SetContentRoot(VORKAN_CONTENT_DIR);
  for (const std::string& clip : SoundControler::AllClips()) {
    auto c = audio.Clip(clip);
    // This is an assertion because the checks below dereference the clip.
    ASSERT_NE(c, nullptr) << clip;
    EXPECT_EQ(c->channels, 1) << clip;
    EXPECT_LE(c->sampleRate, 22050) << clip;
    EXPECT_GT(c->length(), 0.02) << clip;
    EXPECT_LT(c->length(), 4.0) << clip;
  }
  EXPECT_NO_THROW(audio.RequireClips(SoundControler::AllClips(), "sound player"));
}

TEST_F(SoundFixture, BecomesTheSoundCueServiceAndLaterCopiesGo) {
  EXPECT_EQ(eng.Service<SoundCues>(), sound.get());
  EXPECT_EQ(SoundControler::singleton.get(), sound.get());
  auto second = eng.activeScene().CreateGameObject("Sound2");
  second->AddComponent<SoundControler>();
  // The second object is only checked after a frame has run, and it is the whole object that must
  // be gone, not just its component.
  Wait(0.02f);
  EXPECT_FALSE(second);
  EXPECT_TRUE(sound);
  EXPECT_EQ(eng.Service<SoundCues>(), sound.get());
}

TEST_F(SoundFixture, EveryVoiceCuePlaysItsClip) {
  for (const auto& row : kVoiceCues) {
    audio.ClearPlays();
    // The throttle table below shows that 0.5 s still blocks a voice and 0.7 s does not, so each
    // cue here starts unblocked.
    Wait(0.7f);
    sound->PlayVoice(row.name);
    EXPECT_EQ(Clips(), Strings{std::string(row.clip)}) << row.name;
  }
}

// Voice throttle: (gap between two requests, second name, clips played).
struct VoiceCase {
  float gap;
  const char* first;
  const char* second;
  Strings played;
};

TEST_F(SoundFixture, VoiceThrottleTable) {
  const VoiceCase cases[] = {
      {0.5f, "yes1", "yes2", {"yes1"}},
      {0.7f, "yes1", "yes2", {"yes1", "yes2"}},
      {0.3f, "yess1", "yes2", {}},  // a misspelt name still blocks
      {0.7f, "yess1", "yes2", {"yes2"}},
      {0.0f, "complet", "complet", {"complet"}},
      {0.5f, "notenougheresources", "NotEnougheResources", {}},  // names are case-sensitive
  };
  for (const auto& c : cases) {
    // The throttle carries over from the previous row, so a full second passes before the list is
    // emptied. In the third row "yess1" plays nothing but starts the throttle, and "yes2" 0.3 s
    // later is dropped, which leaves an empty list.
    Wait(1.0f);
    audio.ClearPlays();
    sound->PlayVoice(c.first);
    if (c.gap > 0) Wait(c.gap);
    sound->PlayVoice(c.second);
    EXPECT_EQ(Clips(), c.played) << c.first << " then " << c.second << " after " << c.gap;
  }
}

TEST_F(SoundFixture, TenShotsInOneFramePlayOneAndOtherThrottlesAreSeparate) {
  Wait(0.02f);
  // No frame runs between these requests, so they all carry the same time and only the first shot
  // gets through.
  for (int i = 0; i < 10; ++i) sound->PlaySound("fire");
  sound->PlaySound("slug");
  sound->PlaySound("explosion");
  sound->PlaySound("explosion");
  EXPECT_EQ(Clips(), (Strings{"soundFire", "soundSlug", "soundExplosion"}));
}

// Effect throttle: (first, gap, second, clips played).
struct EffectCase {
  const char* first;
  float gap;
  const char* second;
  Strings played;
};

TEST_F(SoundFixture, EffectThrottleTable) {
  // The gaps sit on both sides of each limit: "fire" is blocked at 0.04 s and free at 0.06 s,
  // "explosion" blocked at 0.08 s and free at 0.12 s. A new limit outside those pairs makes a row
  // fail.
  const EffectCase cases[] = {
      {"tank", 0.05f, "canon", {"soundMissile"}},  // one shared throttle
      {"tank", 0.12f, "canon", {"soundMissile", "towerAttack"}},
      {"canon", 0.05f, "tank", {"towerAttack"}},
      {"fire", 0.04f, "fire", {"soundFire"}},
      {"fire", 0.06f, "fire", {"soundFire", "soundFire"}},
      {"explosion", 0.08f, "explosion", {"soundExplosion"}},
      {"explosion", 0.12f, "explosion", {"soundExplosion", "soundExplosion"}},
      {"clic", 0.0f, "clic", {"clic", "clic"}},  // never throttled
      {"fire", 0.0f, "bang", {"soundFire"}},     // unknown names play nothing
  };
  for (const auto& c : cases) {
    Wait(1.0f);
    audio.ClearPlays();
    sound->PlaySound(c.first);
    if (c.gap > 0) Wait(c.gap);
    sound->PlaySound(c.second);
    EXPECT_EQ(Clips(), c.played) << c.first << " then " << c.second << " after " << c.gap;
  }
}

TEST_F(SoundFixture, PitchStaysInEachRowsRange) {
  for (const auto& row : kEffects) {
    for (int i = 0; i < 20; ++i) {
      // 0.2 s is longer than the gaps that free an effect in the table above, so each pass must
      // record exactly one play, and plays()[0] is the one just requested.
      Wait(0.2f);
      audio.ClearPlays();
      sound->PlaySound(row.name);
      ASSERT_EQ(audio.plays().size(), 1u) << row.name;
      EXPECT_GE(audio.plays()[0].pitch, row.pitchMin) << row.name;
      EXPECT_LE(audio.plays()[0].pitch, row.pitchMax) << row.name;
    }
  }
}

TEST_F(SoundFixture, ThrottleUsesRealTimeWhateverTheGameSpeed) {
  // At double speed a throttle counting game time would see 0.8 s and let "yes2" through; counting
  // real time it sees 0.4 s and drops it.
  eng.time().timeScale = 2;
  Wait(0.02f);
  sound->PlayVoice("yes1");
  Wait(0.4f);  // 0.8 s of game time, 0.4 s real
  sound->PlayVoice("yes2");
  EXPECT_EQ(Clips(), Strings{"yes1"});
}

TEST_F(SoundFixture, FirstRequestOfEveryKindPlaysAtTimeZero) {
  // No frame has run yet, so a throttle that took time zero for its last play would swallow these
  // first requests.
  sound->PlayVoice("welcome");
  sound->PlaySound("explosion");
  sound->PlaySound("fire");
  sound->PlaySound("slug");
  sound->PlaySound("tank");
  EXPECT_EQ(Clips(),
            (Strings{"welcome", "soundExplosion", "soundFire", "soundSlug", "soundMissile"}));
}

// The player's switches reach the mixer on the next frame, each on its own channel, and
// switching back on restores the configured level.
TEST_F(SoundFixture, StoredSwitchesMuteTheirChannels) {
  // A level other than 1 tells a restored setting from a plain reset to full volume.
  audio.SetMasterVolume(engine::AudioChannel::Sound, 0.5f);
  struct Case {
    int32_t sound, music;
    float sound_gain, music_gain;
  };
  // The rows run in order on one mixer: the second turns sound back on after the first muted it,
  // so its gain must return to 0.5.
  const Case cases[] = {{0, 1, 0, 1}, {1, 0, 0.5f, 0}, {0, 0, 0, 0}, {1, 1, 0.5f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sound " << c.sound << " music " << c.music);
    Z::sound = c.sound;
    Z::music = c.music;
    Wait(0.02f);
    EXPECT_FLOAT_EQ(audio.gain(engine::AudioChannel::Sound), c.sound_gain);
    EXPECT_FLOAT_EQ(audio.gain(engine::AudioChannel::Music), c.music_gain);
  }
}

}  // namespace
}  // namespace vorkan
