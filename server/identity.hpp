#pragma once
// Client identities are kept only as SHA-256 digests (lower-case hex).
#include <string>
#include <string_view>

namespace vorkan::server {

std::string HashIdentity(std::string_view local_id);

}  // namespace vorkan::server
