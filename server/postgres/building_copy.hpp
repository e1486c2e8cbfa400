#pragma once
// The copy of an account's building list that the PostgreSQL store keeps with the account:
// "id,model,x,z,ready_at" per building, joined by ';', in id order ("" for none). The store
// writes it in SQL; reading it back needs no database library.
#include <cstdint>
#include <string_view>
#include <vector>

#include "server/store.hpp"

namespace vorkan::server {

// Fills `out` (account_id set to `account_id`); false for anything not in that form, `out`
// then holding no meaning.
bool DecodeBuildingCopy(std::string_view text, int64_t account_id, std::vector<Building>& out);

}  // namespace vorkan::server
