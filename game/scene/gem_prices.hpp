#pragma once
// The gem prices of the energy and metal packs (content/tables/gem_prices.json, the table the
// service charges by). Loaded and checked once at start; read-only afterwards, so any thread
// may read it.
#include <filesystem>
#include <vector>

namespace vorkan {

struct GemPrices {
  struct Pack {
    int energy = 0;
    int metal = 0;
    int gems = 0;
  };
  std::vector<Pack> packs;
  int unlistedPrice = 9999999;  // the price of any other amount: never affordable in practice

  int PriceOfEnergy(int energy) const;
  int PriceOfMetal(int metal) const;
};

// Reads the table; a missing file, a missing key or a value out of range (negative or zero
// amounts and prices) is an engine::ContentError naming the file and the key.
GemPrices LoadGemPrices(const std::filesystem::path& file);

}  // namespace vorkan
