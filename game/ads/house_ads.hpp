#pragma once
// The game's own advertising provider: no network, nothing sent to anyone. A video placement
// plays the house reel (content template `videoTemplate`: a short battle of the game's own
// models with a tip and a countdown, skippable after a few seconds); the banner is a strip of
// game tips (template `bannerTemplate`). Missing content makes a video fail, never crash.
//
// Main thread only. Results are queued and handed to the listener from Poll.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/ref.hpp"
#include "game/ads/ad_service.hpp"

namespace vorkan::engine {
class Engine;
class GameObject;
struct ObjectTemplate;
}  // namespace vorkan::engine

namespace vorkan {

class HouseVideo;

class HouseAdService final : public AdService {
 public:
  explicit HouseAdService(engine::Engine& engine, std::string videoTemplate = "houseVideo",
                          std::string bannerTemplate = "houseBanner");

  void Initialize(const std::string& gameId, bool testMode) override;
  void SetListener(AdListener* listener) override { listener_ = listener; }
  bool IsReady(const std::string& placement) override;
  void Show(const std::string& placement) override;
  void SetBannerPosition(BannerPosition position) override { bannerPosition_ = position; }
  void ShowBanner(const std::string& placement) override;
  void HideBanner(bool destroy) override;
  void Poll() override;

  bool playing() const;
  engine::Ref<HouseVideo> video() const { return video_; }
  engine::Ref<engine::GameObject> bannerObject() const { return banner_; }

 private:
  const engine::ObjectTemplate* FindTemplate(const std::string& name) const;
  void Queue(std::function<void(AdListener&)> event);

  engine::Engine& engine_;
  std::string videoTemplate_;
  std::string bannerTemplate_;
  AdListener* listener_ = nullptr;
  BannerPosition bannerPosition_ = BannerPosition::BottomCenter;
  engine::Ref<HouseVideo> video_;
  engine::Ref<engine::GameObject> banner_;
  std::deque<std::function<void(AdListener&)>> events_;
};

// The reel on screen. Built from its template: a camera drawn over the game, a small field
// of the game's models far off the battlefield, and a canvas with the tip, the countdown and
// the skip button. The game's scaled time is paused while it plays. Real time drives it.
class HouseVideo : public engine::ComponentOf<HouseVideo> {
 public:
  float duration = 15;  // real seconds until "finished"
  float skipAfter = 5;  // real seconds before the skip button (and Escape) works
  std::string tips;     // tips separated by "|"; one is drawn per showing
  // Models of each side of the reel's battle, separated by ";" (content template names).
  std::string blueModels = "model_tank1;model_jeep;model_robot1;model_tank2";
  std::string redModels = "model_tank3;model_robot2;model_tank4;model_jeep";
  float speed = 7;              // metres per real second each side drives toward the other
  float laneGap = 9;            // metres between the lanes of the pairs
  float startGap = 34;          // metres from the middle each pair starts at, widened per lane
  std::string field = "Field";  // children by name
  std::string reelCamera = "ReelCamera";
  std::string txtTip = "txtTip";
  std::string txtCountdown = "txtCountdown";
  std::string btnSkip = "btnSkip";
  std::string effect = "explosion";  // template of the flash when a pair meets

  std::function<void(ShowResult)> onEnd;  // called once, from Update or when destroyed

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  bool skippable() const { return elapsed_ >= skipAfter; }
  double elapsed() const { return elapsed_; }
  const std::string& tip() const { return tip_; }
  // Skips when allowed; false before `skipAfter`.
  bool Skip();
  void Advance(float realSeconds);

 private:
  struct Pair {
    engine::Ref<engine::GameObject> blue, red;
    float x = 0;  // distance of each from the middle
    bool met = false;
  };
  engine::Ref<engine::GameObject> Child(const std::string& name) const;
  void End(ShowResult result);
  void SetCountdown();
  void RestoreInterface();

  std::vector<Pair> pairs_;
  engine::Ref<engine::GameObject> field_, camera_, skip_;
  std::vector<engine::Ref<engine::GameObject>> hidden_;  // the scene's interface roots put away
  std::string tip_;
  double elapsed_ = 0;
  float savedTimeScale_ = 1;
  bool paused_ = false;
  bool ended_ = false;
};

// The banner strip: one tip at a time, the next every `seconds`; hidden while a panel is open.
class HouseBanner : public engine::ComponentOf<HouseBanner> {
 public:
  std::string tips;  // separated by "|"
  float seconds = 8;
  std::string text = "Text";

  void Start() override;
  void Update() override;
  const std::string& current() const { return current_; }

 private:
  void Show(size_t index);
  std::vector<std::string> list_;
  size_t index_ = 0;
  double next_ = 0;
  std::string current_;
};

}  // namespace vorkan
