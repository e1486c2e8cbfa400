#pragma once
// Careful file handling for the few files the platform keeps in the data directory:
// a damaged file is moved aside under a dated name (never overwritten or deleted), and a
// replacement is written through a temporary file and a rename, so a crash leaves either
// the old file or the new one. Main thread; these block on the disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorkan::engine {

// "YYYYMMDDTHHMMSSZ" of a UTC time in 100 ns ticks since 0001-01-01 (see clock.hpp).
std::string UtcStamp(int64_t utc_ticks);

// Renames `from` to `to` only when `to` does not exist yet. Returns false with `error` set
// otherwise (EEXIST when `to` exists).
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::error_code& error);

// Moves `file` aside as "<file>.corrupt-<stamp>" ("-2", "-3"... appended when that name is
// taken) and returns the new name; logs and returns nullopt when it cannot be moved.
std::optional<std::filesystem::path> SetAside(const std::filesystem::path& file,
                                              std::string_view stamp);

// Replaces `file` by `contents` atomically (temporary file in the same folder, fsync, rename,
// fsync of the folder). The new file gets `mode` (less the umask; 0600 for a secret). Logs and
// returns false on failure, leaving the old file untouched.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view contents,
                         unsigned mode = 0644);

// Reads a whole regular file of at most `max_bytes`; nullopt when missing, unreadable, not a
// regular file or larger (`error` tells why; ENOENT when missing).
std::optional<std::string> ReadSmallFile(const std::filesystem::path& file, size_t max_bytes,
                                         std::error_code& error);

}  // namespace vorkan::engine
