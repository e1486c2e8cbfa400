/*
 * Converts between name/value pairs and form text, and checks the UTF-8 that comes out of
 * decoding. Encoding escapes names and values one by one before joining them, so a "&" or "="
 * inside the data cannot be taken for a separator. DecodeForm works in the opposite order: it cuts
 * the body at the separators first, then undoes the escapes in each part and validates the
 * resulting bytes. It stops at the first error.
 */
#include "game/net/wire_form.hpp"

#include <cstdint>

namespace vorkan::wire {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 lies outside the digit range 0 to 15, so the caller can detect a bad digit with a sign
  // test.
  return -1;
}

// On false, out holds whatever was decoded before the bad escape.
bool PercentDecode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Two characters must follow the "%": "%4" at the end of the input is refused, "%41" gives
      // "A".
      if (i + 2 >= in.size()) return false;
      const int hi = HexValue(in[i + 1]);
      const int lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // Yields one byte, not one character: "%C3" is 12 * 16 + 3 = 195, which may be just the
      // first half of a UTF-8 sequence. That is why validation waits for the whole text.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Taken as unsigned so that bytes from 0x80 up give a shift result of 8 to 15; a negative char
  // would index outside kHex. The two bytes of "é" become "%C3%A9", and a space becomes "%20".
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // After the first field out contains at least "=", so this test puts a separator before each
    // later field even when names and values are empty.
    if (!out.empty()) out.push_back('&');
    out += UrlEncode(name);
    out.push_back('=');
    out += UrlEncode(value);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts with 2, then gives 2 * 64 + 2 = 130,
      // then 130 * 64 + 44 = 8364, which is U+20AC.
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Lead and continuation bytes can look right and still give a forbidden value: E0 80 80 yields
    // 0 (overlong), ED A0 80 yields a surrogate and F4 90 80 80 lies above U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) {
    // Continuation bytes have the form 10xxxxxx; skipping them counts one per sequence, so "é"
    // with its two bytes counts 1.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

// On failure out keeps the fields accepted so far, so a caller must not use it unless the result
// is true.
bool DecodeForm(std::string_view body, std::vector<FormField>& out, std::string& error,
                size_t max_fields) {
  out.clear();
  if (body.empty()) return true;
  size_t start = 0;
  // The "<=" lets a trailing "&" produce one last empty piece: "a=1&" is refused rather than read
  // as "a=1".
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view piece = body.substr(start, end - start);
    if (piece.empty()) {
      error = "empty form field";
      return false;
    }
    // Only the first "=" separates, so "a=b=c" has the value "b=c".
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      error = "form field without '='";
      return false;
    }
    if (out.size() >= max_fields) {
      error = "too many form fields";
      return false;
    }
    FormField field;
    if (!PercentDecode(piece.substr(0, eq), field.name) ||
        !PercentDecode(piece.substr(eq + 1), field.value)) {
      error = "bad percent escape";
      return false;
    }
    if (field.name.empty()) {
      error = "form field without a name";
      return false;
    }
    if (!IsValidUtf8(field.name) || !IsValidUtf8(field.value)) {
      error = "invalid UTF-8";
      return false;
    }
    out.push_back(std::move(field));
    if (end == body.size()) break;
    start = end + 1;
  }
  return true;
}

}  // namespace vorkan::wire
