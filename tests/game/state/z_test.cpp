/*
 * Drives the game's static settings through simulated process starts and checks what reaches the
 * store and what comes back. The fixture keeps one in-memory store and one device for a whole
 * test, while a restart clears the static values and loads them again, so a value seen after a
 * restart must have come from the store. Because those values are static, they are cleared before
 * and after each fixture test. The two helper tests at the end need neither store nor device.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/random.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/memory_settings_store.hpp"
#include "game/state/z.hpp"

namespace vorkan {
namespace {

class ZState : public testing::Test {
 protected:
  std::filesystem::path dir;
  engine::MemorySettingsStore store;
  std::unique_ptr<engine::Device> device;

  void SetUp() override {
    dir = std::filesystem::path(testing::TempDir()) /
          ("z_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    device = std::make_unique<engine::Device>(dir);
    Z::ResetForTests();
    // The fixed seed makes the random nickname repeatable from run to run.
    engine::Random::InitState(11);
  }
  void TearDown() override { Z::ResetForTests(); }
  // A new process start against the same store.
  void Restart() {
    // Without this reset the next Init would do nothing, since a second Init in the same run loads
    // nothing.
    Z::ResetForTests();
    Z::Init(store, *device);
  }
};

TEST_F(ZState, FirstStartStoresTheFirstRunValues) {
  Z::Init(store, *device);
  EXPECT_EQ(store.GetInt("counter"), 1);
  const std::string nick = store.GetString("nickname");
  // rfind from position 0 is a prefix test. It stops the test here on a wrong prefix, before
  // substr(6) and stoi read the digits after the six letters.
  ASSERT_EQ(nick.rfind("Player", 0), 0u) << nick;
  const int n = std::stoi(nick.substr(6));
  EXPECT_GE(n, 85);
  EXPECT_LE(n, 999999);
  EXPECT_EQ(store.GetInt("sound"), 1);
  EXPECT_EQ(store.GetInt("music"), 1);
  EXPECT_EQ(store.GetString("email"), Z::kPlaceholderEmail);
  EXPECT_EQ(store.GetInt("playedTime"), 0);
  EXPECT_EQ(Z::localID, device->deviceUniqueIdentifier());
  EXPECT_EQ(Z::layerMask, 768);
}

TEST_F(ZState, SecondStartCountsAndKeepsTheNickname) {
  Z::Init(store, *device);
  const std::string nick = Z::nickname;
  Z::playedTime = 59.9f;
  Z::SaveData();
  // Saving truncates the seconds: 59.9 is stored as 59, so the restart below reads 59.0.
  EXPECT_EQ(store.GetInt("playedTime"), 59);
  Restart();
  EXPECT_EQ(Z::counter, 2);
  EXPECT_EQ(store.GetInt("counter"), 2);
  EXPECT_EQ(Z::nickname, nick);
  EXPECT_EQ(Z::playedTime, 59.0f);
}

// The settings panel's switches come back as the player left them.
TEST_F(ZState, SoundAndMusicSwitchesSurviveARestart) {
  Z::Init(store, *device);
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 0}, {0, 0}, {1, 1}};
  for (const auto& [sound, music] : cases) {
    SCOPED_TRACE(testing::Message() << sound << music);
    Z::sound = sound;
    Z::music = music;
    Z::SaveData();
    EXPECT_EQ(store.GetInt("sound"), sound);
    EXPECT_EQ(store.GetInt("music"), music);
    Restart();
    EXPECT_EQ(Z::sound, sound);
    EXPECT_EQ(Z::music, music);
  }
}

TEST_F(ZState, InitTwiceLoadsOnce) {
  Z::Init(store, *device);
  const int flushes = store.flushCount();
  Z::Init(store, *device);
  EXPECT_EQ(Z::counter, 1);
  EXPECT_EQ(store.flushCount(), flushes);
}

TEST_F(ZState, TolvexErasesOnlyWhenBothMatch) {
  struct Case {
    const char* nickname;
    const char* email;
    bool erased;
  };
  const Case cases[] = {{"tolvex", "tolvex", true},
                        {"tolvex", "a@b.c", false},
                        {"Ann", "tolvex", false},
                        {"Tolvex", "tolvex", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nickname << " / " << c.email);
    // An empty store makes every case a first run that writes the counter, so its absence after
    // SaveData can only mean the erase took place.
    store.DeleteAll();
    Restart();
    Z::nickname = c.nickname;
    Z::email = c.email;
    Z::SaveData();
    EXPECT_EQ(store.HasKey("counter"), !c.erased);
    EXPECT_EQ(Z::nickname, c.nickname);  // the running game keeps its values
    if (c.erased) {
      Restart();  // the next start is a first run with a new random nickname
      EXPECT_EQ(Z::counter, 1);
      EXPECT_EQ(Z::nickname.rfind("Player", 0), 0u);
    }
  }
}

TEST(ZHelpers, FormatTime) {
  // Once a larger unit appears, the smaller ones follow even at zero. 90061 is 86400 + 3600 + 60 +
  // 1, one of each.
  const std::pair<int, const char*> cases[] = {{0, "0s"},
                                               {59, "59s"},
                                               {60, "1m 0s"},
                                               {3599, "59m 59s"},
                                               {3600, "1h 0m 0s"},
                                               {3725, "1h 2m 5s"},
                                               {86399, "23h 59m 59s"},
                                               {86400, "1d 0h 0m 0s"},
                                               {90061, "1d 1h 1m 1s"}};
  for (const auto& [t, text] : cases) EXPECT_EQ(Z::FormatTime(t), text) << t;
}

TEST(ZHelpers, DistanceXZIgnoresHeight) {
  // The distance comes from 3 and 4 alone. With the height difference of 12 it would be 13.
  EXPECT_FLOAT_EQ(Z::DistanceXZ({0, 5, 0}, {3, -7, 4}), 5.0f);
  EXPECT_FLOAT_EQ(Z::DistanceXZ({1, 0, 1}, {1, 100, 1}), 0.0f);
}

}  // namespace
}  // namespace vorkan
