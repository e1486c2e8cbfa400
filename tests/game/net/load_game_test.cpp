// The loading scene's start-up against the stand-in service: the version check, the update
// offer, the first requests in order, and what the player sees while the service is away.
#include <gtest/gtest.h>

#include "engine/platform/config.hpp"
#include "engine/ui/widgets.hpp"
#include "game/net/load_game.hpp"
#include "tests/game/net/net_fixture.hpp"

namespace vorkan::test {
namespace {

using Answer = StandInService::Answer;

class LoadGameTest : public NetFixture {
 protected:
  engine::Ref<LoadGame> load;
  engine::Ref<engine::GameObject> update, offline;
  engine::Ref<engine::Text> message, retry;

  void Populate(engine::Scene& s) override {
    message = s.CreateGameObject("Message")->AddComponent<engine::Text>();
    retry = s.CreateGameObject("Retry")->AddComponent<engine::Text>();
    update = s.CreateGameObject("btnUpdate");
    offline = s.CreateGameObject("btnOffline");
    load = s.CreateGameObject("Loading")->AddComponent<LoadGame>();
  }
  void SetUp() override {
    // Set before the base SetUp, which loads the scene and runs a frame, so the version request
    // may already go out there. 20200408 is the client's own version, so by default the check
    // passes.
    service.SetHandler([](const StandInService::Request& r) {
      if (r.script == "version.php") return Answer{200, "20200408"};
      return Answer{};
    });
    NetFixture::SetUp();
  }
  int ActiveScene() { return engine->activeScene().buildIndex(); }
};

TEST_F(LoadGameTest, ACurrentVersionStartsTheFirstRequestsThenTheNextScene) {
  ASSERT_TRUE(StepUntil([&] { return ActiveScene() == 1; }));
  ASSERT_TRUE(StepUntil([&] { return Idle(); }));
  const auto rs = service.Requests();
  std::vector<std::string> scripts;
  for (const auto& r : rs) scripts.push_back(r.script);
  // The user-data answer (empty here) fetches the list again: it came before any scene began.
  ASSERT_GE(scripts.size(), 5u);
  // Only the first five are compared, since the repeated building.php request and anything after
  // it are not part of the start-up order.
  EXPECT_EQ(std::vector<std::string>(scripts.begin(), scripts.begin() + 5),
            (std::vector<std::string>{"version.php", "building.php", "attacked.php",
                                      "manageuser.php", "units.php"}));
  EXPECT_EQ(rs[0].Names(), std::vector<std::string>{"localID"});
  EXPECT_EQ(rs[0].Field("localID"), Z::localID);
  EXPECT_EQ(rs[0].query.rfind("tick=", 0), 0u);
  EXPECT_TRUE(net);  // the client lives on in the next scene
}

TEST_F(LoadGameTest, TheVersionAnswerDecides) {
  struct Case {
    const char* answer;
    bool updateOffered;
  };
  // The update is offered only for a higher number: 20200409 against the client's 20200408. The
  // same number, a lower one and a text that is no number let the game start.
  for (const Case& c : {Case{"20200409", true}, Case{"20200408", false}, Case{"20200407", false},
                        Case{"soon", false}}) {
    SCOPED_TRACE(c.answer);
    // gtest has already run SetUp with the default handler, so the scene is taken down and built
    // again for this answer. The service lives on with its record, hence the count kept in before.
    TearDown();
    const std::string answer = c.answer;
    service.SetHandler([answer](const StandInService::Request& r) {
      return r.script == "version.php" ? Answer{200, answer} : Answer{};
    });
    const size_t before = service.Count();
    // The base version, because LoadGameTest::SetUp would put its own handler back and each case
    // would then see 20200408.
    NetFixture::SetUp();
    ASSERT_TRUE(StepUntil([&] { return load->updateOffered() || ActiveScene() == 1; }));
    EXPECT_EQ(load->updateOffered(), c.updateOffered);
    if (c.updateOffered) {
      StepFor(2);
      EXPECT_EQ(ActiveScene(), 0);
      EXPECT_TRUE(update->activeSelf());
      EXPECT_EQ(message->text, "");
      EXPECT_EQ(service.Count(), before + 1);  // nothing after the version request
      EXPECT_EQ(load->versionSrv, 20200409);
      EXPECT_EQ(load->version, 20200408);
    }
  }
}

TEST_F(LoadGameTest, WhileTheServiceIsAwayItSaysSoAndOffersToPlayOffline) {
  TearDown();
  service.SetHandler([](const StandInService::Request&) { return Answer{503, ""}; });
  StandInService embedded;
  embedded.SetHandler([](const StandInService::Request& r) {
    return r.script == "version.php" ? Answer{200, "20200408"} : Answer{};
  });
  link.startEmbedded = [&] { return embedded.Url(); };
  NetFixture::SetUp();
  ASSERT_TRUE(StepUntil([&] { return net->retrying().has_value(); }));
  Step();
  EXPECT_EQ(message->text, "HTTP 503\n\n Check your Internet connection");
  // One attempt has failed, so the next is number 2 after 1 s; further down, after two failures,
  // it is number 3 after 2 s.
  EXPECT_EQ(retry->text, "Trying again in 1 s (attempt 2)");
  EXPECT_TRUE(offline->activeSelf());
  EXPECT_FALSE(update->activeSelf());
  // The game keeps its frames while it waits; it tries again by itself.
  StepFor(0.9);
  EXPECT_EQ(service.Count(), 1u);
  // retrying() is empty while the second try is under way, so it is tested before attempts is
  // read.
  ASSERT_TRUE(StepUntil([&] { return net->retrying() && net->retrying()->attempts == 2; }));
  Step();
  EXPECT_EQ(service.Count(), 2u);
  EXPECT_EQ(retry->text, "Trying again in 2 s (attempt 3)");
  // Offline: the check goes to the embedded service at once, and the game goes on there.
  load->BtnOffline();
  EXPECT_TRUE(link.embedded);
  EXPECT_EQ(link.url, embedded.Url());
  // 60 frames of 1/60 s are one second, less than the 2 s back-off just begun, so reaching the
  // next scene shows that the check did not sit it out.
  ASSERT_TRUE(StepUntil([&] { return ActiveScene() == 1; }, 60));
  EXPECT_FALSE(offline->activeSelf());
  EXPECT_EQ(embedded.RequestsTo("version.php").size(), 1u);
  EXPECT_EQ(service.Count(), 2u);
}

TEST_F(LoadGameTest, ARefusedCheckIsNotRepeated) {
  TearDown();
  service.SetHandler([](const StandInService::Request&) { return Answer{400, "refused"}; });
  NetFixture::SetUp();
  // Idle() alone could also hold before the request has gone out, so the count is checked with it.
  ASSERT_TRUE(StepUntil([&] { return service.Count() == 1 && Idle(); }));
  StepFor(10, 0.25f);
  EXPECT_EQ(service.Count(), 1u);
  EXPECT_EQ(ActiveScene(), 0);
  EXPECT_EQ(message->text, "HTTP 400\n\n Check your Internet connection");
}

TEST_F(LoadGameTest, TheUpdateButtonOpensTheStorePage) {
  engine::Config config;
  config.store_page_ios = "https://store.example.org/ios";
  engine->SetService<const engine::Config>(&config);
  std::vector<std::string> opened;
  device->SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  load->BtnUpdate();
  // The engine was given a pointer to config, so this change reaches LoadGame without a new
  // SetService. With both pages set, the desktop one is opened here and not the iOS one.
  config.store_page_desktop = "https://store.example.org/desktop";
  load->BtnUpdate();
  EXPECT_EQ(opened, (std::vector<std::string>{"https://store.example.org/ios",
                                              "https://store.example.org/desktop"}));
}

}  // namespace
}  // namespace vorkan::test
