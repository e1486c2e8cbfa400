#pragma once
// A throw-away PostgreSQL server for tests: initdb + pg_ctl in a temporary directory, as
// Debian's "postgres" user when running as root (PostgreSQL refuses root), reachable only
// through a unix socket in that directory. Stopped and deleted by the destructor.
#include <memory>
#include <string>

namespace vorkan::test {

class PgCluster {
 public:
  // Starts a cluster; throws std::runtime_error with the reason (binaries missing, initdb or
  // pg_ctl failing) so the calling test fails with a clear message.
  PgCluster();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // A libpq URL for database `name` (created on first use by CreateDatabase).
  std::string Url(const std::string& name = "postgres") const;
  // Creates a fresh, empty database and returns its URL.
  std::string CreateDatabase();

  // One cluster per test process, started on first use.
  static PgCluster& Shared();

 private:
  std::string dir_;
  int port_ = 5432;
  int next_db_ = 0;
};

}  // namespace vorkan::test
