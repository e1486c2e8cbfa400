// A service outage in the middle of a game: the embedded service stops, the client keeps
// asking (backing off), the service comes back, and every request completes exactly once.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/net/wire_records.hpp"
#include "server/embedded.hpp"
#include "tests/game/net/net_fixture.hpp"

namespace vorkan::test {
namespace {

class OutageTest : public NetFixture {
 protected:
  std::filesystem::path dir;
  server::EmbeddedOptions options;
  std::unique_ptr<server::EmbeddedService> embedded;

  void SetUp() override {
    dir = std::filesystem::path(testing::TempDir()) / "outage_service";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    options.db_url = "sqlite:" + (dir / "service.db").string();
    options.bots = 2;
    options.threads = 4;
    embedded = server::EmbeddedService::Start(options);
    NetFixture::SetUp();
    net->SetServiceUrl(embedded->Url());
    Z::localID = "outage-player";
  }
  void TearDown() override {
    NetFixture::TearDown();
    embedded.reset();
  }
  bool Settled(int frames = 600) {
    return StepUntil([&] { return Idle(); }, frames, 0.05f);
  }
};

TEST_F(OutageTest, EveryRequestCompletesOnceTheServiceReturns) {
  net->GetUserData();
  net->GetMyUnits();
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(net->armyReady());
  const int gems = Z::gem;
  ASSERT_GE(gems, 600);
  // Two units of the army a new account is granted: a legal upload.
  const std::vector<wire::UnitRecord> army{{0, 10, 10}, {1, 20, -20}};

  embedded->Stop();
  net->BuyPower(25000);  // 300 gems each
  net->BuyMetal(2500);
  Z::myUnits = wire::EncodeArmy(army);
  net->SaveUnit(true);
  for (int i = 0; i < 5; ++i) net->GetUserData();
  StepFor(20, 0.25f);
  ASSERT_TRUE(net->retrying());
  EXPECT_GE(net->retrying()->attempts, 3);
  EXPECT_EQ(Z::gem, gems);  // nothing applied while away

  // Back, on a new address (the embedded service takes any free port).
  embedded = server::EmbeddedService::Start(options);
  net->SetServiceUrl(embedded->Url());
  ASSERT_TRUE(Settled());
  EXPECT_FALSE(net->retrying());
  EXPECT_EQ(Z::gem, gems - 600);  // both purchases, each once

  // The service agrees: a fresh poll and army fetch read the same.
  net->GetUserData();
  net->GetMyUnits();
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Z::gem, gems - 600);
  EXPECT_EQ(wire::DecodeArmy(Z::myUnits.value_or("")), army);
}

}  // namespace
}  // namespace vorkan::test
