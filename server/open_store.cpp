/*
 * Chooses the store by URL scheme: SQLite receives the path alone, PostgreSQL the whole URL, and
 * anything else throws.
 */
#include <stdexcept>

#include "server/postgres/postgres_store.hpp"
#include "server/sqlite/sqlite_store.hpp"
#include "server/store.hpp"

namespace vorkan::server {

std::unique_ptr<Store> OpenStore(const std::string& url, size_t connections) {
  if (url.rfind("sqlite:", 0) == 0) {
    // Skips the 7 characters of "sqlite:", so sqlite:a.db opens a.db, a relative path.
    const std::string path = url.substr(7);
    if (path.empty()) throw std::runtime_error("--db sqlite: needs a path");
    return OpenSqliteStore(path, connections);
  }
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
    return OpenPostgresStore(url, connections);
  }
  throw std::runtime_error("unknown store URL (sqlite:PATH or postgresql://...): " + url);
}

}  // namespace vorkan::server
