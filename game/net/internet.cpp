/*
 * Turns each operation into a form copied from the globals of Z and puts it on the channel of its
 * kind, where one coroutine per channel posts the front request and retries it until it is
 * answered, given up or cancelled. Success callbacks store the raw text and raise the flags that
 * others poll; user data goes on through GetValues into Z. Army uploads pass two more gates first,
 * armyReady() and a one-second limit shared by both armies, and wait in the deferred forms until
 * Update sends them. At quit FlushUploads goes around the coroutines, posts the remaining reports
 * side by side and waits a bounded time.
 */
#include "game/net/internet.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/core/singleton.hpp"
#include "engine/core/transform.hpp"
#include "engine/http/http_client.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/settings_store.hpp"
#include "engine/ui/widgets.hpp"
#include "game/net/service_link.hpp"
#include "game/net/wire_form.hpp"
#include "game/net/wire_number.hpp"
#include "game/net/wire_records.hpp"
#include "game/state/z.hpp"

namespace vorkan {

engine::Ref<Internet> Internet::singleton;
std::function<float()> Internet::averageFps;

namespace {
// Ticks of the UTC clock that must have passed since the last army upload (just over 1 s).
constexpr int64_t kSaveGateTicks = 10'000'001;
constexpr double kMaxBackoffSeconds = 30;

// Float sources are sent truncated toward zero; out-of-range or non-finite reads as 0.
std::string Truncated(double v) {
  // The bound lies just under the int64 limit of about 9.22e18, so the cast below is defined. -3.7
  // is sent as "-3".
  if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return "0";
  return wire::FormatInt(static_cast<int64_t>(std::trunc(v)));
}
std::string Int(int64_t v) {
  return wire::FormatInt(v);
}

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
int32_t ClampInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// A resource beyond the float range would turn infinite: it is held at the largest float.
float ToFloat(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(v, -kMax, kMax));
}

// The name under which a channel's routine is started and logged. Both army uploads share one name
// although they run on separate channels.
const char* RoutineName(Internet::Kind kind) {
  switch (kind) {
    case Internet::Kind::User:
      return "RoutineUser";
    case Internet::Kind::Gem:
      return "RoutineGEM";
    case Internet::Kind::Building:
      return "RoutineBulding";
    case Internet::Kind::BaseEnemy:
      return "RoutineBaseEnemy";
    case Internet::Kind::EndBattle:
      return "RoutineEndBattle";
    case Internet::Kind::SaveOwn:
    case Internet::Kind::SaveEnemy:
      return "RoutineSaveUnits";
    case Internet::Kind::BaseAttacked:
      return "RoutineBaseAttacked";
    case Internet::Kind::GetUnits:
      return "RoutineGetUnits";
    case Internet::Kind::Version:
      return "RoutineVersion";
    case Internet::Kind::Count:
      break;
  }
  return "Routine";
}
}  // namespace

// A queued request. Just the front of a channel can have failed attempts, because those behind it
// have not been sent yet.
struct Internet::Pending {
  std::string script;
  int tick = 0;
  Form form;         // as built when the request was asked for; every attempt sends it
  std::string body;  // `form`, encoded
  Policy policy = Policy::Queue;
  std::function<void(const std::string&)> onSuccess;
  std::function<void(const std::string&)> onGiveUp;
  int attempts = 0;  // failed attempts so far
  std::string lastError;
};

// The state of one kind of request. While the front waits for its retry, `running` is true and
// `inFlight` false; FlushUploads relies on that difference to decide what it must post itself.
struct Internet::Channel {
  std::deque<std::unique_ptr<Pending>> queue;  // the front is the one being sent
  bool running = false;                        // its routine is running
  bool inFlight = false;                       // the front is posted and unanswered
  bool waiting = false;                        // the front failed and waits until `retryAt`
  double retryAt = 0;                          // unscaled engine time of the next attempt
  std::shared_ptr<engine::HttpRequest> request;
};

// Fills the slots in field order and ignores fields after the fourth. A report with two fields
// sets energyLost and metalLost, leaves the other two empty and `complete` false.
AttackReportFields ReadAttackReport(std::string_view report) {
  AttackReportFields out;
  const auto f = wire::Split(report, ';');
  std::string* slots[] = {&out.energyLost, &out.metalLost, &out.date, &out.attacker};
  for (size_t i = 0; i < 4 && i < f.size(); ++i) *slots[i] = wire::SanitizeField(f[i]);
  out.complete = f.size() >= 4;
  return out;
}

// One channel for each kind, made up front, so channel() can index by the enum value without a
// check.
Internet::Internet() {
  for (int i = 0; i < static_cast<int>(Kind::Count); ++i)
    channels_.push_back(std::make_unique<Channel>());
}
// Takes the address alone; queues, answers and flags start as in a new component, since a pending
// request belongs to the instance that was asked.
Internet::Internet(const Internet& other) : Internet() {
  serviceUrl = other.serviceUrl;
}
Internet::~Internet() = default;

// Doubles once per attempt after the first: attempt 5 gives 16 s, attempt 6 reaches 32 and is cut
// to 30. The loop ends at the cap, so a large attempt number costs nothing and cannot overflow.
double Internet::BackoffSeconds(int attempt) {
  double s = 1;
  for (int i = 1; i < attempt && s < kMaxBackoffSeconds; ++i) s *= 2;
  return std::min(s, kMaxBackoffSeconds);
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Internet::Awake() {
  // A copy that loses the claim leaves before http_ is made; Start, Update and OnDestroy take the
  // null client as the sign to do nothing.
  if (!engine::ClaimSingleton(*this, singleton)) return;
  gameObject().name = "Internet";  // buildings find the client by this name
  auto* store = engine().Service<engine::SettingsStore>();
  auto* device = engine().Service<engine::Device>();
  if (store && device) Z::Init(*store, *device);
  if (serviceUrl.empty()) {
    if (auto* link = engine().Service<ServiceLink>()) serviceUrl = link->url;
  }
  http_ = std::make_unique<engine::HttpClient>(engine().clock());
}

void Internet::Start() {
  if (!http_) return;  // a later copy, being destroyed
  if (!noticeObject.empty()) {
    if (engine::Transform* t = transform().Find(noticeObject)) {
      notice_ = t->gameObject().ref();
      noticeText_ = notice_->GetComponentInChildren<engine::Text>(true);
      notice_->SetActive(false);
    }
  }
}

void Internet::Update() {
  if (!http_) return;
  // Answers are taken in before uploads are considered, so an answer that makes the army ready can
  // release a held upload in the same frame.
  http_->Pump();
  SendDueUploads();
  RefreshNotice();
}

// Shows the failure with the most attempts among the kinds; on a tie the earlier kind stays. The
// object is switched only when its visibility has to change.
void Internet::RefreshNotice() {
  if (!notice_) return;
  std::optional<RetryState> worst;
  for (int k = 0; k < static_cast<int>(Kind::Count); ++k) {
    if (static_cast<Kind>(k) == Kind::Version) continue;
    const auto state = retrying(static_cast<Kind>(k));
    if (state && (!worst || state->attempts > worst->attempts)) worst = state;
  }
  if (worst && noticeText_) {
    // Rounded up, so 0.2 s left still reads as 1 s; at zero, while the retry is due or in flight,
    // the text drops the number.
    const int seconds = static_cast<int>(std::ceil(worst->secondsToRetry));
    noticeText_->text = seconds > 0 ? "The game service cannot be reached. Trying again in " +
                                          std::to_string(seconds) + " s."
                                    : "The game service cannot be reached. Trying again...";
  }
  if (notice_->activeSelf() != worst.has_value()) notice_->SetActive(worst.has_value());
}

void Internet::OnApplicationQuit() {}

void Internet::OnDestroy() {
  // At quit the long-lived objects go last, after every scene's own quit saves: the uploads
  // they asked for still get their chance.
  if (http_ && engine().quitting()) FlushUploads(2.0);
  if (http_) http_->CancelAll();
}

engine::HttpClient& Internet::http() {
  if (!http_) http_ = std::make_unique<engine::HttpClient>(engine().clock());
  return *http_;
}

// ---------------------------------------------------------------------------------------
// The request machinery

std::string Internet::Url(const std::string& script, int tick) const {
  return serviceUrl + script + "?tick=" + std::to_string(tick);
}

// Adds a request to its channel and starts the channel's routine if none runs. A request dropped
// here, for want of an owner or by Coalesce, calls neither of its callbacks.
void Internet::Enqueue(Kind kind, std::string script, Form form, Policy policy,
                       std::function<void(const std::string&)> onSuccess,
                       std::function<void(const std::string&)> onGiveUp) {
  if (!hasOwner() || IsDestroyed()) return;
  Channel& ch = channel(kind);
  if (policy == Policy::Coalesce && !ch.queue.empty()) return;  // its answer is on the way
  // Latest keeps at most two entries: the front, whose form must not change while it is being
  // sent, and one behind it. If records A, B and C are asked for while A is in flight, B is
  // queued, C overwrites it, and the service gets A and then C.
  if (policy == Policy::Latest && ch.queue.size() > 1) {
    // A newer record replaces the one still waiting behind the request in flight.
    Pending& last = *ch.queue.back();
    last.form = std::move(form);
    last.body = wire::EncodeForm(last.form);
    return;
  }
  auto p = std::make_unique<Pending>();
  p->script = std::move(script);
  // Drawn once per request, so a retry repeats the same tick as well as the same body.
  p->tick = engine::Random::Range(0, 100000);
  p->form = std::move(form);
  p->body = wire::EncodeForm(p->form);
  p->policy = policy;
  p->onSuccess = std::move(onSuccess);
  p->onGiveUp = std::move(onGiveUp);
  ch.queue.push_back(std::move(p));
  if (!ch.running) {
    // Set before the routine starts, so a request enqueued during its first steps joins this queue
    // instead of starting a second routine that would send the same front again.
    ch.running = true;
    StartRoutine(RoutineName(kind), RunRequest(kind));
  }
}

// Drains one channel, front first, and ends when the queue is empty; the next Enqueue starts it
// anew. A failing front holds back everything behind it, which keeps purchases and reports in
// order, while other kinds go on in their own channels.
engine::Routine Internet::RunRequest(Kind kind) {
  Channel& ch = channel(kind);
  const char* name = RoutineName(kind);
  while (!ch.queue.empty()) {
    // The reference holds across the post: Enqueue touches only the back of the queue, and
    // FlushUploads leaves a front that is in flight in place.
    Pending& p = *ch.queue.front();
    std::shared_ptr<engine::HttpRequest> r;
    if (serviceUrl.empty()) {
      // Without an address a ready-made network failure stands in for the post, so the request
      // takes the usual back-off path and goes out once SetServiceUrl supplies one.
      r = std::make_shared<engine::HttpRequest>();
      r->done = r->networkError = true;
      r->error = "No game service address";
    } else {
      r = http().PostForm(Url(p.script, p.tick), p.body);
      ch.request = r;
      ch.inFlight = true;
      co_await r->Completion();
      ch.inFlight = false;
      ch.request.reset();
    }
    if (r->ok()) {
      if (p.attempts > 0) engine::log::Info("{}: answered after {} retries", name, p.attempts);
      // Taken off the queue before the callback runs, because callbacks look at the queue: the
      // building one tests whether it is empty, and a fetch of the same kind asked for inside
      // would otherwise be dropped. The local pointer keeps the callback alive while it runs.
      std::unique_ptr<Pending> done = std::move(ch.queue.front());
      ch.queue.pop_front();
      if (done->onSuccess) done->onSuccess(r->response);
      continue;
    }
    // Neither callback is told of a cancelled request.
    if (r->cancelled) {  // shutting down or flushed at quit: never sent again
      ch.queue.pop_front();
      continue;
    }
    // A 503 or a 429 is tried again with the same form; a 404 is given up, and the routine moves
    // on to the next request.
    const bool transient = r->networkError || r->status >= 500 || r->status == 429;
    if (!transient) {
      // The service refuses a malformed request; sending it again cannot mend it.
      engine::log::Error("{}: {} from {}, not retried", name, r->error, p.script);
      std::unique_ptr<Pending> given_up = std::move(ch.queue.front());
      ch.queue.pop_front();
      if (given_up->onGiveUp) given_up->onGiveUp(r->error);
      continue;
    }
    ++p.attempts;
    p.lastError = r->error;
    const double wait = BackoffSeconds(p.attempts);
    engine::log::Warn("{}: {} (attempt {}, next in {} s)", name, r->error, p.attempts, wait);
    ch.retryAt = time().unscaledTime + wait;
    ch.waiting = true;
    // The condition reads retryAt afresh each time, so SetServiceUrl can end the wait by zeroing
    // it. Afterwards the loop must test the queue again and not use `p`, since FlushUploads may
    // have erased the waiting front.
    co_await engine::Until([this, &ch] { return time().unscaledTime >= ch.retryAt; });
    ch.waiting = false;
  }
  ch.running = false;
}

// A request in flight still ends at the old address; should it fail, its retry goes to the new
// one, because the URL is put together for each attempt.
void Internet::SetServiceUrl(std::string url) {
  if (url != serviceUrl) lastAppliedNow_.reset();  // another service keeps its own clock
  serviceUrl = std::move(url);
  for (auto& ch : channels_) ch->retryAt = 0;  // those waiting try the new address at once
}

int Internet::pendingRequests() const {
  int n = 0;
  for (const auto& ch : channels_) n += static_cast<int>(ch->queue.size());
  return n;
}

// Reports the channel front with the most failed attempts. A front whose retry is in flight still
// counts, with 0 seconds, so the notice does not flicker between attempts.
std::optional<Internet::RetryState> Internet::retrying(std::optional<Kind> kind) const {
  std::optional<RetryState> out;
  for (size_t i = 0; i < channels_.size(); ++i) {
    if (kind && static_cast<size_t>(*kind) != i) continue;
    const Channel& ch = *channels_[i];
    if (ch.queue.empty() || ch.queue.front()->attempts == 0) continue;
    const Pending& p = *ch.queue.front();
    if (!out || p.attempts > out->attempts) {
      out = RetryState{p.lastError,
                       ch.waiting ? std::max(0.0, ch.retryAt - time().unscaledTime) : 0.0,
                       p.attempts};
    }
  }
  return out;
}

// Blocks the calling thread, pumping the client itself, since no more frames may come to drive the
// coroutines. The steps are: turn held uploads into requests, collect or post what is left, wait,
// then cancel the rest.
void Internet::FlushUploads(double seconds) {
  if (!http_ || !hasOwner()) return;
  // An own upload asked for early is built only if the army has become ready by now; otherwise it
  // is left out, so a scene's unfinished army never replaces the player's record.
  if (ownWanted_ && armyReady() && Z::myUnits) {
    ownWanted_ = false;
    deferredOwn_ = SaveForm(true);
  }
  // Held uploads go now, past the gate: quitting is their last chance.
  if (deferredOwn_) PostSave(true, *std::exchange(deferredOwn_, std::nullopt));
  if (deferredEnemy_) PostSave(false, *std::exchange(deferredEnemy_, std::nullopt));
  // Everything that reports something (not the fetches) is sent at once, side by side.
  std::vector<std::shared_ptr<engine::HttpRequest>> sent;
  for (auto& ch : channels_) {
    // A report already in flight is waited for, not posted twice; fetches are skipped because
    // their answers are of no use at quit.
    if (ch->inFlight && ch->request && ch->queue.front()->policy != Policy::Coalesce)
      sent.push_back(ch->request);
    // Starts behind a front that is in flight. A front waiting for its retry is at index 0 and is
    // posted now, whatever is left of its back-off.
    for (size_t i = ch->inFlight ? 1 : 0; i < ch->queue.size(); ++i) {
      const Pending& p = *ch->queue[i];
      if (p.policy == Policy::Coalesce || serviceUrl.empty()) continue;
      sent.push_back(http_->PostForm(Url(p.script, p.tick), p.body));
    }
    // What was just posted must not go again should the frames go on.
    if (ch->queue.size() > (ch->inFlight ? 1u : 0u))
      ch->queue.erase(ch->queue.begin() + (ch->inFlight ? 1 : 0), ch->queue.end());
  }
  const auto& clock = engine().clock();
  // The deadline is in real time; the round limit beside it comes to 41 for 2 s.
  const double deadline = clock.RealtimeSeconds() + seconds;
  // Bounded by rounds too, so a clock that does not move (tests) cannot hold the quit.
  for (int round = 0; round < static_cast<int>(seconds * 20) + 1; ++round) {
    // Also true for an empty list, so a quit with nothing to report does not wait.
    if (std::all_of(sent.begin(), sent.end(), [](const auto& r) { return r->done; })) break;
    if (clock.RealtimeSeconds() >= deadline) break;
    http_->PumpWaiting(50);
  }
  for (const auto& r : sent) {
    if (!r->done) engine::log::Warn("quit: a request to {} did not complete", r->url);
  }
  // Cancelled requests take the branch in RunRequest that drops them without a retry.
  for (const auto& r : sent) http_->Cancel(r);
}

// ---------------------------------------------------------------------------------------
// Requests and their answers

void Internet::GetUserData() {
  RoutineUser(0, 0, -1);
}
void Internet::BuyPower(int amount) {
  RoutineUser(amount, 0, -1);
}
void Internet::BuyMetal(int amount) {
  RoutineUser(0, amount, -1);
}
// The unit goes out one higher than its type: type 0 is sent as 1.
void Internet::BuyUnit(int typeunit) {
  RoutineUser(0, 0, typeunit + 1);
}
void Internet::GetUserBuilding() {
  RoutineBulding("L", 0, 0);
}
void Internet::BuyBuilding(const std::string& building, float posx, float posz) {
  RoutineBulding(building, posx, posz);
}
void Internet::GetBaseEnemy() {
  RoutineBaseEnemy();
}
void Internet::GetBaseAttacked() {
  RoutineBaseAttacked();
}
void Internet::GetMyUnits() {
  RoutineGetUnits();
}
void Internet::EndBattle(int energy, int metal) {
  RoutineEndBattle(energy, metal);
}

void Internet::BuyUnit(int typeunit,
                       std::function<void(bool answered, const std::string& text)> done) {
  UserRequest(0, 0, typeunit + 1, std::move(done));
}

void Internet::RoutineUser(int buypower, int buymetal, int buyunit) {
  UserRequest(buypower, buymetal, buyunit, {});
}

// Shared by polls and purchases. The form is filled here, at the call, so later changes to Z do
// not reach a request that is still queued.
void Internet::UserRequest(int buypower, int buymetal, int buyunit,
                           std::function<void(bool answered, const std::string& text)> done) {
  std::string model = "unknown";
  if (auto* device = engine().Service<engine::Device>()) model = device->deviceModel();
  Form form{{"localID", Z::localID},
            {"version", Z::version},
            {"nickname", Z::nickname},
            {"buypower", Int(buypower)},
            {"buymetal", Int(buymetal)},
            {"buyunit", Int(buyunit)},
            {"email", Z::email},
            {"tuto", Int(Z::tutorial)},
            {"devicemodel", model},
            {"playedTime", Truncated(Z::playedTime)},
            {"fps", Truncated(averageFps ? averageFps() : 0.0f)}};
  // A plain poll is dropped while another user-data request is on its way; a purchase never.
  const bool poll = buypower == 0 && buymetal == 0 && buyunit == -1;
  Enqueue(
      Kind::User, "manageuser.php", std::move(form), poll ? Policy::Coalesce : Policy::Queue,
      [this, done](const std::string& text) {
        // The order matters: GetValues reads manageuser, SaveData stores what it applied, and
        // `done` comes last so the caller finds Z up to date. `done(true, ...)` says only that an
        // answer came; GetValues may have ignored it.
        manageuser = text;
        // Each user-data answer asks for the building list until one has arrived; repeats are
        // dropped while a building request is pending.
        if (!isRoutineBuildingOK) GetUserBuilding();
        GetValues();
        Z::SaveData();
        if (done) done(true, text);
      },
      [done](const std::string& error) {
        if (done) done(false, error);
      });
}

// Has its own channel, so a user-data request stuck in back-off does not hold it up. The answer is
// not read; the gem count in Z changes only with the next applied user data.
void Internet::RoutineGEM(int buygem, const std::string& transactionID) {
  engine::log::Info("RoutineGEM");
  Form form{{"localID", Z::localID}, {"pseudo", Z::nickname}, {"version", Z::version},
            {"email", Z::email},     {"buygem", Int(buygem)}, {"transactionID", transactionID}};
  Enqueue(Kind::Gem, "manageuser.php", std::move(form), Policy::Queue, {});
}

void Internet::RoutineBulding(const std::string& building, float posx, float posz) {
  // Cleared even when a list fetch is then dropped as a duplicate: that happens only with another
  // building request pending, whose own settle raises the flag again.
  Z::canBuildBuilding = false;
  Form form{{"localID", Z::localID},
            {"building", building},
            {"posx", Truncated(posx)},
            {"posz", Truncated(posz)}};
  // Placement stays refused until every building request has been answered or given up.
  auto settle = [this] { Z::canBuildBuilding = channel(Kind::Building).queue.empty(); };
  Enqueue(
      Kind::Building, "building.php", std::move(form),
      building == "L" ? Policy::Coalesce : Policy::Queue,
      [this, settle, building](const std::string& text) {
        isRoutineBuildingOK = true;
        managebuilding = text;
        buildingAnswerTo = building;
        buildingUpdated = true;
        // This request has already left the queue. With two placements pending, the first answer
        // therefore keeps placement refused and the second allows it.
        settle();
      },
      [this, settle, building](const std::string&) {
        // The placement waiting for this answer must hear that none will come.
        if (building != "L") buildingGivenUp = building;
        settle();
      });
}

void Internet::RoutineBaseEnemy() {
  Enqueue(Kind::BaseEnemy, "multi.php", {{"localID", Z::localID}, {"version", Z::version}},
          Policy::Coalesce, [this](const std::string& text) {
            baseEnemy = text;
            baseEnemyOK = true;
          });
}

void Internet::RoutineEndBattle(int winenergy, int winmetal) {
  Enqueue(Kind::EndBattle, "battle.php",
          {{"localID", Z::localID},
           {"enemyid", Int(Z::enemyId)},
           {"winenergy", Int(winenergy)},
           {"winmetal", Int(winmetal)}},
          Policy::Queue, {});
}

// Copies the record as it is now, so a held upload keeps the enemy id that belonged to it. Callers
// check first that the record exists; the empty fallback only spares an access to a missing value.
Internet::Form Internet::SaveForm(bool isMe) const {
  if (isMe) return {{"units", Z::myUnits.value_or("")}, {"localID", Z::localID}};
  return {{"userdid", Int(Z::enemyId)},
          {"units", Z::enemyUnits.value_or("")},
          {"action", "2"},
          {"localID", Z::localID}};
}

// Each army has its own channel, so under Latest a newer own record can never replace a waiting
// enemy one.
void Internet::PostSave(bool isMe, Form form) {
  Enqueue(isMe ? Kind::SaveOwn : Kind::SaveEnemy, "units.php", std::move(form), Policy::Latest, {});
}

// Neither reads nor sets lastSaveUnit, so a direct call does not delay the next SaveUnit.
void Internet::RoutineSaveUnits(bool isMe) {
  if (isMe && !armyReady()) {
    ownWanted_ = true;  // the army in the scene is not the player's yet
    return;
  }
  if (!(isMe ? Z::myUnits : Z::enemyUnits)) {
    engine::log::Warn("RoutineSaveUnits: no {} army record to upload", isMe ? "own" : "enemy");
    return;
  }
  PostSave(isMe, SaveForm(isMe));
}

void Internet::SaveUnit(bool isMe) {
  if (isMe && !armyReady()) {
    ownWanted_ = true;
    return;
  }
  if (!(isMe ? Z::myUnits : Z::enemyUnits)) {
    engine::log::Warn("SaveUnit: no {} army record to upload", isMe ? "own" : "enemy");
    return;
  }
  const int64_t now = engine().clock().UtcTicks();
  // With the last upload at tick T, a call at T + 4,000,000 (0.4 s) is held and one at T +
  // 10,000,001 goes out. A lastSaveUnit of 0 lets the first call pass.
  if (now - lastSaveUnit < kSaveGateTicks) {
    // Held, not dropped: the latest record of this army goes once the second is over.
    (isMe ? deferredOwn_ : deferredEnemy_) = SaveForm(isMe);
    return;
  }
  // The gate closes for both armies. An older held form of this army is discarded next, or
  // SendDueUploads would later send it over the newer record.
  lastSaveUnit = now;
  (isMe ? deferredOwn_ : deferredEnemy_).reset();
  PostSave(isMe, SaveForm(isMe));
}

// Runs every frame and posts at most one held upload per call.
void Internet::SendDueUploads() {
  if (ownWanted_ && armyReady()) {
    ownWanted_ = false;
    // A form already held is kept; without an army record the early wish simply lapses.
    if (Z::myUnits && !deferredOwn_) deferredOwn_ = SaveForm(true);
  }
  if (!deferredOwn_ && !deferredEnemy_) return;
  const int64_t now = engine().clock().UtcTicks();
  if (now - lastSaveUnit < kSaveGateTicks) return;
  lastSaveUnit = now;
  // The own army goes first. With both held, the enemy form stays in its slot until the gate opens
  // again, about a second later.
  const bool own = deferredOwn_.has_value();
  PostSave(own, *std::exchange(own ? deferredOwn_ : deferredEnemy_, std::nullopt));
}

// Clears the flag before asking, so an earlier report cannot be taken for the new one.
void Internet::RoutineBaseAttacked() {
  baseAttacked = false;
  Enqueue(Kind::BaseAttacked, "attacked.php",
          {{"localid", Z::localID}, {"version", Z::version}, {"action", "0"}}, Policy::Coalesce,
          [this](const std::string& text) {
            Z::attackedby = text;
            // Counted in characters, not bytes: an answer of five or fewer is stored but does not
            // count as an attack.
            if (wire::Utf8Length(text) > 5) baseAttacked = true;
          });
}

// Clearing the flag also makes armyReady() false, so own uploads asked for during the fetch are
// remembered and not sent over the record being loaded.
void Internet::RoutineGetUnits() {
  isUnitsOK = false;
  Enqueue(Kind::GetUnits, "units.php", {{"localID", Z::localID}, {"action", "1"}}, Policy::Coalesce,
          [this](const std::string& text) {
            Z::myUnits = text;
            isUnitsOK = true;
          });
}

// Both callbacks share one copy of `onDone`, and at most one of them runs. A call made while a
// version request is pending is dropped, and its `onDone` is not called.
void Internet::RoutineVersion(std::function<void(bool, const std::string&)> onDone) {
  auto shared = std::make_shared<std::function<void(bool, const std::string&)>>(std::move(onDone));
  Enqueue(
      Kind::Version, "version.php", {{"localID", Z::localID}}, Policy::Coalesce,
      [shared](const std::string& text) {
        if (*shared) (*shared)(true, text);
      },
      [shared](const std::string& error) {
        if (*shared) (*shared)(false, error);
      });
}

// Checks everything before it writes anything, so a rejected answer leaves Z untouched. The raw
// text stays in manageuser either way.
void Internet::GetValues() {
  const auto decoded = wire::DecodeUserData(manageuser);
  if (!decoded) {
    engine::log::Error("user data answer without four fields, ignored: \"{}\"",
                       wire::SanitizeField(manageuser.substr(0, 80)));
    return;
  }
  const wire::UserData& d = decoded->data;
  // Only a strictly earlier time is refused; an answer with the same service time is applied
  // again.
  if (lastAppliedNow_ && d.now < *lastAppliedNow_) {
    // An answer overtaken by a newer one would move resources and the clock back.
    engine::log::Warn("user data answer of service time {} older than the applied {}, ignored",
                      d.now, *lastAppliedNow_);
    return;
  }
  lastAppliedNow_ = d.now;
  Z::now = d.now;
  Z::clockKnown = true;
  Z::gem = ClampInt32(d.gem);
  Z::power = ToFloat(d.energy);
  Z::metal = ToFloat(d.metal);
  // The step only rises: with 7 reached here and 5 in the answer, it stays at 7.
  if (decoded->has_tutorial && d.tutorial > Z::tutorial) Z::tutorial = d.tutorial;
  if (!userDataApplied_) {
    engine::log::Info("user data: gems {} energy {} metal {}, tutorial step {}", Z::gem, d.energy,
                      d.metal, Z::tutorial);
  }
  // Never cleared again, so from here on armyReady() depends on the army fetch alone.
  userDataApplied_ = true;
}

}  // namespace vorkan
