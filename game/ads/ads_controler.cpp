/*
 * Runs the game's ad requests against whatever AdService the engine holds. Requests go out through
 * Show, and their results come back as listener callbacks while Update polls the provider. Two
 * flags tie both halves together: a request sets rewardedPlaying_ or videoPending_, and
 * OnAdFinished clears it, so a provider has to report an end for each video it was asked to show.
 * Waiting for readiness is done in routines on real time, which keep running while the game is
 * paused.
 */
#include "game/ads/ads_controler.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/singleton.hpp"
#include "engine/platform/config.hpp"
#include "engine/ui/widgets.hpp"
#include "game/net/internet.hpp"

namespace vorkan {

engine::Ref<AdsControler> AdsControler::singleton;

const char* ToString(ShowResult r) {
  switch (r) {
    case ShowResult::Failed:
      return "failed";
    case ShowResult::Skipped:
      return "skipped";
    case ShowResult::Finished:
      return "finished";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "?";
}

void AdsControler::Awake() {
  // A later copy stops here and stays unconfigured; Start and OnDestroy check for that case too.
  if (!engine::ClaimSingleton(*this, singleton)) return;
  if (const auto* config = engine().Service<engine::Config>()) {
    videoBetweenBattles = config->ads_video_between_battles;
  }
  // Found while still active: the notice is hidden until it has something to say.
  for (auto* child : transform().children()) {
    // Only direct children are searched, and if several share the name the last one is kept.
    if (child->gameObject().name == noticeObject) notice_ = child->gameObject().ref();
  }
  if (notice_) notice_->SetActive(false);
}

void AdsControler::Start() {
  if (singleton.get() != this) return;
  // On the desktop the Android identifier is the one in use, as it is the default.
  if (const auto* config = engine().Service<engine::Config>()) gameId = config->ads_game_id_android;
  internet = Internet::singleton;
  if (AdService* s = service()) {
    // The listener is set before Initialize so that events raised from then on have a receiver.
    s->SetListener(this);
    listening_ = true;
    s->Initialize(gameId, testMode);
  } else {
    engine::log::Warn("AdsControler: no advertising provider; videos and banner are off");
  }
}

void AdsControler::Update() {
  // The OnAd callbacks run inside this call, so the flags may have changed when it returns.
  if (AdService* s = service()) s->Poll();
  if (notice_ && notice_->activeSelf() && time().unscaledTime >= noticeUntil_) {
    notice_->SetActive(false);
  }
}

void AdsControler::OnDestroy() {
  // Only the instance that registered itself detaches; a discarded copy must not disconnect the
  // live one.
  if (listening_) {
    if (AdService* s = service()) s->SetListener(nullptr);
    listening_ = false;
  }
  if (singleton.get() == this) singleton = nullptr;
}

// Looked up on every use instead of being stored, so callers have to handle null each time.
AdService* AdsControler::service() const {
  return hasOwner() ? engine().Service<AdService>() : nullptr;
}

void AdsControler::Notice(const std::string& text) {
  noticeText_ = text;
  engine::log::Info("AdsControler#{}", text);
  // The text is already kept and logged, so notice() works even without a notice object.
  if (!notice_) return;
  for (auto* child : notice_->transform().children()) {
    if (auto t = child->gameObject().GetComponent<engine::Text>()) t->text = text;
  }
  if (auto t = notice_->GetComponent<engine::Text>()) t->text = text;
  notice_->SetActive(true);
  // A new notice restarts the time: shown at 10.0 with noticeSeconds at 3, it is hidden in the
  // first Update at or after 13.0.
  noticeUntil_ = time().unscaledTime + noticeSeconds;
}

bool AdsControler::ShowRewardedVideo() {
  AdService* s = service();
  // A request with nothing ready used to go to the provider as it was and silently show
  // nothing: the player is told instead.
  if (!s || rewardedPlaying_ || videoPending_ || !s->IsReady(rewardedVideo)) {
    Notice(kNoVideo);
    return false;
  }
  // Set before Show, so the plain video's routine sees the rewarded one as running and keeps
  // waiting.
  rewardedPlaying_ = true;
  s->Show(rewardedVideo);
  return true;
}

bool AdsControler::AdReady() {
  AdService* s = service();
  return s && s->IsReady(rewardedVideo);
}

bool AdsControler::ShowVideoWhenReady() {
  // One pending video at most: each qualifying scene start used to add another waiting
  // routine, and the videos then came one after another.
  if (videoPending_ || !service()) return false;
  videoPending_ = true;
  StartRoutine("ShowVideoWhenReady", RoutineVideoWhenReady());
  return true;
}

void AdsControler::ShowVideoBetweenBattles() {
  if (!videoBetweenBattles) {
    engine::log::Info("AdsControler#video between battles is off");
    return;
  }
  ShowVideoWhenReady();
}

engine::Routine AdsControler::RoutineVideoWhenReady() {
  engine::log::Info("ShowVideoWhenReady");
  while (true) {
    AdService* s = service();
    if (!s) {
      // Without this reset, later calls would be refused as if a video were still waiting.
      videoPending_ = false;
      co_return;
    }
    // Both conditions are tested again after each wait, so a plain video does not start over a
    // rewarded one.
    if (s->IsReady(normalVideo) && !rewardedPlaying_) break;
    co_await engine::RealSeconds(readyPollSeconds);
  }
  engine::log::Info("Video Ready");
  // There is no suspension between the check above and this call, so the service is still there.
  // videoPending_ stays true until OnAdFinished.
  service()->Show(normalVideo);
}

void AdsControler::ShowBanner() {
  AdService* s = service();
  if (!s) return;
  // The old banner is destroyed, not just hidden, because HouseAdService applies the position only
  // when it creates one. Stopping the old routine leaves at most one waiting.
  s->HideBanner(true);
  StopRoutine("RoutineBanner");
  engine::log::Info("AdsControler#ShowBanner");
  s->SetBannerPosition(BannerPosition::BottomCenter);
  StartRoutine("RoutineBanner", RoutineBanner());
}

engine::Routine AdsControler::RoutineBanner() {
  while (true) {
    AdService* s = service();
    if (!s) co_return;
    if (s->IsReady(banner)) {
      s->ShowBanner(banner);
      co_return;
    }
    co_await engine::RealSeconds(readyPollSeconds);
  }
}

void AdsControler::HideBanner() {
  // Stopped first, since a routine still waiting would bring the banner up after it was hidden.
  StopRoutine("RoutineBanner");
  if (AdService* s = service()) s->HideBanner(false);
}

void AdsControler::OnAdReady(const std::string&) {}

void AdsControler::OnAdStarted(const std::string& placement) {
  engine::log::Warn("AdsControler#OnPlazaAdsDidStart:{}", placement);
}

void AdsControler::OnAdError(const std::string& message) {
  engine::log::Warn("AdsControler#OnPlazaAdsDidError:{}", message);
}

void AdsControler::OnAdFinished(const std::string& placement, ShowResult result) {
  // Cleared before the result is looked at, so a failed or skipped video also allows the next
  // request.
  if (placement == rewardedVideo) rewardedPlaying_ = false;
  if (placement == normalVideo) videoPending_ = false;
  switch (result) {
    case ShowResult::Failed:
      engine::log::Warn("AdsControler#The ad did not finish due to an error.");
      if (placement == rewardedVideo) Notice(kNoVideo);
      return;
    case ShowResult::Skipped:
      engine::log::Warn("AdsControler#Do not reward the user for skipping the ad.");
      return;
    case ShowResult::Finished:
      if (placement != rewardedVideo) return;
      engine::log::Warn("AdsControler#Reward the user for watching the ad to completion.");
      // The service credits the gems; the balance changes with its next user-data answer.
      if (!internet) internet = Internet::singleton;
      if (internet) {
        internet->RoutineGEM(100, "");
      } else {
        engine::log::Error("AdsControler: no service link; the reward cannot be reported");
      }
      return;
  }
}

}  // namespace vorkan
