/*
 * Turns one decoded game request into one reply by running the rules inside a store transaction.
 * Handle decodes the form and picks a handler; the handler checks fields, charges the sender
 * through Limit, hashes the identity and passes a lambda to RunTx, which commits, retries and
 * logs. Control leaves a handler early by exception: BadRequest for a malformed form, RateLimited
 * for a flood, both turned into replies in Handle. A rule that says no is not an exception: it
 * goes into a Refusal, and the transaction still commits. Lambdas may run several times, so they
 * work on copies of rows and leave the parsed input unchanged.
 */
#include "server/service.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <thread>
#include <vector>

#include "engine/core/log.hpp"
#include "game/net/wire_form.hpp"
#include "game/net/wire_number.hpp"
#include "game/net/wire_records.hpp"
#include "server/identity.hpp"
#include "server/rules.hpp"

namespace vorkan::server {

namespace log = engine::log;

namespace {

// A malformed request: answered 400 with the reason.
struct BadRequest {
  // Sent back as the reply body and also written to the log, so client text quoted in it goes
  // through Printable first.
  std::string reason;
  // Handle raises this to 413 for an oversized body; the other throws keep 400.
  int status = 400;
};

// Over a request limit: answered 429. `first`: the client's first refusal in this window.
struct RateLimited {
  // Lets TooMany count refused clients apart from refused requests: ten refusals of one client in
  // a window add ten to one counter and one to the other.
  bool first = false;
};

// Both refusing verdicts count as refused here; callers that need to tell the first one apart
// compare the verdict themselves.
bool Refused(RateLimiter::Verdict v) {
  return v != RateLimiter::Verdict::Allowed;
}

// What the rules turned down in a well-formed request: logged once after the transaction.
class Refusal {
 public:
  // A later call replaces the earlier reason, so handlers test empty() before trying the next step
  // when the first reason should stand.
  void Set(std::string reason) { reason_ = std::move(reason); }
  bool empty() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  // Empty means nothing was refused, so a reason must hold some text to be noticed by RunTx.
  std::string reason_;
};

constexpr int64_t kInt32Max = 2147483647;
// Bound for amounts sent by clients. At 10^12 they are far below 2^53, so converting one to the
// double used for energy and metal is exact, and adding one to a 64-bit gem count stays far from
// overflow.
constexpr int64_t kAmountMax = 1'000'000'000'000LL;

// Bounds client text before it is quoted in an error: at most 40 bytes are kept and "..." is
// added, so the result has at most 43 bytes however long the field name was.
std::string Printable(std::string_view s) {
  std::string out = RemoveControls(s);
  if (out.size() > 40) out = out.substr(0, 40) + "...";
  return out;
}

// Checks a form against the exact field list of one request kind and reads typed values.
class FormReader {
 public:
  // Throws BadRequest unless the form holds exactly the listed names, in whatever order. The
  // reader keeps a reference to `fields`, so the vector must outlive it; here it belongs to
  // Handle, which outlives the handler call.
  FormReader(const std::vector<wire::FormField>& fields,
             std::initializer_list<std::string_view> names)
      : fields_(fields) {
    // Small lists (at most eleven fields): plain loops beat any map here.
    for (const auto& f : fields) {
      bool known = false;
      for (std::string_view n : names) known = known || f.name == n;
      if (!known) throw BadRequest{"unknown field " + Printable(f.name)};
    }
    // Duplicates are refused rather than resolved, since Find would silently take the first one.
    // This also has to run before the size comparison: with names {a, b}, the form a, a has the
    // right count and yet lacks b.
    for (size_t i = 0; i < fields.size(); ++i) {
      for (size_t j = i + 1; j < fields.size(); ++j) {
        if (fields[i].name == fields[j].name)
          throw BadRequest{"duplicate field " + Printable(fields[i].name)};
      }
    }
    // Every field known and none twice: the counts match exactly when none is missing.
    if (fields.size() != names.size()) {
      for (std::string_view n : names) {
        if (!Find(n)) throw BadRequest{"missing field " + std::string(n)};
      }
    }
  }

  // `name` must be one of the names given to the constructor, which has proved it present; with
  // another name the null result of Find would be dereferenced.
  const std::string& Text(const char* name) const { return *Find(name); }

  // Parses twice so that the error can tell two cases apart: the first parse, over the full 64-bit
  // range, decides whether the text is a number at all, the second applies min and max, both
  // inclusive. As with Text, `name` must be in the constructor's list.
  int64_t Int(const char* name, int64_t min, int64_t max) const {
    const std::string& v = *Find(name);
    if (!wire::ParseStrictInt(v, INT64_MIN, INT64_MAX)) {
      // Nineteen-plus digit numbers fail the 64-bit parse too: call them out of range.
      bool digits = !v.empty();
      // Allows digits with one leading minus that has something after it. "99999999999999999999"
      // passes and is called out of range; "12a", "-" and the empty text are called not a whole
      // number.
      for (size_t i = 0; i < v.size(); ++i)
        digits =
            digits && ((v[i] >= '0' && v[i] <= '9') || (i == 0 && v[i] == '-' && v.size() > 1));
      throw BadRequest{std::string("field ") + name +
                       (digits ? " out of range" : " is not a whole number")};
    }
    const auto parsed = wire::ParseStrictInt(v, min, max);
    if (!parsed) throw BadRequest{std::string("field ") + name + " out of range"};
    return *parsed;
  }

  bool Has(const char* name) const { return Find(name) != nullptr; }

 private:
  // The pointer leads into the caller's vector and is valid as long as that vector is unchanged;
  // null when the field is absent.
  const std::string* Find(std::string_view name) const {
    for (const auto& f : fields_)
      if (f.name == name) return &f.value;
    return nullptr;
  }
  const std::vector<wire::FormField>& fields_;
};

// Needed before a FormReader exists: Handle looks for a telling field to choose the handler, and
// the handler's reader then demands that handler's exact list.
bool HasField(const std::vector<wire::FormField>& fields, std::string_view name) {
  for (const auto& f : fields)
    if (f.name == name) return true;
  return false;
}

// The length limit counts bytes here, unlike the text fields, which are measured in characters.
// Control characters make the identity a bad request instead of being removed, because two
// different identities could otherwise become the same one.
void CheckIdentity(const std::string& id, const Content& c) {
  if (id.empty()) throw BadRequest{"empty identity"};
  if (id.size() > c.max_identity) throw BadRequest{"identity too long"};
  if (RemoveControls(id) != id) throw BadRequest{"identity with control characters"};
}

// `max` counts characters, not bytes: two accented letters take four bytes in UTF-8 and count as
// two. The value itself is left as it came.
void CheckPlainText(const char* name, const std::string& value, size_t max) {
  if (wire::Utf8Length(value) > max) throw BadRequest{std::string("field ") + name + " too long"};
}

// A player-chosen text: control characters removed, then at most `max` characters.
// Returns false when it is too long.
bool CleanText(const std::string& in, size_t max, std::string& out) {
  // Filled even when the result is false: OnUserPoll cuts this cleaned text down for a new account
  // whose name is too long.
  out = RemoveControls(in);
  return wire::Utf8Length(out) <= max;
}

// The first `max` characters of valid UTF-8 text.
std::string CutUtf8(const std::string& text, size_t max) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, the others start one, so the cut falls on a
    // character boundary. For "aéb" with max 2, the third start is the b at byte 3, and the first
    // three bytes, "aé", are returned.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == max)
      return text.substr(0, i);
  }
  return text;
}

std::vector<wire::BuildingRecord> ToRecords(const std::vector<Building>& buildings) {
  std::vector<wire::BuildingRecord> out;
  out.reserve(buildings.size());
  for (const auto& b : buildings) out.push_back({b.id, b.model, b.x, b.z, b.ready_at});
  return out;
}

// Carries the service time along with the balances. Callers apply production to the account first,
// so the amounts are those of `now` even when that row is not written back.
Reply UserReply(const Account& a, int64_t now) {
  return {200,
          wire::EncodeUserData({static_cast<double>(now), a.gems, a.energy, a.metal, a.tutorial})};
}

Reply Ok() {
  return {200, "ok"};
}
// Answers 200 because the request was well-formed. The lambda returns normally after this, so
// whatever it wrote before is still committed; the reason reaches the log through RunTx.
Reply Refused(Refusal& refusal, std::string reason) {
  refusal.Set(reason);
  return {200, "refused: " + reason};
}

// A default record in the normal encoding, so a client without an opponent gets an answer of the
// usual form instead of an empty body.
std::string EmptyEnemyBase() {
  return wire::EncodeEnemyBase({});
}

// The most loot a win may claim from a defender whose resources were `recorded`: half, as the
// client computes it from the whole number it was sent (its 32-bit float included).
int64_t LootCap(double recorded) {
  const auto whole = static_cast<int64_t>(std::floor(std::max(0.0, recorded)));
  // A 32-bit float holds whole numbers exactly up to 2^24, so above that the client's half may
  // come out higher than the true one. For 16777219 the float becomes 16777220 and its half
  // 8388610, while integer division gives 8388609; taking the larger of the two keeps such an
  // honest claim from being refused.
  const auto as_float = static_cast<int64_t>(static_cast<float>(whole) * 0.5f);
  return std::max(whole / 2, as_float);
}

// Rounds down and turns a negative amount into 0: 1234.7 gives 1234. Rounding up would let more be
// taken than the account holds.
int64_t Whole(double v) {
  return static_cast<int64_t>(std::floor(std::max(0.0, v)));
}

}  // namespace

// The comparison is exact, case included; other names give nullopt. The table must agree with
// ScriptName, which maps the same endpoints back to names for the logs.
std::optional<Endpoint> EndpointFromScript(std::string_view script) {
  static constexpr std::pair<const char*, Endpoint> kScripts[] = {
      {"manageuser.php", Endpoint::ManageUser}, {"building.php", Endpoint::Building},
      {"units.php", Endpoint::Units},           {"multi.php", Endpoint::Multi},
      {"battle.php", Endpoint::Battle},         {"attacked.php", Endpoint::Attacked},
      {"version.php", Endpoint::Version}};
  for (const auto& [name, ep] : kScripts)
    if (script == name) return ep;
  return std::nullopt;
}

// Returns string literals, so the pointer stays valid for as long as the program runs and can be
// kept in log keys without copying.
const char* ScriptName(Endpoint e) {
  switch (e) {
    case Endpoint::ManageUser:
      return "manageuser.php";
    case Endpoint::Building:
      return "building.php";
    case Endpoint::Units:
      return "units.php";
    case Endpoint::Multi:
      return "multi.php";
    case Endpoint::Battle:
      return "battle.php";
    case Endpoint::Attacked:
      return "attacked.php";
    case Endpoint::Version:
      return "version.php";
  }
  return "?";
}

// Three separate budgets: limiter_ is charged per identity, account_limiter_ per address for new
// accounts, bad_limiter_ per address for malformed requests. The account limiter counts per
// minute, so its callers must pass minutes, not seconds, as the time.
Service::Service(Store& store, const Content& content, ServiceOptions options)
    : store_(store),
      content_(content),
      options_(options),
      limiter_(content.requests_per_second),
      account_limiter_(content.new_accounts_per_minute),
      bad_limiter_(content.requests_per_second) {}

namespace {

// Runs `logic(tx, refusal)` in one transaction: first in `mode`, again as a writer when a
// read transaction turns out to need a write, and again after a transient conflict.
// Requests that often change nothing (a refused placement, an unchanged army) start as
// readers: they then take no lock and, on PostgreSQL, force no commit to disk.
// What a transaction runs with: the store, the counters and the log of one request.
struct TxEnv {
  // Members are references to the service's own objects, so building one of these per request
  // copies nothing but the time.
  Store& store;
  ServiceCounters& counters;
  LogLimiter& warnings;
  int64_t now;
};

// `logic` may run up to eight times, so it must not move from or change what it captured, and
// outside effects in it should come after the last point where it can be interrupted. Exceptions
// that are not caught here, RateLimited among them, pass through to Handle before Commit is
// reached.
template <class F>
Reply RunTx(const TxEnv& env, const char* script, TxMode mode, F&& logic) {
  Store& store = env.store;
  ServiceCounters& counters = env.counters;
  constexpr int kAttempts = 8;
  for (int attempt = 1;; ++attempt) {
    // Fresh for each attempt, so a reason from an attempt that was rolled back is neither logged
    // nor mistaken for one of the rerun.
    Refusal refusal;
    try {
      auto tx = store.Begin(mode);
      Reply reply = logic(*tx, refusal);
      tx->Commit();
      // Logged after Commit: a conflict at commit would otherwise put the same refusal in the log
      // once per attempt.
      if (!refusal.empty())
        env.warnings.Warn(std::string("refused ") + script, env.now,
                          fmt::format("refused {}: {}", script, refusal.reason()));
      return reply;
    } catch (const NeedsWrite&) {
      // Stays Write for the remaining attempts. The switch uses up one attempt, which leaves seven
      // for transient conflicts.
      mode = TxMode::Write;
    } catch (const TransientStoreError& e) {
      if (attempt >= kAttempts) {
        counters.store_busy.fetch_add(1, std::memory_order_relaxed);
        log::Warn("{}: store busy after {} attempts: {}", script, attempt, e.what());
        return {503, "busy, try again"};
      }
      counters.store_retries.fetch_add(1, std::memory_order_relaxed);
      // The pause grows with the attempt number, 1 ms, then 2 ms and so on, giving the competing
      // transaction time to end. Seven conflicts in a row wait 28 ms in all before the eighth
      // gives up with 503.
      std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
    } catch (const std::exception& e) {
      log::Error("{} failed: {}", script, e.what());
      return {500, "internal error"};
    }
  }
}

// Expects the hashed identity and leaves the id to InsertAccount. Production counts from `now`, so
// a new account starts with exactly the configured resources.
Account NewAccount(const Content& c, std::string identity, int64_t now) {
  Account a;
  a.identity = std::move(identity);
  a.gems = c.start_gems;
  a.energy = c.start_energy;
  a.metal = c.start_metal;
  a.res_at = now;
  a.tutorial = c.start_tutorial;
  a.created_at = now;
  a.rebuilt_at = now;
  std::vector<PendingUnit> grant;
  // The index in tutorial_army is the unit model and the value its count: {2, 0, 1} grants models
  // 0, 0 and 2. They are pending units that are ready at once, so the client's next army upload
  // can field them through ApplyOwnUpload.
  for (size_t m = 0; m < c.tutorial_army.size(); ++m)
    for (int i = 0; i < c.tutorial_army[m]; ++i) grant.push_back({static_cast<int>(m), now});
  a.pending = EncodePending(grant);
  return a;
}

}  // namespace

// Uses KiB when the limit is a whole number of them: 65536 gives "body over 64 KiB", 1000 gives
// "body over 1000 bytes".
std::string BodyOverLimit(size_t limit) {
  if (limit % 1024 == 0) return "body over " + std::to_string(limit / 1024) + " KiB";
  return "body over " + std::to_string(limit) + " bytes";
}

// Refers to data owned by Handle and its caller, so it must not be kept beyond the handler call.
struct Service::Request {
  const std::vector<wire::FormField>& fields;
  int64_t now;
  std::string_view peer;
};

// Handlers call this once the form has passed its checks and before they open a transaction. A
// malformed request thus throws before being charged here and is charged in Handle instead, so
// neither kind is charged twice to its identity, and a refused one costs no store work.
void Service::Limit(const std::string& identity, int64_t now) {
  const RateLimiter::Verdict v = limiter_.Check(identity, now);
  if (Refused(v)) throw RateLimited{v == RateLimiter::Verdict::FirstRefusal};
}

Reply Service::Handle(Endpoint endpoint, std::string_view body, int64_t now,
                      std::string_view peer) {
  const char* script = ScriptName(endpoint);
  // Requests drive the log summaries: held-back warnings are written when a later call arrives
  // with a newer time.
  warnings_.Flush(now);
  // Declared outside the try block because the handler for bad requests needs it after the decoded
  // fields are gone.
  std::string identity;  // charged for a bad request too, when the form names one
  try {
    if (body.size() > content_.max_body_bytes)
      throw BadRequest{BodyOverLimit(content_.max_body_bytes), 413};
    std::vector<wire::FormField> fields;
    std::string error;
    if (!wire::DecodeForm(body, fields, error)) throw BadRequest{error};
    // Both spellings are read because the attack report uses the lower-case one. An identity over
    // the size limit is not taken, so it cannot become a limiter key; such a request is charged by
    // address alone.
    for (const auto& f : fields)
      if ((f.name == "localID" || f.name == "localid") && f.value.size() <= content_.max_identity)
        identity = f.value;
    const Request q{fields, now, peer};
    switch (endpoint) {
      case Endpoint::Version:
        return OnVersion(q);
      case Endpoint::ManageUser:
        // Two kinds of request share this script, told apart by the presence of one field. The
        // chosen handler still refuses a form that mixes the two lists.
        return HasField(fields, "buygem") ? OnGemReport(q) : OnUserPoll(q);
      case Endpoint::Building:
        return OnBuilding(q);
      case Endpoint::Units: {
        if (!HasField(fields, "action")) return OnArmyUpload(q);
        std::string_view action;
        for (const auto& f : fields)
          if (f.name == "action") action = f.value;
        if (action == "1") return OnArmyQuery(q);
        if (action == "2") return OnSurvivors(q);
        throw BadRequest{"field action must be 1 or 2"};
      }
      case Endpoint::Multi:
        return OnEnemyBase(q);
      case Endpoint::Battle:
        return OnBattleResult(q);
      case Endpoint::Attacked:
        return OnAttackReport(q);
    }
    throw BadRequest{"unknown endpoint"};
  } catch (const RateLimited& limited) {
    return TooMany(script, now, limited.first);
  } catch (const BadRequest& bad) {
    // A bad request costs its sender as a good one would: a flood of them is refused with
    // 429 like any other, per identity and per address.
    using V = RateLimiter::Verdict;
    // The identity is charged first, and the address when the identity was not refused, so one
    // request adds at most one refusal to the counters. Without an identity the address alone is
    // charged; without either, the reason is answered directly.
    const V by_identity = identity.empty() ? V::Allowed : limiter_.Check(identity, now);
    const V by_peer =
        Refused(by_identity) || peer.empty() ? V::Allowed : bad_limiter_.Check(peer, now);
    if (Refused(by_identity) || Refused(by_peer))
      return TooMany(script, now, by_identity == V::FirstRefusal || by_peer == V::FirstRefusal);
    counters_.bad_requests.fetch_add(1, std::memory_order_relaxed);
    warnings_.Warn(std::string("bad request ") + script, now,
                   fmt::format("bad request {}: {}", script, bad.reason));
    return {bad.status, bad.reason};
  }
}

// `first` must come from the limiter's verdict. The warning key includes the script, so floods on
// different scripts are summed up separately.
Reply Service::TooMany(const char* script, int64_t now, bool first) {
  // Counted, and summed up in the log rather than written one by one.
  counters_.rate_limited.fetch_add(1, std::memory_order_relaxed);
  if (first) counters_.rate_limited_clients.fetch_add(1, std::memory_order_relaxed);
  warnings_.Warn(std::string("rate limited ") + script, now,
                 fmt::format("rate limited {}", script));
  return {429, "too many requests"};
}

// Returns whether the caller may still answer a refusal of its own to this address. It draws on
// the same budget as malformed forms, and a false result has already been counted and logged by
// TooMany, whose reply is not used. An empty address is let through uncharged.
bool Service::AllowRefusal(std::string_view peer, int64_t now) {
  warnings_.Flush(now);
  if (peer.empty()) return true;
  const RateLimiter::Verdict v = bad_limiter_.Check(peer, now);
  if (!Refused(v)) return true;
  TooMany("http", now, v == RateLimiter::Verdict::FirstRefusal);
  return false;
}

Reply Service::OnVersion(const Request& q) {
  FormReader r(q.fields, {"localID"});
  CheckIdentity(r.Text("localID"), content_);
  Limit(r.Text("localID"), q.now);
  // Comes from the options given at start, so this request needs no transaction.
  return {200, wire::FormatInt(options_.version)};
}

Reply Service::OnGemReport(const Request& q) {
  const Content& c = content_;
  const int64_t now = q.now;
  FormReader r(q.fields, {"localID", "pseudo", "version", "email", "buygem", "transactionID"});
  const std::string& id = r.Text("localID");
  CheckIdentity(id, c);
  r.Int("version", 0, kInt32Max);
  const int64_t buygem = r.Int("buygem", 0, kAmountMax);
  CheckPlainText("pseudo", r.Text("pseudo"), 1024);
  CheckPlainText("email", r.Text("email"), 1024);
  CheckPlainText("transactionID", r.Text("transactionID"), c.max_transaction_id);
  Limit(id, now);
  const std::string hash = HashIdentity(id);
  // Begins as a reader because a refused report writes nothing; UpdateAccount on the accepted path
  // makes RunTx start again as a writer.
  return RunTx(
      {store_, counters_, warnings_, q.now}, "manageuser.php", TxMode::Read,
      [&](Transaction& tx, Refusal& refusal) {
        auto acc = tx.FindAccount(hash);
        if (!acc) return Refused(refusal, "gem report from an unknown identity");
        Account a = *acc;
        // Applied to the copy before the limits are checked, so a refused report also answers with
        // current resources. Nothing is lost by not storing it: the row keeps its old res_at and
        // the same span is computed again next time.
        ApplyProduction(c, a, tx.ListBuildings(a.id), now);
        // The service clock starts at midnight UTC, so this division gives UTC days: 86399 is day
        // 0 and 86400 is day 1.
        const int64_t day = now / 86400;
        if (buygem <= 0) {
          refusal.Set("gem report without gems");
        } else if (a.gem_last_at >= 0 && now - a.gem_last_at < c.gem_min_interval_seconds) {
          refusal.Set("gem report within " + wire::FormatInt(c.gem_min_interval_seconds) +
                      " s of the last one");
        } else if (a.gem_day == day && a.gem_day_count >= c.gem_max_per_day) {
          refusal.Set("gem reports over the daily limit of " + wire::FormatInt(c.gem_max_per_day));
        }
        if (!refusal.empty()) return UserReply(a, now);
        // A report above the maximum is cut to it, not refused, and still uses up one of the day's
        // reports.
        a.gems += std::min(buygem, c.gem_max_per_report);
        a.gem_last_at = now;
        // The count belongs to gem_day, so it restarts at 1 on another day and must be set before
        // gem_day is overwritten below.
        a.gem_day_count = a.gem_day == day ? a.gem_day_count + 1 : 1;
        a.gem_day = day;
        tx.UpdateAccount(a);
        return UserReply(a, now);
      });
}

Reply Service::OnUserPoll(const Request& q) {
  const Content& c = content_;
  const int64_t now = q.now;
  const char* script = "manageuser.php";
  FormReader r(q.fields, {"localID", "version", "nickname", "buypower", "buymetal", "buyunit",
                          "email", "tuto", "devicemodel", "playedTime", "fps"});
  const std::string& id = r.Text("localID");
  CheckIdentity(id, c);
  r.Int("version", 0, kInt32Max);
  const int64_t buypower = r.Int("buypower", 0, kAmountMax);
  const int64_t buymetal = r.Int("buymetal", 0, kAmountMax);
  // -1 means no purchase. Other values are one above the model index, so 3 buys model 2.
  const int64_t buyunit = r.Int("buyunit", -1, 1000);
  // Capped instead of refused, so a client that reports a higher step than the content knows still
  // gets its poll processed.
  const int64_t tuto = std::min<int64_t>(r.Int("tuto", 0, kInt32Max), c.max_tutorial);
  const int64_t played = r.Int("playedTime", 0, kAmountMax);
  const int64_t fps = r.Int("fps", 0, 100000);
  std::string nickname, email, device;
  const bool nickname_ok = CleanText(r.Text("nickname"), c.max_nickname, nickname);
  const bool email_ok = CleanText(r.Text("email"), c.max_email, email);
  if (!CleanText(r.Text("devicemodel"), c.max_device_model, device))
    throw BadRequest{"field devicemodel too long"};
  Limit(id, now);
  // An over-long name is not taken (the stored one stays; a new account gets its first
  // characters) but the rest of the poll still counts: the client lets a player type any
  // length, and refusing every poll would freeze that player's tutorial and purchases for good.
  if (!nickname_ok)
    warnings_.Warn("refused manageuser.php", now,
                   fmt::format("refused {}: nickname over {} characters", script, c.max_nickname));
  if (!email_ok)
    warnings_.Warn("refused manageuser.php", now,
                   fmt::format("refused {}: email over {} characters", script, c.max_email));
  const std::string hash = HashIdentity(id);
  const std::string_view peer = q.peer;
  // Most of the work is on copies, and the write comes at the end if something changed, so a poll
  // without news finishes as a reader.
  return RunTx(
      {store_, counters_, warnings_, q.now}, script, TxMode::Read,
      [&](Transaction& tx, Refusal& refusal) {
        auto acc = tx.FindAccount(hash);
        if (!acc) {
          Account n = NewAccount(c, hash, now);
          n.nickname = nickname_ok ? nickname : CutUtf8(nickname, c.max_nickname);
          n.email = email_ok ? email : CutUtf8(email, c.max_email);
          n.device_model = device;
          n.played_time = played;
          n.fps = static_cast<int>(fps);
          // In the read attempt this throws NeedsWrite, and the whole lambda starts again in a
          // writing transaction.
          n.id = tx.InsertAccount(n);
          // Checked once the insert is certain (a read attempt stops at the insert), so a rerun
          // counts once; a refusal rolls the insert back.
          const bool local = peer.empty() || peer == "127.0.0.1" || peer == "::1";
          if (!local) {
            // Passing minutes makes the limiter's window one minute: times 60 to 119 fall in
            // minute 1, and 120 opens minute 2. The throw leaves RunTx before Commit.
            const RateLimiter::Verdict v = account_limiter_.Check(peer, now / 60);
            if (Refused(v)) throw RateLimited{v == RateLimiter::Verdict::FirstRefusal};
          }
          log::Info("new account {}", n.id);
          acc = n;
        }
        const auto buildings = tx.ListBuildings(acc->id);
        // Kept without production so that a refused purchase can be answered from it; the line
        // below then brings it to `now`, and `a` starts from the result.
        Account before = *acc;
        ApplyProduction(c, before, buildings, now);
        Account a = before;
        bool changed = false;
        // A pack of one resource bought with gems: only a pack the price table sells.
        auto buy_pack = [&](int64_t amount, int64_t price, int64_t GemPack::*pack,
                            double Account::*stock, const std::string& what) {
          const bool sold = std::any_of(c.packs.begin(), c.packs.end(),
                                        [&](const GemPack& p) { return p.*pack == amount; });
          if (!sold) {
            refusal.Set("no " + what + " pack of that amount");
          } else if (a.gems < price) {
            refusal.Set("not enough gems for " + what);
          } else {
            a.gems -= price;
            a.*stock += static_cast<double>(amount);
            changed = true;
          }
        };
        if (buypower > 0) {
          buy_pack(buypower, c.EnergyPackPrice(buypower), &GemPack::energy, &Account::energy,
                   "energy");
        }
        if (refusal.empty() && buymetal > 0) {
          buy_pack(buymetal, c.MetalPackPrice(buymetal), &GemPack::metal, &Account::metal, "metal");
        }
        if (refusal.empty() && buyunit != -1) {
          const UnitModel* unit = c.Unit(buyunit - 1);
          auto pending = DecodePending(a.pending);
          const auto army = wire::DecodeArmy(a.army);
          if (!unit) {
            refusal.Set("no unit model " + wire::FormatInt(buyunit - 1));
          } else if (army.size() + pending.size() >= c.max_units) {
            refusal.Set("army at " + wire::FormatInt(static_cast<int64_t>(c.max_units)) + " units");
          } else if (PlacesTaken(c, army, pending) >= Capacity(c, buildings)) {
            refusal.Set("army at capacity");
          } else if (a.energy < static_cast<double>(unit->energy) ||
                     a.metal < static_cast<double>(unit->metal)) {
            refusal.Set("not enough resources for the unit");
          } else {
            a.energy -= static_cast<double>(unit->energy);
            a.metal -= static_cast<double>(unit->metal);
            // Paid for now, fielded later: the unit waits in the pending list until ready_at, and
            // ApplyOwnUpload moves it into the army when the client reports it.
            pending.push_back({unit->model, now + unit->train_seconds});
            a.pending = EncodePending(pending);
            changed = true;
          }
        }
        // All or nothing: one refused purchase drops the others of this poll, and also the
        // tutorial step and names below. A newly created account remains, since the transaction
        // still commits.
        if (!refusal.empty()) return UserReply(before, now);

        // The tutorial moves forward only. A client reporting step 2 to an account at step 5
        // leaves it at 5 and gets 5 back.
        const int merged = static_cast<int>(std::max<int64_t>(a.tutorial, tuto));
        if (merged != a.tutorial) {
          a.tutorial = merged;
          changed = true;
        }
        const std::string& new_nickname = nickname_ok ? nickname : a.nickname;
        const std::string& new_email = email_ok ? email : a.email;
        if (a.nickname != new_nickname || a.email != new_email) {
          a.nickname = new_nickname;
          a.email = new_email;
          changed = true;
        }
        // Play time grows with each poll, so it is stored once it differs enough from the saved
        // value, or along with a new device. Without the threshold nearly every poll would become
        // a write. The absolute value also catches a time lower than the stored one.
        if (std::llabs(played - a.played_time) >= c.played_time_write_seconds ||
            a.device_model != device) {
          a.played_time = played;
          a.fps = static_cast<int>(fps);
          a.device_model = device;
          changed = true;
        }
        // Production alone does not count as a change, since it can be recomputed from the stored
        // res_at. When a write does happen, it stores the new amounts and the new res_at together.
        if (changed) tx.UpdateAccount(a);
        return UserReply(a, now);
      });
}

Reply Service::OnBuilding(const Request& q) {
  const Content& c = content_;
  const int64_t now = q.now;
  FormReader r(q.fields, {"localID", "building", "posx", "posz"});
  const std::string& id = r.Text("localID");
  CheckIdentity(id, c);
  const int64_t posx = r.Int("posx", -kInt32Max - 1, kInt32Max);
  const int64_t posz = r.Int("posz", -kInt32Max - 1, kInt32Max);
  const std::string& cmd = r.Text("building");
  // Commands are "L" for the list, "B;3" to build model 3 and "BT;17" to finish building 17. They
  // are parsed before Limit and the transaction, so a malformed one is a bad request and not a
  // refusal.
  enum class Kind { List, Build, Finish } kind;
  int64_t arg = 0;
  if (cmd == "L") {
    kind = Kind::List;
  } else if (cmd.rfind("B;", 0) == 0) {
    kind = Kind::Build;
    const auto m = wire::ParseStrictInt(std::string_view(cmd).substr(2), 0, 1000000);
    if (!m) throw BadRequest{"wrong building command"};
    arg = *m;
  } else if (cmd.rfind("BT;", 0) == 0) {
    kind = Kind::Finish;
    const auto b = wire::ParseStrictInt(std::string_view(cmd).substr(3), 1, INT64_MAX);
    if (!b) throw BadRequest{"wrong building command"};
    arg = *b;
  } else {
    throw BadRequest{"wrong building command"};
  }
  Limit(id, now);
  const std::string hash = HashIdentity(id);
  return RunTx({store_, counters_, warnings_, q.now}, "building.php", TxMode::Read,
               [&](Transaction& tx, Refusal& refusal) -> Reply {
                 auto acc = tx.FindAccount(hash);
                 if (!acc) {
                   if (kind != Kind::List) refusal.Set("building command from an unknown identity");
                   // An unknown identity gets an empty body, which differs from the encoded list
                   // that a known player without buildings receives.
                   return {200, ""};
                 }
                 auto buildings = tx.ListBuildings(acc->id);
                 Account a = *acc;
                 if (kind == Kind::Build) {
                   const BuildingModel* m = c.Building(arg);
                   if (!m) {
                     refusal.Set("no building model " + wire::FormatInt(arg));
                   } else if (buildings.size() >= c.max_buildings) {
                     refusal.Set("too many buildings (at most " +
                                 wire::FormatInt(static_cast<int64_t>(c.max_buildings)) + ")");
                   } else if (!OnPlacementLattice(*m, posx, posz)) {
                     refusal.Set("placement outside the area or off the snap");
                   } else if (OverlapsAny(c, *m, posx, posz, buildings)) {
                     refusal.Set("placement overlaps a building");
                   } else {
                     // Brings metal up to `now` before the price is checked, so what was produced
                     // since the last write can be spent. It runs before the new building joins
                     // the list.
                     ApplyProduction(c, a, buildings, now);
                     if (a.metal < static_cast<double>(m->metal)) {
                       refusal.Set("not enough metal");
                     } else {
                       a.metal -= static_cast<double>(m->metal);
                       Building b{0, a.id, m->model, posx, posz, now + m->build_seconds};
                       // The store assigns the id. It is put into the local copy as well, because
                       // the reply lists the new building and the client needs the id for a later
                       // "BT;" command.
                       b.id = tx.InsertBuilding(b);
                       tx.UpdateAccount(a);
                       buildings.push_back(b);
                     }
                   }
                 } else if (kind == Kind::Finish) {
                   auto it = std::find_if(buildings.begin(), buildings.end(),
                                          [&](const Building& b) { return b.id == arg; });
                   if (it == buildings.end()) {
                     refusal.Set("no such building of this player");
                   } else if (it->ready_at <= now) {
                     refusal.Set("building already finished");
                   } else {
                     const int64_t price = FinishPrice(c, it->ready_at, now);
                     if (a.gems < price) {
                       refusal.Set("not enough gems to finish");
                     } else {
                       // Must run while ready_at still holds the old, future time. With ready_at
                       // already moved to `now`, the production step would be given a building
                       // listed as finished for a span in which it was not.
                       ApplyProduction(c, a, buildings, now);
                       a.gems -= price;
                       // Changed in the local list too, since the reply is encoded from that list
                       // and not read again from the store.
                       it->ready_at = now;
                       tx.UpdateBuildingReadyAt(it->id, now);
                       tx.UpdateAccount(a);
                     }
                   }
                 }
                 // Sent after a refusal as well: the list is then unchanged, which shows the
                 // client that its command had no effect.
                 return {200, wire::EncodeBuildingList(ToRecords(buildings))};
               });
}

namespace {

// The "units" field of an army upload or a survivor report, read strictly: a malformed one is
// a bad request.
std::vector<wire::UnitRecord> ArmyField(const FormReader& r, const Content& c) {
  std::vector<wire::UnitRecord> units;
  std::string error;
  // The highest accepted model is the last index of the unit table, so later code can look models
  // up in the content. The record count is bounded by the same max_units that limits purchases.
  if (!wire::ParseArmyStrict(r.Text("units"), static_cast<int>(c.units.size()) - 1, c.max_units,
                             units, error))
    throw BadRequest{error};
  return units;
}

}  // namespace

Reply Service::OnArmyUpload(const Request& q) {
  const Content& c = content_;
  const int64_t now = q.now;
  FormReader r(q.fields, {"units", "localID"});
  const std::string& id = r.Text("localID");
  CheckIdentity(id, c);
  const std::vector<wire::UnitRecord> upload = ArmyField(r, c);
  Limit(id, now);
  const std::string hash = HashIdentity(id);
  return RunTx({store_, counters_, warnings_, q.now}, "units.php", TxMode::Read,
               [&](Transaction& tx, Refusal& refusal) {
                 auto acc = tx.FindAccount(hash);
                 if (!acc) return Refused(refusal, "army upload from an unknown identity");
                 Account a = *acc;
                 const size_t dropped = ApplyOwnUpload(c, a, upload, now);
                 // Clients may upload an unchanged army, so the row is written when one of the two
                 // encoded texts differs; otherwise the transaction stays a reader. Both must be
                 // compared, since fielding a unit also removes it from the pending list.
                 if (a.army != acc->army || a.pending != acc->pending) tx.UpdateAccount(a);
                 if (dropped > 0) {
                   // A partial refusal: the kept units are already stored and will be committed.
                   // Setting the reason gets the drop logged, and the reply begins with "ok" to
                   // show that the rest was taken.
                   refusal.Set(wire::FormatInt(static_cast<int64_t>(dropped)) +
                               " units not owned were dropped");
                   return Reply{200, "ok: " + refusal.reason()};
                 }
                 return Ok();
               });
}

Reply Service::OnArmyQuery(const Request& q) {
  FormReader r(q.fields, {"localID", "action"});
  const std::string& id = r.Text("localID");
  CheckIdentity(id, content_);
  Limit(id, q.now);
  const std::string hash = HashIdentity(id);
  return RunTx({store_, counters_, warnings_, q.now}, "units.php", TxMode::Read,
               [&](Transaction& tx, Refusal&) {
                 auto acc = tx.FindAccount(hash);
                 // The stored text is returned as it is; an unknown identity gets the same empty
                 // body as an account with an empty army.
                 return Reply{200, acc ? acc->army : std::string()};
               });
}

Reply Service::OnSurvivors(const Request& q) {
  const Content& c = content_;
  const int64_t now = q.now;
  FormReader r(q.fields, {"userdid", "units", "action", "localID"});
  const std::string& id = r.Text("localID");
  CheckIdentity(id, c);
  const int64_t defender_id = r.Int("userdid", 0, INT64_MAX);
  const std::vector<wire::UnitRecord> survivors = ArmyField(r, c);
  Limit(id, now);
  const std::string hash = HashIdentity(id);
  return RunTx({store_, counters_, warnings_, q.now}, "units.php", TxMode::Read,
               [&](Transaction& tx, Refusal& refusal) {
                 auto acc = tx.FindAccount(hash);
                 if (!acc) return Refused(refusal, "survivor report from an unknown identity");
                 const auto battle = tx.LatestBattle(acc->id);
                 // The report may arrive before or after the battle result, so both states are
                 // accepted, each with its own inclusive deadline. With a window of 600 s and a
                 // grace of 30 s, a battle created at 1000 accepts it until 1600 while pending, or
                 // until 1230 once settled at 1200. An abandoned battle accepts none.
                 const bool open =
                     battle && battle->defender_id == defender_id &&
                     ((battle->state == BattleState::Pending &&
                       now <= battle->created_at + c.battle_window_seconds) ||
                      ((battle->state == BattleState::Won || battle->state == BattleState::Lost) &&
                       now <= battle->settled_at + c.survivor_report_grace_seconds));
                 if (!open) return Refused(refusal, "no battle against that player");
                 auto def = tx.GetAccount(defender_id);
                 if (!def) return Refused(refusal, "no such defender");
                 Account d = *def;
                 // Runs before the survivors are applied, so units due back by now are compared
                 // with the report too. Afterwards, the rebuild would restore losses of this very
                 // battle for time that passed before it.
                 if (d.is_bot) RebuildBot(c, d, now);
                 const size_t removed = ApplySurvivors(d, survivors);
                 // The second test covers a bot whose army grew back although the report removed
                 // nobody.
                 if (removed > 0 || d.army != def->army) tx.UpdateAccount(d);
                 return Ok();
               });
}

Reply Service::OnEnemyBase(const Request& q) {
  const Content& c = content_;
  const int64_t now = q.now;
  FormReader r(q.fields, {"localID", "version"});
  const std::string& id = r.Text("localID");
  CheckIdentity(id, c);
  r.Int("version", 0, kInt32Max);
  Limit(id, now);
  const std::string hash = HashIdentity(id);
  // Closes the attacker's previous battle, finds an opponent, brings that account up to date and
  // records what was handed out. The recorded battle is what OnBattleResult later checks the claim
  // against.
  auto logic = [&](Transaction& tx, Refusal& refusal) {
    auto acc = tx.FindAccount(hash);
    if (!acc) {
      refusal.Set("enemy base asked by an unknown identity");
      return Reply{200, EmptyEnemyBase()};
    }
    const auto last = tx.LatestBattle(acc->id);
    if (last && last->state == BattleState::Pending) {
      Battle b = *last;
      b.state = BattleState::Abandoned;
      b.settled_at = now;
      tx.UpdateBattle(b);
      // Freed only while this battle's claim is the one on it: once that has run out,
      // another attacker may hold the defender now.
      if (auto d = tx.GetAccount(b.defender_id);
          d && !d->is_bot && d->busy_until == b.created_at + c.battle_window_seconds) {
        d->busy_until = 0;
        tx.UpdateAccount(*d);
      }
    }
    // Only the newest battle is ever read again: the ones before it go.
    if (last) tx.DeleteSettledBattles(acc->id);
    // The search resumes behind the last defender, so repeated requests go round the players
    // instead of meeting the same one. Without an earlier battle it starts behind the attacker's
    // own id.
    const int64_t after = last ? last->defender_id : acc->id;
    // The claim lasts until `now` plus the battle window, the same sum as the new battle's
    // created_at plus the window. The release above recognises its own claim by that equality, so
    // both must keep using the same values.
    std::optional<int64_t> opponent =
        tx.ClaimOpponent(acc->id, now, after + 1, now + c.battle_window_seconds);
    if (!opponent) {
      const auto bots = tx.ListBots();
      if (!bots.empty()) {
        // Bots are the fallback and are not claimed. upper_bound needs the ids in ascending order;
        // with bots 4, 7 and 9, an attacker who last met 7 gets 9, and after 9 the choice wraps to
        // 4.
        auto next = std::upper_bound(bots.begin(), bots.end(), after);
        opponent = next == bots.end() ? bots.front() : *next;
      }
    }
    if (!opponent) {
      refusal.Set("no opponent to hand out");
      return Reply{200, EmptyEnemyBase()};
    }
    // Read after ClaimOpponent so that the full row written back below includes the claim; a copy
    // taken earlier would overwrite it.
    auto def = tx.GetAccount(*opponent);
    if (!def) return Reply{200, EmptyEnemyBase()};
    Account d = *def;
    const auto buildings = tx.ListBuildings(d.id);
    ApplyProduction(c, d, buildings, now);
    if (d.is_bot) RebuildBot(c, d, now);
    // Stored so that the resources and army in the answer match the account when the survivors and
    // the result come in.
    tx.UpdateAccount(d);
    const auto attackers = wire::DecodeArmy(acc->army);
    Battle b;
    b.attacker_id = acc->id;
    b.defender_id = d.id;
    b.created_at = now;
    // Whole numbers are recorded and sent, so the client computes its loot from the same value
    // that LootCap will receive.
    b.energy = static_cast<double>(Whole(d.energy));
    b.metal = static_cast<double>(Whole(d.metal));
    // Army size and earliest win time are fixed at the hand-out, so an army uploaded during the
    // battle does not change what the result is measured against.
    b.attacker_units = static_cast<int>(attackers.size());
    b.earliest_win_at = now + EarliestWinSeconds(c, attackers, buildings);
    b.id = tx.InsertBattle(b);
    wire::EnemyBase base;
    base.id = d.id;
    base.name = d.nickname;
    base.energy = b.energy;
    base.metal = b.metal;
    base.army = EnemyAnswerArmy(c, d.army);
    for (const auto& bd : buildings) base.buildings.push_back({bd.model, bd.x, bd.z});
    return Reply{200, wire::EncodeEnemyBase(base)};
  };
  // Starts as a writer because handing out a base inserts a battle; a read attempt would be
  // wasted.
  return RunTx({store_, counters_, warnings_, now}, "multi.php", TxMode::Write, logic);
}

Reply Service::OnBattleResult(const Request& q) {
  const Content& c = content_;
  const int64_t now = q.now;
  FormReader r(q.fields, {"localID", "enemyid", "winenergy", "winmetal"});
  const std::string& id = r.Text("localID");
  CheckIdentity(id, c);
  const int64_t enemy = r.Int("enemyid", 0, INT64_MAX);
  const int64_t win_e = r.Int("winenergy", -1, kAmountMax);
  const int64_t win_m = r.Int("winmetal", -1, kAmountMax);
  // -1 in both fields reports a defeat, 0 or more in both a win. A win with no loot is valid,
  // which is why `won` tests for 0 and above.
  if ((win_e == -1) != (win_m == -1))
    throw BadRequest{"winenergy and winmetal must both be -1 after a defeat"};
  const bool won = win_e >= 0;
  Limit(id, now);
  const std::string hash = HashIdentity(id);
  return RunTx(
      {store_, counters_, warnings_, q.now}, "battle.php", TxMode::Write,
      [&](Transaction& tx, Refusal& refusal) {
        auto acc = tx.FindAccount(hash);
        if (!acc) return Refused(refusal, "battle result from an unknown identity");
        auto battle = tx.LatestBattle(acc->id);
        // Requiring a pending battle also makes the result count once: the first report settles
        // the battle, and a repeat is refused here.
        if (!battle || battle->state != BattleState::Pending || battle->defender_id != enemy ||
            now > battle->created_at + c.battle_window_seconds)
          return Refused(refusal, "no pending battle against that player");
        // Checked against the amounts recorded at the hand-out, since those are what the client
        // saw. The defender's current amounts are applied further down.
        if (won && (win_e > LootCap(battle->energy) || win_m > LootCap(battle->metal)))
          return Refused(refusal, "loot over half of the defender's resources");
        // Until the service can check a battle itself, a win must at least have been possible:
        // an army on the field when the base was handed out, and time to reach the base.
        const char* implausible = nullptr;
        if (won && battle->attacker_units == 0) {
          implausible = "win without an army on the field";
        } else if (won && now < battle->earliest_win_at) {
          implausible = "win sooner than the army could reach the base";
        }
        if (implausible) {
          // Counted and logged under its own key, so the reason is not put into `refusal`; RunTx
          // would otherwise log it a second time.
          counters_.refused_reports.fetch_add(1, std::memory_order_relaxed);
          warnings_.Warn("cheating suspect", now,
                         fmt::format("cheating suspect: account {} reported a win against {} {} s "
                                     "after the hand-out: {}",
                                     acc->id, enemy, now - battle->created_at, implausible));
          return Reply{200, std::string("refused: ") + implausible};
        }
        auto def = tx.GetAccount(enemy);
        if (!def) return Refused(refusal, "no such defender");
        Account d = *def;
        Account a = *acc;
        // Brought up to `now` before loot is taken, so resources produced since the hand-out are
        // available to cover it.
        ApplyProduction(c, d, tx.ListBuildings(d.id), now);
        int64_t lost_e = 0, lost_m = 0;
        if (won) {
          // The defender may have spent resources since the hand-out. With 1000 recorded, a claim
          // of 500 passes the cap, but if 300 are left, 300 are taken and the attacker gains those
          // 300, so loot does not create resources.
          lost_e = std::min(win_e, Whole(d.energy));
          lost_m = std::min(win_m, Whole(d.metal));
          d.energy -= static_cast<double>(lost_e);
          d.metal -= static_cast<double>(lost_m);
          ApplyProduction(c, a, tx.ListBuildings(a.id), now);
          a.energy += static_cast<double>(lost_e);
          a.metal += static_cast<double>(lost_m);
          tx.UpdateAccount(a);
        }
        if (!d.is_bot) {
          // Written after a failed attack too, with zero losses. The defender's protection starts
          // and the claim is released in the same transaction, so another attacker cannot get in
          // between.
          tx.InsertReport({0, d.id, lost_e, lost_m, FormatServiceDate(now), a.nickname, now});
          d.protected_until = now + c.protection_seconds;
          d.busy_until = 0;
        }
        tx.UpdateAccount(d);
        // Takes the battle out of Pending and starts the grace period in which OnSurvivors still
        // accepts a report.
        battle->state = won ? BattleState::Won : BattleState::Lost;
        battle->settled_at = now;
        tx.UpdateBattle(*battle);
        return Ok();
      });
}

Reply Service::OnAttackReport(const Request& q) {
  FormReader r(q.fields, {"localid", "version", "action"});
  const std::string& id = r.Text("localid");
  CheckIdentity(id, content_);
  r.Int("version", 0, kInt32Max);
  // The allowed range is 0 to 0, so any other action is a bad request.
  r.Int("action", 0, 0);
  Limit(id, q.now);
  const std::string hash = HashIdentity(id);
  // A player without an unread report is answered by the reader alone; marking one as read needs a
  // writer, and RunTx then repeats the lookup.
  return RunTx({store_, counters_, warnings_, q.now}, "attacked.php", TxMode::Read,
               [&](Transaction& tx, Refusal&) {
                 auto acc = tx.FindAccount(hash);
                 if (!acc) return Reply{200, ""};
                 auto report = tx.NewestUnreadReport(acc->id);
                 if (!report) return Reply{200, ""};
                 // Shown once: it goes now, with any read ones an older build kept.
                 tx.MarkReportRead(report->id);
                 tx.DeleteReadReports(acc->id);
                 return Reply{200,
                              wire::EncodeAttackReport({report->energy_lost, report->metal_lost,
                                                        report->date, report->attacker})};
               });
}

// Can be called at each start: levels that already exist are skipped, so raising `count` adds the
// missing ones and lowering it removes none. All bots are created in one transaction, and a
// failure is logged by RunTx but not reported to the caller.
void Service::SeedBots(int count, int64_t now) {
  if (count <= 0) return;
  RunTx({store_, counters_, warnings_, now}, "bots", TxMode::Write,
        [&](Transaction& tx, Refusal&) -> Reply {
          int created = 0;
          for (int level = 1; level <= count; ++level) {
            // Stored as plain text, while player identities pass through HashIdentity first, so a
            // bot is found by this name and not by a client's identity field.
            const std::string identity = "bot:" + std::to_string(level);
            if (tx.FindAccount(identity)) continue;
            Account a;
            a.identity = identity;
            a.is_bot = true;
            a.bot_level = level;
            a.nickname = "Outpost " + std::to_string(level);
            a.energy = static_cast<double>(content_.bots.energy_per_level * level);
            a.metal = static_cast<double>(content_.bots.metal_per_level * level);
            a.res_at = now;
            a.tutorial = content_.max_tutorial;
            a.army = wire::EncodeArmy(BotArmy(content_, level));
            a.created_at = now;
            a.rebuilt_at = now;
            a.id = tx.InsertAccount(a);
            for (Building b : BotBuildings(level)) {
              b.account_id = a.id;
              // Finished from the start, so production and the battle estimate treat the buildings
              // as complete.
              b.ready_at = now;
              tx.InsertBuilding(b);
            }
            tx.UpdateAccount(a);
            ++created;
          }
          if (created > 0) log::Info("seeded {} bots", created);
          return {};
        });
}

}  // namespace vorkan::server
