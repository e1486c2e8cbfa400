// Training orders judged by the real service's answers: the client against the embedded
// service on loopback, frames stepped on a manual clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/base/training_link.hpp"
#include "game/net/wire_records.hpp"
#include "server/embedded.hpp"
#include "tests/game/net/net_fixture.hpp"

namespace vorkan::test {
namespace {

using Verdict = TrainingService::Verdict;

class TrainingLinkService : public NetFixture {
 protected:
  std::unique_ptr<server::EmbeddedService> embedded;
  UnitTable units =
      LoadUnitTable(std::filesystem::path(VORKAN_CONTENT_DIR) / "tables" / "units.json");

  void SetUp() override {
    const auto dir = std::filesystem::path(testing::TempDir()) / "training_link_service";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    server::EmbeddedOptions options;
    options.db_url = "sqlite:" + (dir / "service.db").string();
    options.bots = 0;
    options.threads = 2;
    embedded = server::EmbeddedService::Start(options);
    NetFixture::SetUp();
    net->SetServiceUrl(embedded->Url());
    Z::localID = "training-player";
  }
  void TearDown() override {
    NetFixture::TearDown();
    embedded.reset();
  }
  // One order to its verdict.
  Verdict Order(InternetTrainingService& link, int type) {
    std::optional<Verdict> verdict;
    link.ReportPurchase(type, [&](Verdict v) { verdict = v; });
    EXPECT_TRUE(StepUntil([&] { return verdict.has_value() && Idle(); }, 600, 0.05f));
    return verdict.value_or(Verdict::Failed);
  }
};

TEST_F(TrainingLinkService, OrdersAreAcceptedWhileTheAccountPaysAndThenRefusedWithTheReason) {
  net->GetUserData();
  ASSERT_TRUE(StepUntil([&] { return Idle(); }, 600, 0.05f));
  ASSERT_TRUE(Z::clockKnown);
  // A new account's tutorial army fills the base's 32 places: five parkings add 20.
  for (int x = -80; x <= 80; x += 40) net->BuyBuilding("B;5", static_cast<float>(x), -80);
  ASSERT_TRUE(StepUntil([&] { return Idle(); }, 600, 0.05f));
  ASSERT_EQ(wire::DecodeBuildingList(net->managebuilding).size(), 5u) << net->managebuilding;
  net->GetUserData();
  ASSERT_TRUE(StepUntil([&] { return Idle(); }, 600, 0.05f));
  InternetTrainingService link(units);
  // robot2: 700 energy each. Order until the service refuses; every acceptance takes the
  // price, every refusal takes nothing and names the reason the account shows.
  int accepted = 0;
  Verdict last = Verdict::Accepted;
  for (int i = 0; i < 12 && last == Verdict::Accepted; ++i) {
    const float before = Z::power;
    last = Order(link, 2);
    if (last == Verdict::Accepted) {
      ++accepted;
      EXPECT_NEAR(before - Z::power, 700, 5) << i;
    } else {
      EXPECT_NEAR(before - Z::power, 0, 5) << i;
    }
  }
  ASSERT_NE(last, Verdict::Accepted);
  ASSERT_NE(last, Verdict::Failed);
  EXPECT_EQ(last == Verdict::NotEnoughResources, Z::power < 700);
  // A model the service does not know is refused and costs nothing.
  const float energy = Z::power, metal = Z::metal;
  EXPECT_EQ(Order(link, 11), Verdict::Failed);
  EXPECT_FLOAT_EQ(Z::power, energy);
  EXPECT_FLOAT_EQ(Z::metal, metal);
  // 5000 energy pay for seven; the eighth finds too little.
  EXPECT_EQ(accepted, 7);
  EXPECT_EQ(last, Verdict::NotEnoughResources);
}

}  // namespace
}  // namespace vorkan::test
