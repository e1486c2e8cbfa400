#pragma once
// A provider that records what the game asks of it and finishes showings when the test says.
#include <string>
#include <utility>
#include <vector>

#include "game/ads/ad_service.hpp"

namespace vorkan::test {

class RecordingAds final : public AdService {
 public:
  bool ready = true;
  std::vector<std::string> shown;
  std::vector<std::string> banners;
  int hidden = 0, destroyed = 0;
  std::string gameId;
  AdListener* listener = nullptr;
  std::vector<std::pair<std::string, ShowResult>> due;  // delivered at the next Poll

  void Initialize(const std::string& id, bool) override { gameId = id; }
  void SetListener(AdListener* l) override { listener = l; }
  bool IsReady(const std::string&) override { return ready; }
  void Show(const std::string& placement) override { shown.push_back(placement); }
  void SetBannerPosition(BannerPosition) override {}
  void ShowBanner(const std::string& placement) override { banners.push_back(placement); }
  void HideBanner(bool destroy) override { ++(destroy ? destroyed : hidden); }
  void Poll() override {
    auto now = std::move(due);
    due.clear();
    for (auto& [placement, result] : now) {
      if (listener) listener->OnAdFinished(placement, result);
    }
  }
  void Finish(const std::string& placement, ShowResult r) { due.emplace_back(placement, r); }
};

}  // namespace vorkan::test
