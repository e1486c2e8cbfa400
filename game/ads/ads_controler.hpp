#pragma once
// AdsControler: the game's side of the advertising layer. It shows a full-screen video between
// base visits, a rewarded video on the player's request (a finished one is reported to the
// service, which credits 100 gems), and the banner. The provider behind it is the engine's
// AdService (the game's own house reel; a recording stand-in in tests).
//
// Long-lived: the first instance claims `singleton` and survives scene loads; later copies
// destroy themselves. Main thread only; the provider's callbacks arrive from Poll in Update.
#include <string>

#include "engine/core/component.hpp"
#include "engine/core/ref.hpp"
#include "game/ads/ad_service.hpp"

namespace vorkan::engine {
class GameObject;
}

namespace vorkan {

class Internet;

class AdsControler : public engine::ComponentOf<AdsControler>, public AdListener {
 public:
  static engine::Ref<AdsControler> singleton;

  // Placement ids.
  std::string rewardedVideo = "rewardedVideo";
  std::string normalVideo = "video";
  std::string banner = "banner";
  bool testMode = false;
  std::string gameId;  // chosen at the first frame from the configuration
  engine::Ref<Internet> internet;
  // The video between base visits; the [ads] table of vorkan.toml can turn it off (the
  // rewarded video stays on the player's own request).
  bool videoBetweenBattles = true;
  // Child object holding the Text that tells the player why a requested video cannot show.
  std::string noticeObject = "AdsNotice";
  float noticeSeconds = 3;  // real seconds the notice stays
  float readyPollSeconds = 0.5f;

  // The message shown when a rewarded video is asked for and none can play.
  static constexpr const char* kNoVideo = "No video can be shown right now. Try again later.";

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // The rewarded video, now, if one is ready; otherwise the notice says why not. True when
  // it was shown.
  bool ShowRewardedVideo();
  // Starts the wait for the plain video (one pending at most: a second call while one waits
  // or plays does nothing). False when nothing was started.
  bool ShowVideoWhenReady();
  bool ShowVideo() { return ShowVideoWhenReady(); }
  bool AdReady();
  void ShowBanner();
  void HideBanner();

  // The video between base visits, if the configuration allows it.
  void ShowVideoBetweenBattles();

  bool videoPending() const { return videoPending_; }
  const std::string& notice() const { return noticeText_; }

  // AdListener.
  void OnAdReady(const std::string& placement) override;
  void OnAdStarted(const std::string& placement) override;
  void OnAdFinished(const std::string& placement, ShowResult result) override;
  void OnAdError(const std::string& message) override;

 private:
  AdService* service() const;
  void Notice(const std::string& text);
  engine::Routine RoutineVideoWhenReady();
  engine::Routine RoutineBanner();

  engine::Ref<engine::GameObject> notice_;
  std::string noticeText_;
  double noticeUntil_ = 0;
  bool videoPending_ = false;  // waiting for the plain video, or playing it
  bool rewardedPlaying_ = false;
  bool listening_ = false;
};

}  // namespace vorkan
