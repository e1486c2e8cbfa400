#pragma once
// PostgreSQL backend (libpqxx): a pool of connections with prepared statements; write
// transactions lock the accounts they read (SELECT ... FOR UPDATE); deadlocks and
// serialization failures surface as TransientStoreError so the request is run again.
#include <memory>
#include <string>

#include "server/store.hpp"

namespace vorkan::server {

std::unique_ptr<Store> OpenPostgresStore(const std::string& url, size_t connections);

}  // namespace vorkan::server
