#pragma once
// File names as DOS saw them: found without regard to letter case, one path
// component at a time.
#include <optional>
#include <string>

namespace platform {

// The existing file or directory that answers path, or nothing.
std::optional<std::string> FindFile(const std::string& path);
// The existing file that answers path, or path itself as written (for a
// file that is to be created).
std::string ResolvePath(const std::string& path);
bool FileExists(const std::string& path);

// Replaces a whole file atomically: a temporary file in the same
// directory, written, flushed to disk, renamed into place.
bool WriteFileAtomic(const std::string& path, std::string_view contents);
// Writes bytes over the start of an existing file, in place, never past
// its length and never creating it, then flushes it to disk.
bool OverwriteFileStart(const std::string& path, std::string_view bytes);
// Reads a whole file; nothing when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace platform
