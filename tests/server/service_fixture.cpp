/*
 * Starts the whole service inside the test process and talks to it as a client would. SetUp builds
 * the parts in order of dependence (content, store, service, HTTP server, client), and TearDown
 * takes them down in reverse. The request helpers encode a form and send it through Post, and some
 * decode the answer for the test. StoredAccount and AccountId skip HTTP and read the store
 * directly, so tests can check what was kept. Time moves only when a test steps clock_.
 */
#include "tests/server/service_fixture.hpp"

#include <unistd.h>

#include "game/net/wire_form.hpp"
#include "game/net/wire_number.hpp"
#include "server/identity.hpp"
#include "tests/server/pg_cluster.hpp"

namespace vorkan::test {

using namespace vorkan::server;

// Records are model;x;z*. 9 + 9 + 12 + 5 + 1 gives 36 units, and their order matters: tests
// compare the army text exactly and expect the first record of a model to survive a battle.
const std::string ServiceTest::kTutorialArmy = [] {
  std::string s;
  auto add = [&](int m, int x, int z) {
    s += std::to_string(m) + ";" + std::to_string(x) + ";" + std::to_string(z) + "*";
  };
  for (int x : {20, 40, 60})
    for (int z : {-60, -40, -20}) add(0, x, z);
  for (int x : {-60, -40, -20})
    for (int z : {-60, -40, -20}) add(1, x, z);
  for (int x : {-120, -100, -80, -60})
    for (int z : {18, 38, 58}) add(2, x, z);
  add(3, 20, 20);
  add(3, 20, 0);
  add(3, -20, 0);
  add(3, 0, 20);
  add(3, -20, 20);
  add(8, 0, -40);
  return s;
}();

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// For Postgres `dir` is left as it was, empty in the fixture, which is how TearDown knows there is
// nothing to delete.
std::string FreshStoreUrl(Backend backend, std::filesystem::path& dir) {
  if (backend == Backend::Postgres) return PgCluster::Shared().CreateDatabase();
  // mkdtemp overwrites the X characters in place, so it needs a writable array.
  char tmpl[] = "/tmp/vorkan-sqlite-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir = tmpl;
  return "sqlite:" + (dir / "service.db").string();
}

void ServiceTest::SetUp() {
  content_ = LoadContent(VORKAN_CONTENT_DIR);
  content_.requests_per_second = 1'000'000;  // the rate limit has its own test
  url_ = FreshStoreUrl(GetParam(), dir_);
  store_ = OpenStore(url_, 4);
  service_ = std::make_unique<Service>(*store_, content_);
  HttpOptions options;
  // Port 0 lets the system pick a free port, so the client can be made only after Start, when
  // port() is known.
  options.port = 0;
  options.threads = 4;
  http_ = std::make_unique<HttpServer>(*service_, clock_, options);
  http_->Start();
  client_ = std::make_unique<httplib::Client>("127.0.0.1", http_->port());
  client_->set_keep_alive(true);
  client_->set_tcp_nodelay(true);
  // The service's clock is the test's; only the machine's load decides how long an answer
  // takes, and a busy machine must not turn a slow answer into none.
  client_->set_read_timeout(120, 0);
  client_->set_write_timeout(120, 0);
}

void ServiceTest::TearDown() {
  // The client goes first, closing its kept-alive connection. The server stops before the service
  // it calls is destroyed, and the service goes before its store. http_ is checked because
  // TearDown also runs after a SetUp that failed partway.
  client_.reset();
  if (http_) http_->Stop();
  http_.reset();
  service_.reset();
  store_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

Answer ServiceTest::Post(const std::string& script, const std::string& body,
                         const std::string& content_type) {
  auto r = client_->Post(("/" + script + "?tick=815").c_str(), body, content_type.c_str());
  // A transport failure becomes status -1, so a test fails on its status check instead of
  // dereferencing an empty result.
  if (!r) return {-1, "no answer"};
  return {r->status, r->body};
}

std::string ServiceTest::PollBody(const std::string& id,
                                  const std::map<std::string, std::string>& over) {
  // A vector keeps the order in which the fields are sent, with fps last. A name in `over` that is
  // not listed here is ignored silently, so it cannot add a field. buyunit is the model number
  // plus one, and -1 buys nothing.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"localID", id},      {"version", "20200408"}, {"nickname", "P"}, {"buypower", "0"},
      {"buymetal", "0"},    {"buyunit", "-1"},       {"email", "e"},    {"tuto", "0"},
      {"devicemodel", "d"}, {"playedTime", "0"},     {"fps", "60"}};
  for (auto& [name, value] : fields) {
    auto it = over.find(name);
    if (it != over.end()) value = it->second;
  }
  return wire::EncodeForm(fields);
}

Answer ServiceTest::Poll(const std::string& id, const std::map<std::string, std::string>& over) {
  return Post("manageuser.php", PollBody(id, over));
}

wire::UserData ServiceTest::User(const std::string& id) {
  // This is a full poll, not a plain read: it creates an unknown account and sends the nickname P
  // again.
  const Answer a = Poll(id);
  EXPECT_EQ(a.status, 200) << a.body;
  auto d = wire::DecodeUserData(a.body);
  EXPECT_TRUE(d.has_value()) << a.body;
  return d ? d->data : wire::UserData{};
}

Answer ServiceTest::Build(const std::string& id, const std::string& command, int64_t x, int64_t z) {
  return Post("building.php", wire::EncodeForm({{"localID", id},
                                                {"building", command},
                                                {"posx", wire::FormatInt(x)},
                                                {"posz", wire::FormatInt(z)}}));
}

std::vector<wire::BuildingRecord> ServiceTest::List(const std::string& id) {
  const Answer a = Build(id, "L");
  EXPECT_EQ(a.status, 200);
  return wire::DecodeBuildingList(a.body);
}

Answer ServiceTest::Upload(const std::string& id, const std::string& units) {
  return Post("units.php", wire::EncodeForm({{"units", units}, {"localID", id}}));
}

std::string ServiceTest::Army(const std::string& id) {
  const Answer a = Post("units.php", wire::EncodeForm({{"localID", id}, {"action", "1"}}));
  EXPECT_EQ(a.status, 200);
  return a.body;
}

Answer ServiceTest::Multi(const std::string& id) {
  return Post("multi.php", wire::EncodeForm({{"localID", id}, {"version", "20200408"}}));
}

Answer ServiceTest::Battle(const std::string& id, int64_t enemy, int64_t energy, int64_t metal) {
  return Post("battle.php", wire::EncodeForm({{"localID", id},
                                              {"enemyid", wire::FormatInt(enemy)},
                                              {"winenergy", wire::FormatInt(energy)},
                                              {"winmetal", wire::FormatInt(metal)}}));
}

Answer ServiceTest::Survivors(const std::string& id, int64_t defender, const std::string& units) {
  return Post("units.php", wire::EncodeForm({{"userdid", wire::FormatInt(defender)},
                                             {"units", units},
                                             {"action", "2"},
                                             {"localID", id}}));
}

Answer ServiceTest::Attacked(const std::string& id) {
  // This request spells its identity field localid, where the others use localID.
  return Post("attacked.php",
              wire::EncodeForm({{"localid", id}, {"version", "20200408"}, {"action", "0"}}));
}

Answer ServiceTest::Gem(const std::string& id, int64_t gems) {
  return Post("manageuser.php", wire::EncodeForm({{"localID", id},
                                                  {"pseudo", "P"},
                                                  {"version", "20200408"},
                                                  {"email", "e"},
                                                  {"buygem", wire::FormatInt(gems)},
                                                  {"transactionID", ""}}));
}

// An ASSERT that fails here leaves only this helper; the calling test goes on.
void ServiceTest::FieldAndLoseTutorialArmy(const std::string& id) {
  ASSERT_EQ(Upload(id, kTutorialArmy).body, "ok");
  ASSERT_EQ(Upload(id, "").body, "ok");
}

std::optional<Account> ServiceTest::StoredAccount(const std::string& local_id) {
  auto tx = store_->Begin(TxMode::Read);
  return tx->FindAccount(HashIdentity(local_id));
}

int64_t ServiceTest::AccountId(const std::string& local_id) {
  auto a = StoredAccount(local_id);
  return a ? a->id : -1;
}

}  // namespace vorkan::test
