/*
 * Keeps a symmetric layer collision table as one bit mask per layer, together with the layers'
 * names, and builds both from a JSON document. FromJson starts with every pair colliding, reads
 * the names, then clears the ignored pairs; names come first because a pair may refer to them.
 * Lookups and setters tolerate layers out of range, while a document that uses one is rejected
 * with ContentError.
 */
#include "engine/physics/layers.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/content.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

namespace {
bool Valid(int layer) {
  return layer >= 0 && layer < kLayerCount;
}
}  // namespace

LayerMatrix::LayerMatrix() {
  rows_.fill(0xFFFFFFFFu);
  names_[0] = "Default";
  names_[kIgnoreRaycastLayer] = "IgnoreRaycast";
}

bool LayerMatrix::Collides(int a, int b) const {
  if (!Valid(a) || !Valid(b)) return false;
  return (rows_[static_cast<size_t>(a)] >> b) & 1u;
}

// Both rows change together because Collides reads only row a. Set(2, 8, false) clears bit 8 of
// row 2 and bit 2 of row 8.
void LayerMatrix::Set(int a, int b, bool collide) {
  if (!Valid(a) || !Valid(b)) return;
  const auto ua = static_cast<size_t>(a), ub = static_cast<size_t>(b);
  if (collide) {
    rows_[ua] |= 1u << b;
    rows_[ub] |= 1u << a;
  } else {
    rows_[ua] &= ~(1u << b);
    rows_[ub] &= ~(1u << a);
  }
}

int32_t LayerMatrix::Row(int a) const {
  return Valid(a) ? static_cast<int32_t>(rows_[static_cast<size_t>(a)]) : 0;
}

int LayerMatrix::Layer(std::string_view name) const {
  for (int i = 0; i < kLayerCount; ++i) {
    // Unnamed layers hold empty strings, so without the empty check an empty name would match the
    // first of them. A name given twice yields the lowest layer.
    if (!name.empty() && names_[static_cast<size_t>(i)] == name) return i;
  }
  return -1;
}

const std::string& LayerMatrix::Name(int layer) const {
  // A static string gives the returned reference a lasting target when the layer is invalid.
  static const std::string none;
  return Valid(layer) ? names_[static_cast<size_t>(layer)] : none;
}

void LayerMatrix::SetName(int layer, std::string name) {
  if (Valid(layer)) names_[static_cast<size_t>(layer)] = std::move(name);
}

int32_t LayerMatrix::Mask(std::initializer_list<std::string_view> names) const {
  int32_t mask = 0;
  for (auto n : names) {
    const int l = Layer(n);
    if (l < 0) {
      log::Error("no physics layer named \"{}\"", n);
      continue;
    }
    mask |= LayerBit(l);
  }
  return mask;
}

LayerMatrix LayerMatrix::FromJson(const nlohmann::json& j, const std::string& source) {
  LayerMatrix m;
  if (!j.is_object()) throw ContentError(source, "", "expected an object");
  for (const auto& [key, value] : j.items()) {
    if (key != "names" && key != "ignore") throw ContentError(source, key, "unknown key");
  }
  if (auto it = j.find("names"); it != j.end()) {
    if (!it->is_object()) throw ContentError(source, "names", "expected an object");
    for (const auto& [key, value] : it->items()) {
      const std::string where = "names." + key;
      int layer = -1;
      try {
        size_t used = 0;
        layer = std::stoi(key, &used);
        // std::stoi stops at the first character that is no digit, so "3x" would pass as 3;
        // comparing the consumed length rejects it.
        if (used != key.size()) layer = -1;
      } catch (const std::exception&) {
        layer = -1;
      }
      if (!Valid(layer)) throw ContentError(source, where, "layer numbers run from 0 to 31");
      if (!value.is_string() || value.get<std::string>().empty()) {
        throw ContentError(source, where, "expected a non-empty name");
      }
      m.SetName(layer, value.get<std::string>());
    }
  }
  if (auto it = j.find("ignore"); it != j.end()) {
    if (!it->is_array()) throw ContentError(source, "ignore", "expected an array of pairs");
    for (size_t i = 0; i < it->size(); ++i) {
      const auto& pair = (*it)[i];
      const std::string where = "ignore[" + std::to_string(i) + "]";
      if (!pair.is_array() || pair.size() != 2) {
        throw ContentError(source, where, "expected a pair of layers");
      }
      int l[2];
      for (size_t k = 0; k < 2; ++k) {
        const auto& e = pair[k];
        if (e.is_number_integer()) {
          const auto v = e.get<int64_t>();
          // The range is checked in 64 bits before narrowing, so 4294967296 cannot wrap round to
          // layer 0.
          l[k] = v >= 0 && v < kLayerCount ? static_cast<int>(v) : -1;
        } else if (e.is_string()) {
          l[k] = m.Layer(e.get<std::string>());
        } else {
          l[k] = -1;
        }
        if (!Valid(l[k])) {
          throw ContentError(source, where, "not a layer number (0..31) or a named layer");
        }
      }
      m.Set(l[0], l[1], false);
    }
  }
  return m;
}

LayerMatrix LayerMatrix::Load(const std::filesystem::path& file) {
  return FromJson(ReadJsonFile(file), file.string());
}

}  // namespace vorkan::engine
