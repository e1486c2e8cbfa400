/*
 * Finds a key, checks its type and limits, and returns the value or throws. The typed readers go
 * through At for the lookup and through Fail for a refusal. `path` is only the prefix for the
 * message: key "x" under path "command_center." is reported as "command_center.x".
 */
#pragma once
// Typed reads of a content table's JSON with errors naming the file and the key (internal to
// the table loaders).
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/content.hpp"

namespace vorkan::tables {

using nlohmann::json;

// Beyond 32 bits, so a value read with this limit must stay in an int64_t.
inline constexpr int64_t kBig = 1'000'000'000'000LL;

struct Reader {
  std::string file;

  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    throw engine::ContentError(file, key, what);
  }
  // The reference points into `obj`, so the parsed document must outlive it.
  const json& At(const json& obj, const std::string& key, const std::string& path) const {
    if (!obj.is_object() || !obj.contains(key)) Fail(path + key, "missing");
    return obj.at(key);
  }
  int64_t Int(const json& obj, const std::string& key, const std::string& path, int64_t min,
              int64_t max) const {
    const json& v = At(obj, key, path);
    // A number written with a decimal point, such as 5.0, is refused too.
    if (!v.is_number_integer()) Fail(path + key, "not an integer");
    const int64_t i = v.get<int64_t>();
    if (i < min || i > max) Fail(path + key, "out of range");
    return i;
  }
  double Num(const json& obj, const std::string& key, const std::string& path, double min,
             double max) const {
    const json& v = At(obj, key, path);
    if (!v.is_number()) Fail(path + key, "not a number");
    const double d = v.get<double>();
    // Written as a negated test so that NaN, which fails both comparisons, is refused.
    if (!(d >= min && d <= max)) Fail(path + key, "out of range");
    return d;
  }
  std::string Text(const json& obj, const std::string& key, const std::string& path) const {
    const json& v = At(obj, key, path);
    if (!v.is_string()) Fail(path + key, "not a text");
    return v.get<std::string>();
  }
  void Range(const json& obj, const std::string& key, const std::string& path, int64_t& lo,
             int64_t& hi) const {
    const json& v = At(obj, key, path);
    // The size is tested before the elements, since v[0] and v[1] must exist to be read.
    if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer())
      Fail(path + key, "not a [min, max] pair of integers");
    lo = v[0].get<int64_t>();
    hi = v[1].get<int64_t>();
    // Equal ends such as [0, 0] pass; the limits of -1000 and 1000 are fixed here, not given by
    // the caller.
    if (lo > hi || lo < -1000 || hi > 1000) Fail(path + key, "bad range");
  }
};

}  // namespace vorkan::tables
