#pragma once
// The one check for addresses the platform hands to a browser or the game service.
#include <string_view>

namespace vorkan::engine {

// True for "http://" or "https://" (any case) followed by a host, at most 2048 bytes, all
// printable ASCII (no spaces, control bytes or raw non-ASCII bytes).
bool IsWebAddress(std::string_view url);

}  // namespace vorkan::engine
