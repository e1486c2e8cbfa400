#include "tests/fuzz/fuzz_entries.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/core/clock.hpp"
#include "engine/core/log.hpp"
#include "game/net/wire_form.hpp"
#include "game/net/wire_records.hpp"
#include "server/content.hpp"
#include "server/http_server.hpp"
#include "server/postgres/building_copy.hpp"
#include "server/service.hpp"
#include "server/sqlite/sqlite_store.hpp"

namespace vorkan::fuzz {

namespace {

using server::Endpoint;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
  }
}

// One in-memory world per process: three bots (ids 1-3), "f1" (id 4) with a battle pending
// against "f2" (id 5), who has a parking and an army. Corpus files use those ids.
struct World {
  server::Content content;
  std::unique_ptr<server::Store> store;
  std::unique_ptr<server::Service> service;
  int64_t now = 100'000'000;

  World() {
    engine::log::SetStderrEnabled(false);
    content = server::LoadContent(server::DefaultContentDir());
    content.requests_per_second = 1 << 30;
    store = server::OpenSqliteStore(":memory:", 1);
    service = std::make_unique<server::Service>(*store, content);
    service->SeedBots(3, now);
    const auto poll = [](const char* id) {
      return std::string("localID=") + id +
             "&version=20200408&nickname=P&buypower=0&buymetal=0&buyunit=-1&email=e&tuto=0"
             "&devicemodel=d&playedTime=0&fps=60";
    };
    service->Handle(Endpoint::ManageUser, poll("f1"), now);
    service->Handle(Endpoint::ManageUser, poll("f2"), now);
    service->Handle(Endpoint::Building, "localID=f2&building=B%3B5&posx=40&posz=0", now);
    service->Handle(Endpoint::Units, "localID=f2&units=0%3B20%3B-60*1%3B-60%3B-60*", now);
    service->Handle(Endpoint::Multi, "localID=f1&version=20200408", now);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// The same world behind the HTTP layer on 127.0.0.1, for raw bytes on the wire.
struct HttpWorld {
  engine::ManualClock clock;
  std::unique_ptr<server::HttpServer> http;
  HttpWorld() {
    server::HttpOptions options;
    options.port = 0;
    options.threads = 2;
    options.max_connections_per_address = 64;
    options.timeout_seconds = 1;  // a conversation the server waits on ends within a second
    http = std::make_unique<server::HttpServer>(*TheWorld().service, clock, options,
                                                TheWorld().store.get());
    http->Start();
  }
};

HttpWorld& TheHttpWorld() {
  static HttpWorld world;
  return world;
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
  Check(connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0, "cannot connect");
  return fd;
}

// Everything the server says until it closes; aborts when it neither answers nor closes.
std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    Check(n == 0 || errno == ECONNRESET, "the service neither answered nor closed the connection");
    return out;
  }
}

// Raw bytes as one client's whole conversation: no answer is an internal error, the
// conversation ends, and the service answers the next client.
int FuzzHttp(const uint8_t* data, size_t size) {
  const int port = TheHttpWorld().http->port();
  int fd = Connect(port);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may close early (a refused body)
    sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  const std::string answers = ReadAll(fd);
  close(fd);
  for (size_t at = answers.find("HTTP/1."); at != std::string::npos;
       at = answers.find("HTTP/1.", at + 1)) {
    if (at + 12 > answers.size() || answers[at + 8] != ' ') continue;  // inside a body
    // The protocol's own refusals (505 for HTTP/0.x, 501 for an unknown method) are fine; a
    // 500 is a fault of ours.
    Check(answers.compare(at + 9, 3, "500") != 0, "server error answer");
  }
  fd = Connect(port);
  const char kHealthz[] = "GET /healthz HTTP/1.1\r\nHost: f\r\nConnection: close\r\n\r\n";
  Check(send(fd, kHealthz, sizeof kHealthz - 1, MSG_NOSIGNAL) > 0, "cannot send");
  const std::string health = ReadAll(fd);
  close(fd);
  Check(health.rfind("HTTP/1.1 200", 0) == 0, "the service stopped answering");
  return 0;
}

int RunEndpoint(Endpoint ep, const uint8_t* data, size_t size) {
  World& w = TheWorld();
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const server::Reply r = w.service->Handle(ep, body, w.now);
  Check(r.status == 200 || r.status == 400 || r.status == 429 || r.status == 503,
        "unexpected status");
  if (r.status == 400) Check(r.body.find('\n') == std::string::npos, "multi-line refusal");
  if (ep == Endpoint::ManageUser && r.status == 200 && r.body.rfind("refused", 0) != 0)
    Check(wire::DecodeUserData(r.body).has_value(), "user data without four fields");
  // Time moves on slowly so windows, limits and production are all visited.
  w.now += static_cast<int64_t>(size % 7);
  return 0;
}

// The copy of a building list kept with a PostgreSQL account, as read back: whatever it
// holds, a list it accepts reads back the same once written out again in that form.
int FuzzBuildingCopy(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<server::Building> list;
  if (!server::DecodeBuildingCopy(text, 7, list)) return 0;
  std::string again;
  for (const auto& b : list) {
    if (!again.empty()) again += ';';
    again += std::to_string(b.id) + ',' + std::to_string(b.model) + ',' + std::to_string(b.x) +
             ',' + std::to_string(b.z) + ',' + std::to_string(b.ready_at);
  }
  std::vector<server::Building> back;
  Check(server::DecodeBuildingCopy(again, 7, back), "building copy written again reads back");
  Check(back.size() == list.size(), "building copy keeps its length");
  for (size_t i = 0; i < list.size(); ++i)
    Check(back[i].id == list[i].id && back[i].model == list[i].model && back[i].x == list[i].x &&
              back[i].z == list[i].z && back[i].ready_at == list[i].ready_at &&
              back[i].account_id == 7,
          "building copy keeps every field");
  return 0;
}

int FuzzForm(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<wire::FormField> fields;
  std::string error;
  if (wire::DecodeForm(text, fields, error)) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& f : fields) pairs.emplace_back(f.name, f.value);
    std::vector<wire::FormField> again;
    Check(wire::DecodeForm(wire::EncodeForm(pairs), again, error), "re-encoded form refused");
    Check(again.size() == fields.size(), "re-encoded form changed size");
    for (size_t i = 0; i < again.size(); ++i)
      Check(again[i].name == fields[i].name && again[i].value == fields[i].value,
            "re-encoded form changed a field");
  } else {
    Check(!error.empty() && error.find('\n') == std::string::npos,
          "refusal without one-line reason");
  }
  // The client's readers never fail; the strict army reader's output re-encodes to its input.
  (void)wire::DecodeUserData(text);
  (void)wire::DecodeBuildingList(text);
  (void)wire::DecodeEnemyBase(text);
  (void)wire::DecodeAttackReport(text);
  std::vector<wire::UnitRecord> army;
  if (wire::ParseArmyStrict(text, 10, 200, army, error)) {
    const auto back = wire::DecodeArmy(wire::EncodeArmy(army));
    Check(back == army, "army record does not round-trip");
  }
  return 0;
}

#define VORKAN_ENDPOINT_ENTRY(fn, ep)  \
  int fn(const uint8_t* d, size_t n) { \
    return RunEndpoint(ep, d, n);      \
  }
VORKAN_ENDPOINT_ENTRY(FuzzManageUser, Endpoint::ManageUser)
VORKAN_ENDPOINT_ENTRY(FuzzBuilding, Endpoint::Building)
VORKAN_ENDPOINT_ENTRY(FuzzUnits, Endpoint::Units)
VORKAN_ENDPOINT_ENTRY(FuzzMulti, Endpoint::Multi)
VORKAN_ENDPOINT_ENTRY(FuzzBattle, Endpoint::Battle)
VORKAN_ENDPOINT_ENTRY(FuzzAttacked, Endpoint::Attacked)
VORKAN_ENDPOINT_ENTRY(FuzzVersion, Endpoint::Version)
#undef VORKAN_ENDPOINT_ENTRY

struct Named {
  const char* name;
  Entry entry;
};
constexpr Named kEntries[] = {
    {"form", FuzzForm},         {"manageuser", FuzzManageUser},
    {"building", FuzzBuilding}, {"units", FuzzUnits},
    {"multi", FuzzMulti},       {"battle", FuzzBattle},
    {"attacked", FuzzAttacked}, {"version", FuzzVersion},
    {"http", FuzzHttp},         {"building_copy", FuzzBuildingCopy},
};

}  // namespace

Entry FindEntry(std::string_view name) {
  for (const auto& e : kEntries)
    if (name == e.name) return e.entry;
  return nullptr;
}

const std::vector<std::string>& EntryNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& e : kEntries) out.emplace_back(e.name);
    return out;
  }();
  return names;
}

}  // namespace vorkan::fuzz
