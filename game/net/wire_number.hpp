#pragma once
// Numbers on the wire: decimal, "." as the decimal point whatever the process locale
// (std::to_chars / std::from_chars never consult the locale).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorkan::wire {

std::string FormatInt(int64_t value);

// Fixed-point decimal rounded to at most `max_fraction` digits, trailing zeros dropped:
// 1234.5 -> "1234.5", 12.0 -> "12", -0.001 -> "0". Non-finite values write "0".
std::string FormatDecimal(double value, int max_fraction = 2);

// Whole text must be an optional '-' followed by 1..19 decimal digits, within [min, max].
// No sign '+', no spaces, no leading garbage: this is the service's strict reading.
std::optional<int64_t> ParseStrictInt(std::string_view text, int64_t min, int64_t max);

// The client's reading: surrounding spaces allowed; anything that is not a whole number
// (or does not fit in 64 bits) reads as 0.
int64_t ParseLenientInt(std::string_view text);

// The client's reading of a decimal ("600.5", "-3", "1e3"); not a number reads as 0.
double ParseLenientDouble(std::string_view text);

}  // namespace vorkan::wire
