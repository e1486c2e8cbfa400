/*
 * Loads the gem price table and answers what an amount of energy or metal costs. LoadGemPrices
 * checks each number before storing it, so the two lookups simply walk the packs in file order and
 * return the first match. An amount that matches no pack gets unlistedPrice.
 */
#include "game/scene/gem_prices.hpp"

#include <string>

#include "engine/core/content.hpp"

namespace vorkan {

int GemPrices::PriceOfEnergy(int energy) const {
  for (const Pack& p : packs)
    if (p.energy == energy) return p.gems;
  return unlistedPrice;
}

int GemPrices::PriceOfMetal(int metal) const {
  for (const Pack& p : packs)
    if (p.metal == metal) return p.gems;
  return unlistedPrice;
}

GemPrices LoadGemPrices(const std::filesystem::path& file) {
  const nlohmann::json j = engine::ReadJsonFile(file);
  const std::string source = file.string();
  // The range is checked on the long long, so 2147483648 is refused rather than narrowed to an
  // int. path and key join into the name of the bad entry, such as packs[2].gems.
  auto positive = [&](const nlohmann::json& obj, const char* key, const std::string& path) {
    if (!obj.is_object() || !obj.contains(key))
      throw engine::ContentError(source, path + key, "missing");
    const auto& v = obj.at(key);
    if (!v.is_number_integer() || v.get<long long>() <= 0 || v.get<long long>() > 2147483647LL)
      throw engine::ContentError(source, path + key, "expected a positive whole number");
    return static_cast<int>(v.get<long long>());
  };
  GemPrices out;
  out.unlistedPrice = positive(j, "unlisted_price", "");
  if (!j.contains("packs") || !j.at("packs").is_array())
    throw engine::ContentError(source, "packs", "expected an array of packs");
  const auto& packs = j.at("packs");
  for (size_t i = 0; i < packs.size(); ++i) {
    const std::string path = "packs[" + std::to_string(i) + "].";
    out.packs.push_back({positive(packs[i], "energy", path), positive(packs[i], "metal", path),
                         positive(packs[i], "gems", path)});
  }
  return out;
}

}  // namespace vorkan
