#pragma once
// A real game service on 127.0.0.1 (any free port) over a fresh store of the test's backend,
// started in SetUp and stopped in TearDown, with a manual clock the tests step exactly.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/core/clock.hpp"
#include "game/net/wire_records.hpp"
#include "server/content.hpp"
#include "server/http_server.hpp"
#include "server/service.hpp"
#include "server/store.hpp"

namespace vorkan::test {

enum class Backend { Sqlite, Postgres };

std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

// A fresh store URL of the backend; `dir` receives a temporary directory to delete (SQLite).
std::string FreshStoreUrl(Backend backend, std::filesystem::path& dir);

struct Answer {
  int status = 0;
  std::string body;
};

class ServiceTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  Answer Post(const std::string& script, const std::string& body,
              const std::string& content_type = "application/x-www-form-urlencoded");

  // The client's user-data poll with every field in order; `over` replaces field values.
  static std::string PollBody(const std::string& id,
                              const std::map<std::string, std::string>& over = {});
  Answer Poll(const std::string& id, const std::map<std::string, std::string>& over = {});
  wire::UserData User(const std::string& id);
  Answer Build(const std::string& id, const std::string& command, int64_t x = 0, int64_t z = 0);
  std::vector<wire::BuildingRecord> List(const std::string& id);
  Answer Upload(const std::string& id, const std::string& units);
  std::string Army(const std::string& id);
  Answer Multi(const std::string& id);
  Answer Battle(const std::string& id, int64_t enemy, int64_t energy, int64_t metal);
  Answer Survivors(const std::string& id, int64_t defender, const std::string& units);
  Answer Attacked(const std::string& id);
  Answer Gem(const std::string& id, int64_t gems);

  // Fields the tutorial army (and empties it again), so purchases are not held back by it.
  void FieldAndLoseTutorialArmy(const std::string& id);
  std::optional<server::Account> StoredAccount(const std::string& local_id);
  int64_t AccountId(const std::string& local_id);

  int64_t Now() const { return server::ServiceNow(clock_); }
  void Advance(int64_t seconds) { clock_.Advance(static_cast<double>(seconds)); }

  static const std::string kTutorialArmy;

  engine::ManualClock clock_;
  server::Content content_;
  std::filesystem::path dir_;
  std::string url_;
  std::unique_ptr<server::Store> store_;
  std::unique_ptr<server::Service> service_;
  std::unique_ptr<server::HttpServer> http_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace vorkan::test
