#pragma once
// application/x-www-form-urlencoded bodies in UTF-8: the client encodes its requests with
// EncodeForm, the service decodes them with DecodeForm.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorkan::wire {

struct FormField {
  std::string name;
  std::string value;
};

// Percent-encodes everything except unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string UrlEncode(std::string_view text);

// Fields in the order given, joined with "&".
std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields);

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Number of code points of valid UTF-8 text.
size_t Utf8Length(std::string_view text);

// Decodes a form body. Refuses (false, with a one-line reason in `error`): empty pieces,
// pieces without "=", empty names, bad percent escapes, names or values that are not valid
// UTF-8 once decoded, and more than `max_fields` fields. "+" decodes to a space. An empty
// body is a valid form with no field. Duplicate names are kept; the caller decides.
bool DecodeForm(std::string_view body, std::vector<FormField>& out, std::string& error,
                size_t max_fields = 64);

}  // namespace vorkan::wire
