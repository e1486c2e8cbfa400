#pragma once
// Fuzz entry functions: the form parser and codecs ("form"), every endpoint's handler, and
// raw bytes on the wire to the HTTP layer ("http").
// libFuzzer targets (clang, -DVORKAN_FUZZ=ON) call one each; the normal build replays the
// corpus in tests/fuzz/corpus/<name>/ through the same functions. An entry aborts when an
// invariant breaks (a 500 answer, a multi-line refusal, a codec that does not round-trip).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorkan::fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

// nullptr for an unknown name.
Entry FindEntry(std::string_view name);
const std::vector<std::string>& EntryNames();

}  // namespace vorkan::fuzz
