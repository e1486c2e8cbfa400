#pragma once
// Physics layers: every GameObject sits on one of 32 layers (0..31); a layer mask has bit n set
// for layer n. The collision matrix says which layer pairs collide and meet in trigger
// reports; queries (ray casts, sphere checks) take a mask of their own and ignore the matrix.
//
// The matrix is data: content/physics/layers.json
//   { "names": { "0": "Default", "2": "IgnoreRaycast", ... },
//     "ignore": [ [2, 8], ["IgnoreRaycast", "Default"] ] }
// Every pair not listed under "ignore" collides. Layers are given by number or by name.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vorkan::engine {

inline constexpr int kLayerCount = 32;
inline constexpr int kIgnoreRaycastLayer = 2;
inline constexpr int32_t kAllLayers = -1;
// Every layer but the ignore-raycast one: what pointer rays are cast against.
inline constexpr int32_t kDefaultRaycastLayers = ~(int32_t{1} << kIgnoreRaycastLayer);

constexpr int32_t LayerBit(int layer) {
  return layer >= 0 && layer < kLayerCount ? static_cast<int32_t>(uint32_t{1} << layer) : 0;
}

class LayerMatrix {
 public:
  // Every pair collides.
  LayerMatrix();

  bool Collides(int a, int b) const;
  void Set(int a, int b, bool collide);  // symmetric
  // Mask of the layers that layer `a` collides with.
  int32_t Row(int a) const;

  // Layer number of a name, or -1.
  int Layer(std::string_view name) const;
  const std::string& Name(int layer) const;
  void SetName(int layer, std::string name);
  // Mask of named layers ("Building", "Tower", ...); unknown names log an error and add none.
  int32_t Mask(std::initializer_list<std::string_view> names) const;

  // Throws ContentError naming `source` and the key on a bad document.
  static LayerMatrix FromJson(const nlohmann::json& j, const std::string& source);
  static LayerMatrix Load(const std::filesystem::path& file);

 private:
  std::array<uint32_t, kLayerCount> rows_{};
  std::array<std::string, kLayerCount> names_;
};

}  // namespace vorkan::engine
