/*
 * Plays the game's own ads: a staged reel as the video and a strip of changing tips as the banner.
 * HouseAdService instantiates the templates and queues every event until Poll, so the listener is
 * not called from inside Show. HouseVideo builds its scene in Awake, stops game time and hides
 * other interfaces in Start, and advances on unscaled time. All its endings, by time, by skip or
 * by destruction, pass through End, which undoes the pause and reports one result. HouseBanner
 * cycles its tips independently.
 */
#include "game/ads/house_ads.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/object_template.hpp"
#include "engine/input/input.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/widgets.hpp"
#include "game/net/wire_records.hpp"
#include "game/state/z.hpp"

namespace vorkan {

namespace {

// Splits text and drops empty pieces, so "a||b" with '|' gives "a" and "b", and an empty text
// gives an empty list.
std::vector<std::string> Pieces(const std::string& text, char sep) {
  std::vector<std::string> out;
  for (auto piece : wire::Split(text, sep)) {
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

// Searches depth first below root, without testing root itself. A child's whole subtree is
// searched before its next sibling, so with duplicate names a deeper object can be found first.
// The result is empty when there is no match.
engine::Ref<engine::GameObject> FindBelow(engine::GameObject& root, const std::string& name) {
  for (auto* child : root.transform().children()) {
    engine::GameObject& g = child->gameObject();
    if (g.name == name) return g.ref();
    if (auto found = FindBelow(g, name)) return found;
  }
  return {};
}

void SetLabel(const engine::Ref<engine::GameObject>& object, const std::string& text) {
  if (!object) return;
  if (auto t = object->GetComponentInChildren<engine::Text>(true)) t->text = text;
}

// The two sides of the reel in their team colours: every light part of the model blends
// toward the colour, dark parts (tracks, wheels, guns) stay as they are.
void TintSide(const engine::Ref<engine::GameObject>& go, engine::Color team) {
  if (!go) return;
  std::vector<engine::GameObject*> stack{go.get()};
  while (!stack.empty()) {
    engine::GameObject* g = stack.back();
    stack.pop_back();
    for (auto& r : g->GetComponents<engine::MeshRenderer>()) {
      engine::Color& c = r->color;
      // Grey 0.2 sums to 0.6 and is left alone. White passes and, with the blue team's red of
      // 0.22, gets a red of 0.45 + 0.121 = 0.571.
      if (c.r + c.g + c.b < 0.75f) continue;
      c = {c.r * 0.45f + team.r * 0.55f, c.g * 0.45f + team.g * 0.55f, c.b * 0.45f + team.b * 0.55f,
           c.a};
    }
    for (auto* child : g->transform().children()) stack.push_back(&child->gameObject());
  }
}

// Each showing takes the next tip, so a player sees them all in turn.
size_t nextTip = 0;

}  // namespace

// ---- HouseAdService ----------------------------------------------------------------------

HouseAdService::HouseAdService(engine::Engine& engine, std::string videoTemplate,
                               std::string bannerTemplate)
    : engine_(engine),
      videoTemplate_(std::move(videoTemplate)),
      bannerTemplate_(std::move(bannerTemplate)) {}

void HouseAdService::Initialize(const std::string&, bool) {
  engine::log::Info("ads: the house reel and tips, nothing is sent anywhere");
  Queue([v = videoTemplate_](AdListener& l) { l.OnAdReady("rewardedVideo"); });
}

const engine::ObjectTemplate* HouseAdService::FindTemplate(const std::string& name) const {
  const auto* lib = engine_.Service<engine::ContentLibrary>();
  return lib ? lib->FindTemplate(name) : nullptr;
}

bool HouseAdService::playing() const {
  // An empty reference and a destroyed reel both count as not playing.
  return video_ && !video_->IsDestroyed();
}

bool HouseAdService::IsReady(const std::string& placement) {
  if (placement == "banner") return FindTemplate(bannerTemplate_) != nullptr;
  // Every placement other than the banner shares the one reel, so none is ready while it plays.
  return !playing() && FindTemplate(videoTemplate_) != nullptr;
}

void HouseAdService::Queue(std::function<void(AdListener&)> event) {
  events_.push_back(std::move(event));
}

void HouseAdService::Show(const std::string& placement) {
  const auto* t = FindTemplate(videoTemplate_);
  if (!t || playing()) {
    if (!t) engine::log::Error("ads: no reel template \"{}\"; the video fails", videoTemplate_);
    // A failure is reported as an end as well, because AdsControler clears its flags only in
    // OnAdFinished.
    Queue([placement](AdListener& l) { l.OnAdFinished(placement, ShowResult::Failed); });
    return;
  }
  auto go = engine_.activeScene().Instantiate(*t);
  video_ = go ? go->GetComponent<HouseVideo>() : engine::Ref<HouseVideo>();
  if (!video_) {
    engine::log::Error("ads: the reel template \"{}\" has no HouseVideo", videoTemplate_);
    // An instance without HouseVideo would never end by itself, so it is removed at once.
    if (go) engine_.activeScene().Destroy(*go);
    Queue([placement](AdListener& l) { l.OnAdFinished(placement, ShowResult::Failed); });
    return;
  }
  // The result is queued like any other event: an ending during the reel's Update reaches the
  // listener at a Poll.
  video_->onEnd = [this, placement](ShowResult r) {
    Queue([placement, r](AdListener& l) { l.OnAdFinished(placement, r); });
  };
  Queue([placement](AdListener& l) { l.OnAdStarted(placement); });
}

void HouseAdService::ShowBanner(const std::string&) {
  // A hidden banner is reused as it stands; the position is applied only to a newly created one.
  if (banner_ && !banner_->IsDestroyed()) {
    banner_->SetActive(true);
    return;
  }
  const auto* t = FindTemplate(bannerTemplate_);
  if (!t) {
    Queue([n = bannerTemplate_](AdListener& l) { l.OnAdError("no banner template " + n); });
    return;
  }
  banner_ = engine_.activeScene().Instantiate(*t);
  if (banner_ && bannerPosition_ == BannerPosition::TopCenter) {
    if (auto rect = banner_->GetComponentInChildren<engine::RectTransform>()) {
      // Anchors and pivot all move to y = 1, so the strip hangs from the top edge; x stays as the
      // template has it.
      rect->anchorMin.y = rect->anchorMax.y = rect->pivot.y = 1;
    }
  }
}

void HouseAdService::HideBanner(bool destroy) {
  if (!banner_ || banner_->IsDestroyed()) return;
  if (destroy) {
    banner_->scene().Destroy(*banner_);
    banner_ = nullptr;
  } else {
    banner_->SetActive(false);
  }
}

void HouseAdService::Poll() {
  while (!events_.empty()) {
    // The event is taken off the queue before it runs, because a listener may call Show and queue
    // more. Those are delivered in this same loop. Without a listener, events are discarded.
    auto event = std::move(events_.front());
    events_.pop_front();
    if (listener_) event(*listener_);
  }
}

// ---- HouseVideo --------------------------------------------------------------------------

engine::Ref<engine::GameObject> HouseVideo::Child(const std::string& name) const {
  return FindBelow(gameObject(), name);
}

void HouseVideo::Awake() {
  field_ = Child(field);
  camera_ = Child(reelCamera);
  skip_ = Child(btnSkip);
  const auto list = Pieces(tips, '|');
  // With three tips, successive showings take entries 0, 1, 2, 0. An empty list does not advance
  // the counter.
  tip_ = list.empty() ? std::string() : list[nextTip++ % list.size()];
  SetLabel(Child(txtTip), tip_);
  if (skip_) {
    if (auto b = skip_->GetComponent<engine::Button>()) {
      b->interactable = false;
      // The listener holds a reference it can test, not a bare this, so a press after the reel is
      // gone does nothing.
      engine::Ref<HouseVideo> self(std::static_pointer_cast<HouseVideo>(shared_from_this()));
      b->AddListener([self] {
        if (self) self->Skip();
      });
    }
  }
  // The reel's two sides, a pair per lane, driving toward the middle of the field.
  const auto* lib = engine().Service<engine::ContentLibrary>();
  const auto blue = Pieces(blueModels, ';');
  const auto red = Pieces(redModels, ';');
  // Models without a partner on the other side are left out.
  const size_t n = std::min(blue.size(), red.size());
  for (size_t i = 0; i < n && lib && field_; ++i) {
    // Lanes are centred on z = 0: three lanes lie at -laneGap, 0 and +laneGap, two at half a gap
    // to either side.
    const float z = (static_cast<float>(i) - (static_cast<float>(n) - 1) / 2) * laneGap;
    Pair p;
    // Each further lane starts 10 units farther out, so the pairs meet one after another.
    p.x = startGap + 10.0f * static_cast<float>(i);
    auto make = [&](const std::string& name, float x,
                    float yaw) -> engine::Ref<engine::GameObject> {
      const auto* t = lib->FindTemplate(name);
      // A missing model leaves its side empty; the pair still runs with the other one.
      if (!t) {
        engine::log::Warn("ads: the reel has no model \"{}\"", name);
        return {};
      }
      auto go = scene().Instantiate(*t, &field_->transform());
      if (go) {
        go->transform().SetLocalPosition({x, 0, z});
        go->transform().SetLocalRotation(engine::Quaternion::Euler(0, yaw, 0));
      }
      return go;
    };
    p.blue = make(blue[i], -p.x, 90);
    p.red = make(red[i], p.x, -90);
    TintSide(p.blue, {0.22f, 0.42f, 0.85f, 1});
    TintSide(p.red, {0.82f, 0.24f, 0.18f, 1});
    pairs_.push_back(std::move(p));
  }
  // Sets the labels and the skip button's state before the first Update.
  SetCountdown();
}

void HouseVideo::Start() {
  // The game waits while the reel plays, as it would behind a video on a phone.
  savedTimeScale_ = engine().time().timeScale;
  engine().time().timeScale = 0;
  // Tells End that savedTimeScale_ holds a real value; a reel ended before Start must not write it
  // back.
  paused_ = true;
  // The scene's own screen interface would draw over the reel (interfaces draw after every
  // camera): it is put away while the reel plays and comes back as it was.
  for (const auto& o : scene().objects()) {
    // Interfaces that are already inactive are passed over, so RestoreInterface does not switch on
    // something that was off before.
    if (o.get() == &gameObject() || o->transform().parent() || !o->activeSelf()) continue;
    if (!o->GetComponent<engine::Canvas>()) continue;
    o->SetActive(false);
    hidden_.push_back(o->ref());
  }
}

void HouseVideo::RestoreInterface() {
  for (auto& o : hidden_) {
    if (o && !o->IsDestroyed()) o->SetActive(true);
  }
  hidden_.clear();
}

void HouseVideo::Update() {
  // Scaled time stands still here, since Start set timeScale to 0.
  Advance(time().unscaledDeltaTime);
  // Advance may just have ended the reel, in which case no key is read.
  if (ended_) return;
  if (const auto* in = engine().Service<engine::Input>()) {
    if (in->GetKeyDown("escape")) Skip();
  }
}

void HouseVideo::Advance(float dt) {
  if (ended_) return;
  elapsed_ += dt;
  for (size_t i = 0; i < pairs_.size(); ++i) {
    Pair& p = pairs_[i];
    if (p.met) continue;
    // Clamped at 0 so the meeting is hit exactly: at x = 0.3 with a step of 0.6 the result is 0,
    // not -0.3.
    p.x = std::max(0.0f, p.x - speed * dt);
    auto place = [](const engine::Ref<engine::GameObject>& g, float x) {
      if (!g) return;
      engine::Vector3 at = g->transform().localPosition();
      at.x = x;
      g->transform().SetLocalPosition(at);
    };
    // The 2.5 units on either side keep the models 5 apart when p.x reaches 0, so they do not
    // overlap.
    place(p.blue, -p.x - 2.5f);
    place(p.red, p.x + 2.5f);
    if (p.x > 0) continue;
    // The pair meets: one of the two goes up in a flash, the sides taking turns.
    p.met = true;
    // Lanes 0, 2 and so on lose their red model, the others their blue one.
    auto& loser = (i % 2 == 0) ? p.red : p.blue;
    if (loser) {
      const engine::Vector3 at = loser->transform().position();
      if (const auto* lib = engine().Service<engine::ContentLibrary>()) {
        if (const auto* t = lib->FindTemplate(effect)) {
          if (auto fx = scene().Instantiate(*t, at, engine::Quaternion::identity(),
                                            &field_->transform())) {
            scene().Destroy(*fx, 2.0f);
          }
        }
      }
      loser->SetActive(false);
    }
  }
  if (camera_) {
    // A slow sideways drift keeps the picture alive.
    engine::Vector3 at = camera_->transform().localPosition();
    // Swings 6 units to either side of x = 0, once in about 18 seconds (2π / 0.35); y and z are
    // kept.
    at.x = static_cast<float>(std::sin(elapsed_ * 0.35) * 6.0);
    camera_->transform().SetLocalPosition(at);
  }
  SetCountdown();
  if (elapsed_ >= duration) End(ShowResult::Finished);
}

void HouseVideo::SetCountdown() {
  // Rounded up, so 0.8 seconds left reads "1 s" and "0 s" appears only at the end.
  const int left = static_cast<int>(std::ceil(std::max(0.0, duration - elapsed_)));
  SetLabel(Child(txtCountdown), std::to_string(left) + " s");
  if (!skip_) return;
  const int wait = static_cast<int>(std::ceil(std::max(0.0, skipAfter - elapsed_)));
  // Uses the same rounded number as the label: with skipAfter at 5 and 3.4 elapsed it reads "Skip
  // in 2" and stays locked until the wait is 0.
  if (auto b = skip_->GetComponent<engine::Button>()) b->interactable = wait == 0;
  SetLabel(skip_, wait > 0 ? "Skip in " + std::to_string(wait) : std::string("Skip"));
}

bool HouseVideo::Skip() {
  if (ended_ || !skippable()) return false;
  End(ShowResult::Skipped);
  return true;
}

void HouseVideo::End(ShowResult result) {
  if (ended_) return;
  // Set before anything else, because destroying the object below leads to OnDestroy, which would
  // otherwise report a failure as well.
  ended_ = true;
  if (paused_) {
    engine().time().timeScale = savedTimeScale_;
    paused_ = false;
  }
  // Time and interface are restored before the callback, so its receiver finds the game as it was
  // before the reel.
  RestoreInterface();
  if (onEnd) onEnd(result);
  onEnd = nullptr;
  if (!gameObject().IsDestroyed()) scene().Destroy(gameObject());
}

void HouseVideo::OnDestroy() {
  // Gone before its end (the scene was left): the showing failed.
  if (!ended_) {
    engine::log::Warn("ads: the reel was closed before its end");
    // End also restores the time scale here; otherwise the game would stay paused after the scene
    // was left.
    End(ShowResult::Failed);
  }
}

// ---- HouseBanner -------------------------------------------------------------------------

void HouseBanner::Start() {
  list_ = Pieces(tips, '|');
  Show(0);
}

void HouseBanner::Show(size_t index) {
  if (list_.empty()) return;
  // Wraps around: with four tips, Show(4) after the last one returns to entry 0.
  index_ = index % list_.size();
  current_ = list_[index_];
  SetLabel(FindBelow(gameObject(), text), current_);
  // Counted in unscaled time, so the tips keep changing while the game is paused.
  next_ = time().unscaledTime + seconds;
}

void HouseBanner::Update() {
  if (!list_.empty() && time().unscaledTime >= next_) Show(index_ + 1);
  // An open panel covers the bottom of the screen: the strip steps aside meanwhile.
  const bool panelOpen = Z::panelMin.x < Z::panelMax.x && Z::panelMin.y < Z::panelMax.y;
  // The children are switched, not this object, so that its own Update keeps running and can bring
  // them back. Equality means a child is in the wrong state, so SetActive is called only on a
  // change.
  for (auto* child : transform().children()) {
    if (child->gameObject().activeSelf() == panelOpen) child->gameObject().SetActive(!panelOpen);
  }
}

}  // namespace vorkan
