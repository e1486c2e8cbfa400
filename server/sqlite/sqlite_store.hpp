#pragma once
// SQLite backend: WAL journal, synchronous=NORMAL (a commit survives a process crash; only an
// OS crash may lose the last commits), a pool of connections each with its prepared
// statements, BEGIN IMMEDIATE for write transactions so writers queue instead of failing.
#include <memory>
#include <string>

#include "server/store.hpp"

namespace vorkan::server {

// path ":memory:" gives a private in-memory database with a single connection.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, size_t connections);

}  // namespace vorkan::server
