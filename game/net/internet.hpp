#pragma once
// Internet: the game's only client of the game service. It posts the forms of every request
// below the service base URL, keeps the raw answers, turns the user-data answer into the global
// resources of Z, and raises the flags that the battle scene, the building sync and the panels
// poll. One instance lives for the whole run: the first one (made in the loading scene, object
// "Internet") claims `singleton` and survives scene loads; later copies destroy themselves.
//
// Every public operation starts a request routine on this component and returns at once.
// Rules every request follows:
//  - One request of each kind is in flight at a time. A plain poll, a list fetch, an enemy-base,
//    attack-report or army fetch asked for while one of its kind is in flight or waiting is
//    dropped (its answer is coming anyway); purchases, placements, battle reports and gem
//    credits queue behind and are each sent once, in order.
//  - The form is built from the globals when the request is asked for, and a retry sends that
//    same form again (a battle report never goes to the next attack's enemy).
//  - A network error, a time-out (30 s), a 5xx or a 429 answer is retried after a back-off of
//    1 s, doubling up to 30 s; another 4xx is logged once and the request is given up.
//  - A user-data answer older than one already applied (its service time is earlier) changes
//    nothing: resources and the clock never move back.
//  - The own army is not uploaded before the user data and the army record have both been
//    applied (armyReady()); an upload asked for earlier, or dropped by the one-second gate of
//    SaveUnit, is sent as soon as it may be.
// Main thread only; requests complete in Update, so their results show in the same frame.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/ref.hpp"

namespace vorkan::engine {
class GameObject;
class Text;
class HttpClient;
struct HttpRequest;
}  // namespace vorkan::engine

namespace vorkan {

// The four fields of an attack report, read safely: a missing field is empty and `complete`
// tells whether all four were there.
struct AttackReportFields {
  std::string energyLost;
  std::string metalLost;
  std::string date;
  std::string attacker;
  bool complete = false;
};
AttackReportFields ReadAttackReport(std::string_view report);

class Internet : public engine::ComponentOf<Internet> {
 public:
  static engine::Ref<Internet> singleton;

  // --- Set by whoever creates the component ---------------------------------------------
  // Base URL of the service, ending in "/". Empty at Awake: taken from the engine's
  // ServiceLink. SetServiceUrl changes it later (requests waiting to retry go there too).
  std::string serviceUrl;
  // Child object (a path below this one) holding the Text that tells the player, in every
  // scene, that the service cannot be reached and when the game tries again; hidden while
  // nothing waits to retry. The loading scene's own check is shown by LoadGame, not here.
  std::string noticeObject = "ServiceNotice";
  // Source of the "fps" field (the frame-rate monitor's average); 0 when unset.
  static std::function<float()> averageFps;

  // --- Answers and flags (read and cleared by the scenes, as named) ---------------------
  std::string manageuser;            // last user-data answer (manageuser.php)
  std::string managebuilding;        // last building-list answer (building.php)
  std::string baseEnemy;             // last enemy-base answer (multi.php)
  bool isRoutineBuildingOK = false;  // a building list arrived since the battle scene started
  bool baseEnemyOK = false;          // an enemy base arrived since the battle scene started
  bool buildingUpdated = false;      // a building list waits to be applied (building sync clears)
  std::string buildingAnswerTo;      // the command ("L", "B;5", "BT;7") managebuilding answers
  std::string buildingGivenUp;       // a "B;"/"BT;" request given up (4xx); the sync clears it
  bool baseAttacked = false;         // the attack report says attacked; panel not shown yet
  bool isUnitsOK = false;            // the army fetch has completed
  int64_t lastSaveUnit = 0;          // UTC ticks (100 ns) of the last army upload; 0 = none

  // --- Operations ---------------------------------------------------------------------
  void GetUserData();          // RoutineUser(0, 0, -1)
  void BuyPower(int amount);   // RoutineUser(amount, 0, -1)
  void BuyMetal(int amount);   // RoutineUser(0, amount, -1)
  void BuyUnit(int typeunit);  // RoutineUser(0, 0, typeunit + 1)
  // The same purchase, its outcome told once: done(true, answer) when the service answered
  // (after the answer has been applied to Z), done(false, error) when the request was given
  // up. The training queue waits for it before it queues or pays anything.
  void BuyUnit(int typeunit, std::function<void(bool answered, const std::string& text)> done);
  void GetUserBuilding();  // RoutineBulding("L", 0, 0)
  // "B;<model>" places a building at world (posx, posz), truncated toward zero; "BT;<id>"
  // finishes building <id> for gems (posx = posz = 0).
  void BuyBuilding(const std::string& building, float posx, float posz);
  void GetBaseEnemy();                    // RoutineBaseEnemy()
  void GetBaseAttacked();                 // RoutineBaseAttacked()
  void GetMyUnits();                      // RoutineGetUnits()
  void EndBattle(int energy, int metal);  // RoutineEndBattle; -1, -1 after a defeat
  // Uploads Z.myUnits (isMe) or Z.enemyUnits for Z.enemyId, at most one upload (own or enemy)
  // per second: a call inside the second is remembered (the latest per army) and sent when
  // the second is over. Own uploads also wait for armyReady().
  void SaveUnit(bool isMe);
  // Applies `manageuser` to Z: time, gems, energy, metal, and the tutorial step when higher.
  // Fewer than four fields, or an answer older than one applied, changes nothing (logged).
  void GetValues();

  // --- Request routines (callers may start them directly; each returns at once) -----------
  void RoutineUser(int buypower, int buymetal, int buyunit);
  void RoutineGEM(int buygem, const std::string& transactionID);
  void RoutineBulding(const std::string& building, float posx, float posz);
  void RoutineBaseEnemy();
  void RoutineEndBattle(int winenergy, int winmetal);
  void RoutineSaveUnits(bool isMe);  // no gate: SaveUnit is the gated entry
  void RoutineBaseAttacked();
  void RoutineGetUnits();

  // --- State for the loading scene and the quit path -------------------------------------
  // Kinds of request: each has its own queue and at most one in flight.
  enum class Kind {
    User,
    Gem,
    Building,
    BaseEnemy,
    EndBattle,
    SaveOwn,
    SaveEnemy,
    BaseAttacked,
    GetUnits,
    Version,
    Count
  };
  // User data and army record have both been applied since start.
  bool armyReady() const { return userDataApplied_ && isUnitsOK; }
  // Points every later request, and every one waiting to retry, at another base URL.
  void SetServiceUrl(std::string url);
  // The quit path: sends the uploads waiting for the gate at once, then waits for uploads and
  // battle reports in flight for up to `seconds` of real time; the rest is cancelled. Runs by
  // itself (2 s) when the engine quits, after every other component's OnApplicationQuit and
  // the active scene's OnDestroy.
  void FlushUploads(double seconds);
  // Requests asked for and not yet answered or given up (all kinds).
  int pendingRequests() const;
  // The latest failure of any request while one still waits to retry ("" when none): the
  // error line and the seconds until the next attempt.
  struct RetryState {
    std::string error;
    double secondsToRetry = 0;
    int attempts = 0;
  };
  // `kind` limits it to one kind of request.
  std::optional<RetryState> retrying(std::optional<Kind> kind = std::nullopt) const;
  // The client the requests go through (the loading scene's version check shares it).
  engine::HttpClient& http();

  // The version request of the loading scene, with the same rules (retry, back-off, one in
  // flight). `onDone(true, text)` on an answer, `onDone(false, error)` when given up (4xx).
  void RoutineVersion(std::function<void(bool ok, const std::string& text)> onDone);

  void Awake() override;
  void Start() override;  // finds the notice among the children
  void Update() override;
  void OnDestroy() override;
  void OnApplicationQuit() override;

  // Back-off before retry attempt n (1-based): 1 s, 2 s, 4 s, ... at most 30 s.
  static double BackoffSeconds(int attempt);

  Internet();
  Internet(const Internet& other);
  ~Internet() override;

 private:
  struct Pending;  // one request: its form as first built, attempts, last error
  struct Channel;  // per kind: the queue (front in flight) and its routine's state
  enum class Policy { Coalesce, Queue, Latest };
  using Form = std::vector<std::pair<std::string, std::string>>;
  void UserRequest(int buypower, int buymetal, int buyunit,
                   std::function<void(bool answered, const std::string& text)> done);
  void Enqueue(Kind kind, std::string script, Form form, Policy policy,
               std::function<void(const std::string&)> onSuccess,
               std::function<void(const std::string&)> onGiveUp = {});
  engine::Routine RunRequest(Kind kind);
  void SendDueUploads();
  void PostSave(bool isMe, Form form);
  Form SaveForm(bool isMe) const;
  std::string Url(const std::string& script, int tick) const;
  Channel& channel(Kind kind) { return *channels_[static_cast<size_t>(kind)]; }
  const Channel& channel(Kind kind) const { return *channels_[static_cast<size_t>(kind)]; }

  void RefreshNotice();

  std::unique_ptr<engine::HttpClient> http_;
  engine::Ref<engine::GameObject> notice_;
  engine::Ref<engine::Text> noticeText_;
  std::vector<std::unique_ptr<Channel>> channels_;
  bool userDataApplied_ = false;
  std::optional<double> lastAppliedNow_;  // service time of the newest applied user data
  // Uploads held back by the one-second gate: the form of the latest call per army. An own
  // upload asked for before armyReady() is `ownWanted_` and built when it may go.
  std::optional<Form> deferredOwn_, deferredEnemy_;
  bool ownWanted_ = false;
};

}  // namespace vorkan
