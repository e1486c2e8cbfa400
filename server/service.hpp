#pragma once
// The game service's request handling, independent of HTTP: (endpoint, form body, now) ->
// (status, body). The HTTP layer, the tests and the fuzzers all call Handle.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/content.hpp"
#include "server/log_limit.hpp"
#include "server/metrics.hpp"
#include "server/rate_limit.hpp"
#include "server/store.hpp"

namespace vorkan::server {

enum class Endpoint { ManageUser, Building, Units, Multi, Battle, Attacked, Version };

// "manageuser.php" -> Endpoint::ManageUser, ...
std::optional<Endpoint> EndpointFromScript(std::string_view script);
const char* ScriptName(Endpoint endpoint);

struct Reply {
  int status = 200;
  std::string body;
};

// The one-line reason of a body over `limit` bytes ("body over 64 KiB"), shared by the HTTP
// layer, which refuses such a body before reading it.
std::string BodyOverLimit(size_t limit);

struct ServiceOptions {
  int64_t version = 20200408;  // answered by version.php
};

class Service {
 public:
  // `store` and `content` outlive the service. Thread-safe: Handle runs on any thread.
  Service(Store& store, const Content& content, ServiceOptions options = {});

  // `now`: service seconds (since 2020-01-01T00:00:00Z). A malformed request gets 400 with a
  // one-line reason; a request the rules refuse changes nothing and gets the unchanged state
  // (or "refused: reason" where the client reads no answer); both are logged once.
  // `peer`: the client's address; new accounts are limited per address (loopback and an
  // empty peer are exempt: the embedded service, tests).
  Reply Handle(Endpoint endpoint, std::string_view body, int64_t now, std::string_view peer = {});

  // A request the HTTP layer refuses itself (no such script, wrong method or content type, a
  // body over the limit) costs the sender's address as a bad form would: false when the
  // address is over its limit, and the answer is then 429 instead.
  bool AllowRefusal(std::string_view peer, int64_t now);

  // Creates bots 1..count that do not exist yet.
  void SeedBots(int count, int64_t now);

  const Content& content() const { return content_; }
  const ServiceCounters& counters() const { return counters_; }
  // Repeated warnings of one kind are summed up rather than written one by one.
  LogLimiter& warnings() { return warnings_; }

  struct Request;  // one parsed request, as the handlers below read it

 private:
  // One handler per request kind; each checks its fields (BadRequest), the rate limit
  // (RateLimited) and then runs the rules in one store transaction.
  Reply OnVersion(const Request& q);
  Reply OnUserPoll(const Request& q);
  Reply OnGemReport(const Request& q);
  Reply OnBuilding(const Request& q);
  Reply OnArmyUpload(const Request& q);
  Reply OnArmyQuery(const Request& q);
  Reply OnSurvivors(const Request& q);
  Reply OnEnemyBase(const Request& q);
  Reply OnBattleResult(const Request& q);
  Reply OnAttackReport(const Request& q);
  void Limit(const std::string& identity, int64_t now);
  Reply TooMany(const char* script, int64_t now, bool first);

  Store& store_;
  const Content& content_;
  ServiceOptions options_;
  RateLimiter limiter_;          // requests per identity per second
  RateLimiter account_limiter_;  // new accounts per peer address per minute
  RateLimiter bad_limiter_;      // bad requests per peer address per second
  ServiceCounters counters_;
  LogLimiter warnings_;
};

}  // namespace vorkan::server
