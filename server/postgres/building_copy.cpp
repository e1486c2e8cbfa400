/*
 * Parses the building list strictly, item by item, and gives up at the first deviation.
 */
#include "server/postgres/building_copy.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vorkan::server {

bool DecodeBuildingCopy(std::string_view text, int64_t account_id, std::vector<Building>& out) {
  out.clear();
  // An empty text has no items, but a trailing ';' leaves an empty last item, which fails.
  for (bool more = !text.empty(); more;) {
    const size_t end = text.find(';');
    more = end != std::string_view::npos;
    std::string_view item = text.substr(0, end);
    text.remove_prefix(more ? end + 1 : text.size());
    int64_t f[5];
    for (int i = 0; i < 5; ++i) {
      const size_t comma = i < 4 ? item.find(',') : item.size();
      if (comma == std::string_view::npos) return false;
      const auto [p, ec] = std::from_chars(item.data(), item.data() + comma, f[i]);
      // The number must fill its field: "1x" fails, and so does a sixth field, since the fifth
      // runs to the item's end.
      if (ec != std::errc() || p != item.data() + comma) return false;
      item.remove_prefix(std::min(comma + 1, item.size()));
    }
    if (f[1] < std::numeric_limits<int>::min() || f[1] > std::numeric_limits<int>::max())
      return false;
    out.push_back({f[0], account_id, static_cast<int>(f[1]), f[2], f[3], f[4]});
  }
  return true;
}

}  // namespace vorkan::server
