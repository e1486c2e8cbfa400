#pragma once
// Replays one fuzz target's corpus folder through its entry function: every test run exercises
// every input the fuzzers ever kept. Returns how many inputs ran; -1 when the folder is missing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vorkan::test {

template <class Entry>
long ReplayCorpus(const std::filesystem::path& dir, Entry entry) {
  if (!std::filesystem::is_directory(dir)) return -1;
  long files = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(f.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    entry(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++files;
  }
  return files;
}

}  // namespace vorkan::test
