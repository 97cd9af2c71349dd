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
// The same for a path already found missing as written: only its other
// spellings are looked for.
std::optional<std::string> FindOtherSpelling(const std::string& path);
// The existing file that answers path, or path itself as written (for a
// file that is to be created).
std::string ResolvePath(const std::string& path);
bool FileExists(const std::string& path);
// name in the directory dir ("" for the working directory).
std::string JoinPath(const std::string& dir, const std::string& name);
// The components of a path, first first, empty ones (doubled slashes)
// dropped: "a//b/" is "a", "b".
std::vector<std::string> PathComponents(std::string_view path);

// Files the door makes beside others are made in a staging directory of
// its own (platform/staging.h) under a name with a random part drawn from
// the system's entropy, so that nobody can plant anything where they go.

// Sixteen hex digits nobody can guess; empty when the system gives none.
std::string RandomNamePart();
// Whether name is prefix, a RandomNamePart and suffix.
bool IsNewFileName(std::string_view name, std::string_view prefix, std::string_view suffix);

// What a file is, whatever names it has: its device and inode.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// What a name answers now, found as FindFile finds it with one look.
struct FoundFile {
  std::string path;
  FileId id;
  bool plain = false;      // a plain file
  bool own = false;        // the door's user's
  unsigned mode = 0;       // its permission bits
  int64_t size = 0;
  int64_t changed = 0;     // its last change, in nanoseconds since 1970
};
// The name as written is looked at first (one stat, links followed), and
// only when it is missing is another spelling looked for.
std::optional<FoundFile> LookUpFile(const std::string& name);
// A plain file of the door's user's that others may open loses their
// bits; the mode it had, when it did.
std::optional<unsigned> KeepFromOthers(const FoundFile& file);

// The length of a plain file and its last bytes.
struct FileEnd {
  int64_t size = 0;
  std::string tail;
};

// What a lock that another process held past its deadline fails as.
inline constexpr char LockBusy[] = "is locked by another process";

// What an operation on a file did: nothing went wrong, or the file and the
// step that failed, with the system's reason for it.
struct FileStatus {
  std::string file;    // the file the failed step was on
  std::string failed;  // what failed, as the sysop reads it ("cannot be replaced"); empty on success
  int error = 0;       // errno of that step; 0 when the system gave none
  explicit operator bool() const { return failed.empty(); }
  // "cannot be replaced: Permission denied", or the step alone.
  std::string Reason() const;
  // A lock held by another past its deadline: a wait, not a fault.
  bool Busy() const { return failed == LockBusy; }
};

// How a replace treats the file already at the name. A symbolic link is
// only ever followed when it is the door's user's or root's, or lies in a
// directory nobody else may write; any other is refused as "is a symbolic
// link of another user".
inline constexpr char LinkRefused[] = "is a symbolic link of another user";
enum class Replacing {
  // The file it answers, through such a link, keeping its mode; only a
  // plain file that may be written (the BBS's drop file).
  ThroughLinks,
  // The name itself: a link there is replaced, never followed (the game's
  // own files).
  TheName,
};

// Who may read a file the door makes new. The game's data files are for
// the door's user and its group alone (0660 before the umask), so that
// nobody else can open them, let alone hold their locks; what the BBS
// shows its users (the bulletins) and what a mailer sends are for everyone
// (0666 before the umask).
enum class Readers { UserAndGroup, Everyone };
unsigned NewFileMode(Readers readers);

// Writes all of bytes, waiting for a terminal that is not taking output
// yet; false (errno set) when the descriptor fails.
bool WriteAll(int fd, std::string_view bytes);
// Reads fd from where it stands to its end, stopping after limit + 1
// bytes so that the caller can tell a larger file; false (errno set) when
// the descriptor fails.
bool ReadUpTo(int fd, size_t limit, std::string& contents);

// Replaces a whole file atomically: a new file in a staging directory of
// the door's beside it, written, flushed to disk and renamed into place, so
// a reader sees the old file or the new one, never part of one, and nobody
// can swap what is renamed. The name is found without regard to case.
// A file it makes new (a name replaced, or nothing there before) is for
// readers; one replaced through a link keeps its mode.
FileStatus WriteFileAtomic(const std::string& path, std::string_view contents,
                           Replacing replacing = Replacing::ThroughLinks, Readers readers = Readers::UserAndGroup);
// Creates the file with these contents unless a file of that name exists;
// of two processes creating it at once, one wins and neither sees it half
// made. A file already there counts as success.
FileStatus CreateFileIfAbsent(const std::string& path, std::string_view contents,
                              Readers readers = Readers::UserAndGroup);
// Renames in the directory reach the disk.
void SyncDirectory(const std::string& dir);
// Reads a whole plain file, never waiting on a FIFO, and stops after
// limit + 1 bytes so that the caller can tell a larger one. contents is
// nothing, and the status success, when the file does not exist. A link
// is followed as a replace follows it (Replacing).
FileStatus ReadPlainFile(const std::string& path, size_t limit, std::optional<std::string>& contents);
// The same for the file that answers name without regard to case (the
// name as written is tried first); found, when given, gets the name it was
// read under.
FileStatus ReadFoundFile(const std::string& name, size_t limit, std::optional<std::string>& contents,
                         std::string* found = nullptr);
// The names in a directory, "." and ".." left out, in the order the system
// lists them; none when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& dir);

// While one lives on this thread, a name missing as written in the working
// directory is looked for in its other spellings in one listing, the one
// taken last (a listing of "." by DirectoryNames is always new, and becomes
// it): the start of a call looks for several files that are mostly absent,
// and one that appears meanwhile is one that came a moment too late. Names
// found as written are looked at as always.
class OneListingOfHere {
 public:
  OneListingOfHere();
  ~OneListingOfHere();
  OneListingOfHere(const OneListingOfHere&) = delete;
  OneListingOfHere& operator=(const OneListingOfHere&) = delete;

  // The names, listed now if they were not yet.
  const std::vector<std::string>& Names();
  void Keep(const std::vector<std::string>& names) { names_ = names; }

 private:
  std::optional<std::vector<std::string>> names_;
  OneListingOfHere* outer_;
};

// Writes bytes over the start of an existing file, in place, never past
// its length and never creating it, then flushes it to disk; a link is
// followed as a replace follows it.
FileStatus OverwriteFileStart(const std::string& path, std::string_view bytes);
// Reads a whole plain file found as ReadFoundFile finds it, links followed
// as a replace follows them; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Makes dir, as written, the working directory; empty, or the system's
// reason why it cannot be.
std::string ChangeDirectory(const std::string& dir);

// Whether two existing names answer one file (a link, or a second name
// of the same file); false when either is missing.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace platform
