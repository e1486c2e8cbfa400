/*
 * Turns numbers into wire text and back, with two policies for bad input. The strict reader
 * returns nothing on failure so the caller can refuse the message, while the lenient readers fall
 * back to 0. All readers require from_chars to consume the whole text, since on its own it would
 * accept "12a" as 12.
 */
#include "game/net/wire_number.hpp"

#include <charconv>
#include <cmath>

namespace vorkan::wire {

namespace {
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Line ends are removed only at the back, so a reply that ends in a newline still parses.
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}
}  // namespace

std::string FormatInt(int64_t value) {
  // The longest value, the smallest int64_t, takes 20 characters, so the conversion cannot run out
  // of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string FormatDecimal(double value, int max_fraction) {
  if (!std::isfinite(value)) return "0";
  if (max_fraction < 0) max_fraction = 0;
  if (max_fraction > 9) max_fraction = 9;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, max_fraction);
  // A huge value such as 1e70 needs more than the 64 characters of the buffer and is written as
  // "0".
  if (r.ec != std::errc()) return "0";
  std::string out(buf, r.ptr);
  // Zeros may go only after a decimal point; without this test 100 with no fraction digits would
  // shrink to "1". With two digits, 12 goes from "12.00" through "12." to "12".
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  // A small negative value such as -0.001 rounds to "-0.00" and is stripped to "-0", so the sign
  // is dropped here.
  if (out.empty() || out == "-0") return std::string(1, '0');
  return out;
}

std::optional<int64_t> ParseStrictInt(std::string_view text, int64_t min, int64_t max) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  // The limit counts leading zeros too. Nineteen digits can still exceed int64_t, as
  // 9999999999999999999 does; from_chars reports that below.
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

int64_t ParseLenientInt(std::string_view text) {
  text = Trim(text);
  // from_chars does not accept a leading "+", so one is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // A caller cannot tell a real "0" from a failed reading; where that matters, ParseStrictInt is
  // the one to use.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return 0;
  return value;
}

double ParseLenientDouble(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan", so the finite test is needed to keep them out of the
  // game's numbers.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() ||
      !std::isfinite(value))
    return 0;
  return value;
}

}  // namespace vorkan::wire
