#include "tests/server/pg_cluster.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <pqxx/pqxx>

namespace vorkan::test {

namespace {

constexpr const char* kBinDir = "/usr/lib/postgresql/15/bin";

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Runs a PostgreSQL program as the postgres user when we are root.
void RunAsPostgres(const std::string& command, const std::string& log) {
  const std::string full =
      (geteuid() == 0 ? "runuser -u postgres -- " : "") + command + " > " + Quote(log) + " 2>&1";
  if (std::system(full.c_str()) != 0) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error("PostgreSQL test cluster: `" + command + "` failed:\n" + text.str());
  }
}

}  // namespace

PgCluster::PgCluster() {
  if (!std::filesystem::exists(std::string(kBinDir) + "/initdb") ||
      !std::filesystem::exists(std::string(kBinDir) + "/pg_ctl"))
    throw std::runtime_error(std::string("PostgreSQL server binaries not found in ") + kBinDir +
                             ": install the Debian package postgresql (scripts/packages.txt)");
  char tmpl[] = "/tmp/vorkan-pg-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("PostgreSQL test cluster: mkdtemp failed");
  dir_ = tmpl;
  if (geteuid() == 0) {
    const std::string chown = "chown postgres " + Quote(dir_);
    if (std::system(chown.c_str()) != 0)
      throw std::runtime_error("PostgreSQL test cluster: cannot chown " + dir_ + " to postgres");
  }
  const std::string data = dir_ + "/data";
  RunAsPostgres(std::string(kBinDir) + "/initdb -D " + Quote(data) +
                    " -A trust -U postgres -E UTF8 --no-sync --locale=C.UTF-8",
                dir_ + "/initdb.log");
  // No TCP listener at all: the socket in our own directory is the only way in, so the port
  // number only names the socket and never collides with another server.
  const std::string opts = "-k " + dir_ + " -p " + std::to_string(port_) +
                           " -c listen_addresses='' -c max_connections=200 -c shared_buffers=64MB";
  RunAsPostgres(std::string(kBinDir) + "/pg_ctl -D " + Quote(data) + " -o " + Quote(opts) + " -l " +
                    Quote(dir_ + "/server.log") + " -w -t 60 start",
                dir_ + "/pg_ctl.log");
  // Should this process die without running its destructors, a watchdog stops the server
  // and removes the directory once the process is gone.
  const std::string stop = (geteuid() == 0 ? "runuser -u postgres -- " : "") +
                           std::string(kBinDir) + "/pg_ctl -D " + Quote(data) +
                           " -m immediate stop";
  const std::string watchdog = "while kill -0 " + std::to_string(getpid()) +
                               " 2>/dev/null; do sleep 1; done; if [ -d " + Quote(data) +
                               " ]; then " + stop + "; rm -rf " + Quote(dir_) + "; fi";
  const std::string launch = "setsid sh -c " + Quote(watchdog) + " </dev/null >/dev/null 2>&1 &";
  if (std::system(launch.c_str()) != 0) {
    // Not fatal: the destructor still stops the server on a normal exit.
  }
}

PgCluster::~PgCluster() {
  try {
    RunAsPostgres(std::string(kBinDir) + "/pg_ctl -D " + Quote(dir_ + "/data") + " -m fast -w stop",
                  dir_ + "/stop.log");
  } catch (...) {
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string PgCluster::Url(const std::string& name) const {
  return "postgresql://postgres@/" + name + "?host=" + dir_ + "&port=" + std::to_string(port_);
}

std::string PgCluster::CreateDatabase() {
  const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(next_db_++);
  pqxx::connection c(Url());
  pqxx::nontransaction tx(c);
  tx.exec("CREATE DATABASE " + name);
  return Url(name);
}

PgCluster& PgCluster::Shared() {
  static std::unique_ptr<PgCluster> cluster;
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (!cluster) {
    cluster = std::make_unique<PgCluster>();
    // Stopped at exit so no server outlives the test program.
    std::atexit([] { cluster.reset(); });
  }
  return *cluster;
}

}  // namespace vorkan::test
