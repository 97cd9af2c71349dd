#pragma once
// File names as DOS saw them: found without regard to letter case, one path
// component at a time.
#include <cstddef>
#include <cstdint>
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

// What a whole-file operation did: nothing went wrong, or the file and the
// step that failed, with the system's reason for it.
struct FileStatus {
  std::string file;    // the file the failed step was on
  std::string failed;  // what failed, as the sysop reads it ("cannot be replaced"); empty on success
  int error = 0;       // errno of that step; 0 when the system gave none
  explicit operator bool() const { return failed.empty(); }
  // "cannot be replaced: Permission denied", or the step alone.
  std::string Reason() const;
};

// How a replace treats the file already at the name.
enum class Replacing {
  // The file it answers, through a symbolic link, keeping its mode; only a
  // plain file that may be written (the BBS's drop file).
  ThroughLinks,
  // The name itself: a link planted there is replaced, never followed (the
  // game's own files).
  TheName,
};

// Writes all of bytes, waiting for a terminal that is not taking output
// yet; false (errno set) when the descriptor fails.
bool WriteAll(int fd, std::string_view bytes);

// Replaces a whole file atomically: a new file under a name nobody can
// guess in the same directory, written, flushed to disk and renamed into
// place, so a reader sees the old file or the new one, never part of one.
// The name is found without regard to case.
FileStatus WriteFileAtomic(const std::string& path, std::string_view contents,
                           Replacing replacing = Replacing::ThroughLinks);
// Creates the file with these contents unless a file of that name exists;
// of two processes creating it at once, one wins and neither sees it half
// made. A file already there counts as success.
FileStatus CreateFileIfAbsent(const std::string& path, std::string_view contents);
// Moves from over to (both as written).
FileStatus RenameFile(const std::string& from, const std::string& to);
// A file that is already gone counts as removed.
FileStatus RemoveFile(const std::string& path);
// Renames in the directory reach the disk.
void SyncDirectory(const std::string& dir);
// Reads a whole plain file, never waiting on a FIFO, and stops after
// limit + 1 bytes so that the caller can tell a larger one. contents is
// nothing, and the status success, when the file does not exist. A
// symbolic link is only followed when it is the door's user's or root's,
// or lies in a directory nobody else may write; any other is refused as
// "is a symbolic link of another user".
FileStatus ReadPlainFile(const std::string& path, size_t limit, std::optional<std::string>& contents);
// The length of a plain file and its last tailBytes bytes (fewer when it
// is shorter), opened never through a link; nothing for anything else.
struct FileEnd {
  int64_t size = 0;
  std::string tail;
};
std::optional<FileEnd> ReadPlainFileEnd(const std::string& path, size_t tailBytes);
// The names in a directory, "." and ".." left out, in the order the system
// lists them; none when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& dir);

// Writes bytes over the start of an existing file, in place, never past
// its length and never creating it, then flushes it to disk; a link is
// followed as ReadPlainFile follows it.
bool OverwriteFileStart(const std::string& path, std::string_view bytes);
// Reads a whole file; nothing when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Whether two existing names answer one file (a link, or a second name
// of the same file); false when either is missing.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace platform
