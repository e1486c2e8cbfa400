/*
 * Judges an address by its length, scheme, first host character and bytes alone, without parsing
 * the host further.
 */
#include "engine/platform/web_address.hpp"

#include <cctype>
#include <string>

namespace vorkan::engine {

bool IsWebAddress(std::string_view url) {
  constexpr size_t kMaxLength = 2048;
  if (url.size() > kMaxLength) return false;
  std::string head(url.substr(0, 8));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t host;
  if (head.starts_with("https://")) {
    host = 8;
  } else if (head.starts_with("http://")) {
    host = 7;
  } else {
    return false;
  }
  if (url.size() == host || url[host] == '/') return false;
  for (char c : url) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

}  // namespace vorkan::engine
