/*
 * Drives the ads component inside a small scene, with a recording ad provider on one side and the
 * net fixture's service on the other. A test makes a request, steps frames so that the component
 * can act on it, and ends a showing by queueing a result that reaches the component as the
 * provider's listener. What was shown is then read from the provider's lists, and the gems
 * reported from the requests the service received.
 */
#include "game/ads/ads_controler.hpp"

#include <gtest/gtest.h>

#include "engine/core/log.hpp"
#include "engine/platform/config.hpp"
#include "tests/game/ads/recording_ads.hpp"
#include "tests/game/net/net_fixture.hpp"

namespace vorkan {
namespace {

// The ads component beside the service client, with a recording provider.
class Ads : public test::NetFixture {
 protected:
  test::RecordingAds provider;
  engine::Config config;
  engine::Ref<AdsControler> ads;

  void SetUp() override {
    // The singleton is static and outlives a test, so it is cleared before the scene is built and
    // again after it is torn down.
    AdsControler::singleton.reset();
    config.ads_game_id_android = "house-1";
    NetFixture::SetUp();
    ASSERT_TRUE(ads);
    StepUntil([&] { return Idle(); });
  }
  // Called within NetFixture::SetUp, so the configuration must be filled in before that call. Both
  // services are registered before the component is added, so it can find them from its first
  // moment.
  void Populate(engine::Scene& s) override {
    engine->SetService<AdService>(&provider);
    engine->SetService<const engine::Config>(&config);
    ads = s.CreateGameObject("AdsControler")->AddComponent<AdsControler>();
  }
  void TearDown() override {
    NetFixture::TearDown();
    AdsControler::singleton.reset();
  }
  std::vector<std::string> GemReports() {
    std::vector<std::string> out;
    for (const auto& r : service.RequestsTo("manageuser.php")) {
      if (!r.Field("buygem").empty())
        out.push_back(r.Field("buygem") + "|" + r.Field("transactionID"));
    }
    return out;
  }
};

TEST_F(Ads, StartsTheProviderWithTheConfiguredIdentifier) {
  EXPECT_EQ(provider.gameId, "house-1");
  EXPECT_EQ(provider.listener, ads.get());
  EXPECT_EQ(AdsControler::singleton.get(), ads.get());
}

TEST_F(Ads, OnlyAFinishedRewardedVideoReportsOneHundredGemsOnce) {
  struct Case {
    const char* placement;
    ShowResult result;
    size_t reports;
  };
  const Case cases[] = {
      {"rewardedVideo", ShowResult::Skipped, 0},
      {"rewardedVideo", ShowResult::Failed, 0},
      {"video", ShowResult::Finished, 0},
      {"rewardedVideo", ShowResult::Finished, 1},
  };
  // A running total, because the service keeps the requests of earlier cases: it stays 0 for the
  // first three and becomes 1 at the last.
  size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.placement) + " " + ToString(c.result));
    if (std::string(c.placement) == "rewardedVideo") {
      ASSERT_TRUE(ads->ShowRewardedVideo());
    } else {
      ASSERT_TRUE(ads->ShowVideoWhenReady());
    }
    // Finish only queues the result; the listener hears it at the provider's next Poll, hence the
    // step before waiting for idle.
    provider.Finish(c.placement, c.result);
    Step();
    expected += c.reports;
    EXPECT_TRUE(StepUntil([&] { return Idle(); }));
    EXPECT_EQ(GemReports().size(), expected);
  }
  // One hundred gems with an empty transactionID.
  EXPECT_EQ(GemReports(), (std::vector<std::string>{"100|"}));
}

TEST_F(Ads, ARewardedVideoThatCannotShowSaysWhyAndAsksNothing) {
  provider.ready = false;
  engine::log::Capture capture;
  EXPECT_FALSE(ads->ShowRewardedVideo());
  EXPECT_TRUE(provider.shown.empty());
  EXPECT_EQ(ads->notice(), AdsControler::kNoVideo);
  // A second request while one plays is refused the same way.
  provider.ready = true;
  // The recorder still answers ready while a video plays, so the second refusal has to come from
  // the component.
  ASSERT_TRUE(ads->ShowRewardedVideo());
  EXPECT_FALSE(ads->ShowRewardedVideo());
  EXPECT_EQ(provider.shown.size(), 1u);
}

TEST_F(Ads, OnePendingVideoAtMostAndItShowsWhenReady) {
  provider.ready = false;
  EXPECT_TRUE(ads->ShowVideoWhenReady());
  EXPECT_FALSE(ads->ShowVideoWhenReady());  // a second scene start adds nothing
  StepFor(2.0);
  EXPECT_TRUE(provider.shown.empty());
  provider.ready = true;
  StepFor(0.6);
  EXPECT_EQ(provider.shown, (std::vector<std::string>{"video"}));
  EXPECT_FALSE(ads->ShowVideoWhenReady());  // still playing
  provider.Finish("video", ShowResult::Finished);
  // Until this step delivers the result, the component counts the video as playing and would
  // refuse the next request.
  Step();
  EXPECT_TRUE(ads->ShowVideoWhenReady());
  StepFor(0.6);
  EXPECT_EQ(provider.shown.size(), 2u);
}

TEST_F(Ads, TheVideoBetweenBattlesCanBeTurnedOff) {
  ads->videoBetweenBattles = false;
  ads->ShowVideoBetweenBattles();
  // Longer than the 0.6 seconds that suffice below, with the provider ready, so only the switch
  // can explain the silence.
  StepFor(1.0);
  EXPECT_TRUE(provider.shown.empty());
  ads->videoBetweenBattles = true;
  ads->ShowVideoBetweenBattles();
  StepFor(0.6);
  EXPECT_EQ(provider.shown, (std::vector<std::string>{"video"}));
}

TEST_F(Ads, BannerReplacesTheOldOneAndHides) {
  ads->ShowBanner();
  Step();
  EXPECT_EQ(provider.banners, (std::vector<std::string>{"banner"}));
  EXPECT_EQ(provider.destroyed, 1);
  ads->HideBanner();
  EXPECT_EQ(provider.hidden, 1);
}

}  // namespace
}  // namespace vorkan
