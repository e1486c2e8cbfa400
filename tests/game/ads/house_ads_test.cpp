/*
 * Plays the built-in reel and banner on an empty scene and checks what the game around them sees.
 * Frames advances the engine and then polls the ad service, which is when the listener hears how a
 * showing went; the tests compare those events as strings. A showing also sets the engine's time
 * scale to 0 and must give back the earlier value however it ends: skipped, finished or destroyed.
 * The banner tests follow one object through hiding, reuse and removal.
 */
#include "game/ads/house_ads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/scene.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/ui/widgets.hpp"
#include "game/state/z.hpp"

namespace vorkan {
namespace {

// Flattens each callback into one string, so a test can compare both the order and the content of
// events. A result reads as placement and outcome, such as "video finished".
struct Heard final : AdListener {
  std::vector<std::string> events;
  void OnAdReady(const std::string& p) override { events.push_back("ready " + p); }
  void OnAdStarted(const std::string& p) override { events.push_back("started " + p); }
  void OnAdFinished(const std::string& p, ShowResult r) override {
    events.push_back(p + " " + ToString(r));
  }
  void OnAdError(const std::string& m) override { events.push_back("error " + m); }
};

// The shipped reel and banner on an empty scene, frames stepped by hand.
class House : public ::testing::Test {
 protected:
  // Component types are registered with their fields before the folders are loaded, since
  // templates refer to components by type name. The listener is set before the first frame so that
  // no event is missed.
  void SetUp() override {
    engine::RegisterUiComponents(registry);
    engine::RegisterRenderComponents(registry);
    registry.Add<HouseVideo>("HouseVideo")
        .Field("duration", &HouseVideo::duration)
        .Field("skipAfter", &HouseVideo::skipAfter)
        .Field("tips", &HouseVideo::tips);
    registry.Add<HouseBanner>("HouseBanner")
        .Field("tips", &HouseBanner::tips)
        .Field("seconds", &HouseBanner::seconds);
    for (const char* folder : {"/ads", "/models"}) {
      library.LoadTemplateFolder(std::string(VORKAN_CONTENT_DIR) + folder);
    }
    eng.SetService<engine::ContentLibrary>(&library);
    eng.RegisterScene(0, "base", [](engine::Scene&) {});
    eng.LoadSceneNow(0);
    ads.SetListener(&heard);
    eng.Frame(0.02f);
  }
  void Frames(double seconds, float dt = 0.1f) {
    // The small tolerance keeps rounding in the summed steps from adding a frame: Frames(0.2) runs
    // two frames of 0.1. Polling after every frame delivers an event in the frame that caused it.
    for (double t = 0; t < seconds - 1e-9; t += dt) {
      eng.Frame(dt);
      ads.Poll();
    }
  }

  // Declaration order matters: the engine is built on the clock, the library on the registry and
  // the ad service on the engine.
  engine::ManualClock clock;
  engine::Engine eng{clock};
  engine::ComponentRegistry registry;
  engine::ContentLibrary library{registry};
  HouseAdService ads{eng};
  Heard heard;
};

TEST_F(House, TheReelPausesTheGameAndSkipsOnlyAfterFiveSeconds) {
  // A value other than 1 shows that the earlier scale is restored, not merely reset to normal.
  eng.time().timeScale = 2;  // the tutorial's double speed
  ASSERT_TRUE(ads.IsReady("rewardedVideo"));
  ads.Show("rewardedVideo");
  EXPECT_TRUE(heard.events.empty());  // reported from Poll, never from inside Show
  Frames(0.2);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"started rewardedVideo"}));
  EXPECT_FALSE(ads.IsReady("video"));  // one showing at a time
  EXPECT_EQ(eng.time().timeScale, 0);
  auto video = ads.video();
  ASSERT_TRUE(video);
  EXPECT_FALSE(video->tip().empty());
  EXPECT_FALSE(video->Skip());
  // With the 0.2 seconds before, about 5.2 seconds have passed. The time scale is 0 throughout, so
  // the reel has to count unscaled time.
  Frames(5.0);
  EXPECT_TRUE(video->Skip());
  // Skip only accepts the request; the outcome and the restored time scale are checked after
  // further frames and polls.
  Frames(0.2);
  EXPECT_EQ(heard.events.back(), "rewardedVideo skipped");
  EXPECT_EQ(eng.time().timeScale, 2);
  EXPECT_FALSE(ads.playing());
  EXPECT_TRUE(ads.IsReady("video"));
}

TEST_F(House, TheReelFinishesAtItsEndWithItsBattleOnScreen) {
  ads.Show("video");
  Frames(0.2);
  auto video = ads.video();
  ASSERT_TRUE(video);
  auto field = video->gameObject().transform().children();
  size_t models = 0;
  for (auto* c : field) {
    if (c->gameObject().name == "Field") models = c->children().size();
  }
  EXPECT_GT(models, 4u);  // ground and ridges, then the pairs of models
  // Together with the first 0.2 seconds this outlasts the reel, so it ends by itself without a
  // Skip.
  Frames(15.0);
  EXPECT_EQ(heard.events.back(), "video finished");
  EXPECT_EQ(eng.time().timeScale, 1);
  // Finishes once.
  Frames(1.0);
  EXPECT_EQ(std::count(heard.events.begin(), heard.events.end(), "video finished"), 1);
}

TEST_F(House, AReelClosedWithItsSceneFails) {
  ads.Show("video");
  Frames(0.2);
  // Destroying the object stands for a scene change in mid-reel. The service must notice the loss,
  // report a failure and start game time again, or the game would stay paused.
  eng.activeScene().Destroy(ads.video()->gameObject());
  Frames(0.2);
  EXPECT_EQ(heard.events.back(), "video failed");
  EXPECT_EQ(eng.time().timeScale, 1);
}

TEST_F(House, MissingContentFailsTheShowingAndBreaksNothing) {
  HouseAdService bare(eng, "noSuchReel", "noSuchBanner");
  Heard h;
  bare.SetListener(&h);
  engine::log::Capture capture;
  EXPECT_FALSE(bare.IsReady("rewardedVideo"));
  // Show is called although IsReady said no: the caller still gets a result for its placement. No
  // frame runs here, so a single Poll is enough to have both events heard, in the order of the
  // requests.
  bare.Show("rewardedVideo");
  bare.ShowBanner("banner");
  bare.Poll();
  EXPECT_EQ(h.events, (std::vector<std::string>{"rewardedVideo failed",
                                                "error no banner template noSuchBanner"}));
  EXPECT_TRUE(capture.Contains("no reel template"));
}

TEST_F(House, TheBannerShowsTipsInTurnHidesAndComesBack) {
  ads.ShowBanner("banner");
  eng.Frame(0.1f);
  auto banner = ads.bannerObject();
  ASSERT_TRUE(banner);
  auto strip = banner->GetComponent<HouseBanner>();
  ASSERT_TRUE(strip);
  const std::string first = strip->current();
  EXPECT_FALSE(first.empty());
  Frames(8.1);
  EXPECT_NE(strip->current(), first);
  // An open panel's rectangle puts the strip aside; closing it brings the strip back.
  auto* strip_object = &banner->transform().children().front()->gameObject();
  // The panel rectangle is static state shared with the game's panels. The values set further
  // down, with the minimum above the maximum, describe an empty rectangle, meaning no open panel,
  // and also leave nothing behind for later tests.
  Z::panelMin = {270, 150};
  Z::panelMax = {570, 310};
  eng.Frame(0.1f);
  EXPECT_FALSE(strip_object->activeSelf());
  Z::panelMin = {99999, 99999};
  Z::panelMax = {-99999, -99999};
  eng.Frame(0.1f);
  EXPECT_TRUE(strip_object->activeSelf());
  // False keeps the object inactive for reuse, which the pointer comparison below confirms; true
  // removes it, so bannerObject is empty afterwards.
  ads.HideBanner(false);
  EXPECT_FALSE(banner->activeSelf());
  ads.ShowBanner("banner");
  EXPECT_EQ(ads.bannerObject().get(), banner.get());
  EXPECT_TRUE(banner->activeSelf());
  ads.HideBanner(true);
  EXPECT_FALSE(ads.bannerObject());
}

}  // namespace
}  // namespace vorkan
