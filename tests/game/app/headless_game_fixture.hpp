#pragma once
// A fixture for whole-game tests: the real game program run headless on a scratch data
// directory of the test's own, and the built-in service's database read back afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/identity.hpp"
#include "server/store.hpp"
#include "tests/game/app/game_process.hpp"

namespace vorkan::test {

class HeadlessGameTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::path data = dir / "data";

  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  // `vorkan --headless --data DATA EXTRA...`, its output in `out`; the exit code.
  int RunGame(const std::vector<std::string>& extra, const std::filesystem::path& out) {
    std::vector<std::string> args{std::string(VORKAN_BIN_DIR) + "/vorkan", "--headless", "--data",
                                  data.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return WaitGame(SpawnGame(args, out));
  }
  // The built-in service's store in the data directory.
  std::unique_ptr<server::Store> Store() {
    return server::OpenStore("sqlite:" + (data / "service.db").string(), 1);
  }
  // The service's key of this installation's identity.
  std::string Identity() {
    std::string id = ReadFile(data / "device-id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return server::HashIdentity(id);
  }
};

}  // namespace vorkan::test
