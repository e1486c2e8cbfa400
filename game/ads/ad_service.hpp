#pragma once
// The advertising layer the game talks to: placements that can be ready, shown and finished,
// and a banner. The game ships one provider of its own (HouseAdService: our own reel and tips,
// nothing sent anywhere); tests put a recording one in its place. The provider reports back on
// the main thread through the listener from Poll, never from inside Show.
#include <string>

namespace vorkan {

enum class ShowResult { Failed, Skipped, Finished };
const char* ToString(ShowResult r);

enum class BannerPosition { BottomCenter, TopCenter };

class AdListener {
 public:
  virtual ~AdListener() = default;
  virtual void OnAdReady(const std::string& placement) = 0;
  virtual void OnAdStarted(const std::string& placement) = 0;
  virtual void OnAdFinished(const std::string& placement, ShowResult result) = 0;
  virtual void OnAdError(const std::string& message) = 0;
};

class AdService {
 public:
  virtual ~AdService() = default;
  virtual void Initialize(const std::string& gameId, bool testMode) = 0;
  virtual void SetListener(AdListener* listener) = 0;  // nullptr: nobody listens
  virtual bool IsReady(const std::string& placement) = 0;
  virtual void Show(const std::string& placement) = 0;
  virtual void SetBannerPosition(BannerPosition position) = 0;
  virtual void ShowBanner(const std::string& placement) = 0;
  virtual void HideBanner(bool destroy) = 0;
  // Delivers the callbacks that are due; the listening component calls it once per frame.
  virtual void Poll() = 0;
};

}  // namespace vorkan
