#pragma once
// File names as DOS saw them: found without regard to letter case, one path
// component at a time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The existing file or directory that answers path, or nothing.
std::optional<std::string> FindFile(const std::string& path);
// The existing file that answers path, or path itself as written (for a
// file that is to be created).
std::string ResolvePath(const std::string& path);
bool FileExists(const std::string& path);

// Files the door makes beside others. Anybody who may write the directory
// could plant a symbolic link at a name known ahead, so every such file is
// made new (O_EXCL, never through a link) under a name with a random part
// drawn from the system's entropy.

// Sixteen hex digits nobody can guess; empty when the system gives none.
std::string RandomNamePart();
// Whether name is prefix, a RandomNamePart and suffix.
bool IsNewFileName(std::string_view name, std::string_view prefix, std::string_view suffix);
// Makes a new file prefix + RandomNamePart() + suffix holding contents,
// flushed to disk, with mode (else 0666 less the umask). Its name; nothing,
// with errno set and no file left behind, when it fails.
std::optional<std::string> WriteNewFile(const std::string& prefix, const std::string& suffix,
                                        std::string_view contents, std::optional<unsigned> mode = std::nullopt);
// The plain files (never links) named prefix + a RandomNamePart + suffix in
// the prefix's directory, in byte order.
std::vector<std::string> FindNewFiles(const std::string& prefix, const std::string& suffix);

// Replaces a whole file atomically: a new file in the same directory,
// written, flushed to disk, renamed into place.
bool WriteFileAtomic(const std::string& path, std::string_view contents);
// Writes bytes over the start of an existing file, in place, never past
// its length and never creating it, then flushes it to disk.
bool OverwriteFileStart(const std::string& path, std::string_view bytes);
// Reads a whole file; nothing when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace platform
