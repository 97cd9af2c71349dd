#pragma once
// The files a board's mailer shares with the door: the Binkley-style
// outbound (flow files under busy flags), the inbound it fills, and the
// door's own spool and secret files beside them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/file_walk.h"
#include "platform/storage/files.h"
#include "platform/storage/staging.h"

namespace platform {

// What lstat says of a name in a directory, never through a link.
struct DirectoryEntry {
  enum class Kind { Plain, Link, Directory, Other };
  std::string name;
  Kind kind = Kind::Other;
  int64_t size = 0;
  int64_t modified = 0;  // seconds since 1970
};
// The entries of dir, "." and ".." left out, in byte order of their names.
std::vector<DirectoryEntry> ListDirectory(const std::string& dir);

// Makes dir (and none above it) unless it is a directory already.
FileStatus MakeDirectory(const std::string& dir);
// The same for a directory the mailer shares (the spool, a zone's or a
// point's outbound): writable by the group too, whatever the umask, and
// of the group of the directory it is made in where that one passes its
// group on.
FileStatus MakeSharedDirectory(const std::string& dir);

// A plain file read whole (at most limit + 1 bytes, so a larger one shows),
// opened never through a link and never waiting on a FIFO.
FileStatus ReadPlainFileHere(const std::string& path, size_t limit, std::string& contents);

// A file of secrets: read only when it is a plain file that nobody but its
// owner may read or change, found through no link another user can have
// put there (FindPlace's rule). mode gets its permission bits even when it
// is refused, for the reason.
FileStatus ReadSecretFile(const std::string& path, size_t limit, std::optional<std::string>& contents,
                          unsigned& mode);

// Where a refused file of the inbound goes in toDir: its own name, else
// the name with ".1", ".2" ... up to ".(most - 1)"; or a file already
// there with the same bytes (the same file refused again), or no room.
struct RefusedPlace {
  enum class Kind { Free, Duplicate, Full };
  Kind kind = Kind::Free;
  std::string name;  // Free: where it goes; Duplicate: the file it is a copy of
};
RefusedPlace PlaceForRefused(const std::string& dir, const std::string& name, const std::string& toDir, int most);
// Moves the entry name of dir (whatever it is, never following it) into
// toDir as as; fails when as is taken meanwhile.
FileStatus MoveIntoAs(const std::string& dir, const std::string& name, const std::string& toDir, const std::string& as);

// New files for one directory of the door's (its spool of packets): all
// written first in one staging directory of the door's user, then each
// renamed into place when its turn comes (under the mailer's busy flag),
// so that what takes a name is the file written, and hundreds of packets
// cost one staging directory. The packets are not flushed to disk one by
// one: one lost in a crash is sent again with the next.
class FileBatch {
 public:
  // dir (made when missing, never through a link); a failure is kept and
  // told by every Add and Place.
  explicit FileBatch(const std::string& dir);
  FileStatus Add(const std::string& name, std::string_view contents);
  FileStatus Place(const std::string& name);

 private:
  std::string dir_;
  Descriptor dirFd_;
  StagingDirectory staging_;
  FileStatus opened_;
};

// Removes the name (a file taken from the inbound); one already gone counts
// as removed.
FileStatus RemoveName(const std::string& path);

// A Binkley busy flag on a node's outbound, taken at once or not at all:
// nothing ever waits on the mailer. Made new (O_EXCL, mode 0660 so that a
// mailer of the group may remove it), holding this process's id as
// binkd's own flags do. A flag whose process is gone (on this machine), or
// that is older than StaleBusySeconds, was left by a crash: it is taken
// over, and staleReason says whose it was.
constexpr int64_t StaleBusySeconds = 12 * 3600;  // binkd's kill-old-bsy as Debian's sample sets it
struct BusyFlag {
  bool taken = false;
  std::string staleReason;  // empty unless a stale flag was taken over
  FileStatus made;          // why it could not be made, other than another's flag
};
BusyFlag TakeBusyFlag(const std::string& path);
void ReleaseBusyFlag(const std::string& path);

// Busy flags for one who takes many, one after another (the hub placing
// its standings for every member): each flag is a second name of one file
// of the taker's in the flag's directory, which holds its process id. A
// flag then costs a name alone, never a file made and removed; the file
// goes with the object, and one a killed taker left goes with the next
// RemoveStaleBusyFlags.
class BusyFlags {
 public:
  BusyFlags() = default;
  ~BusyFlags();
  BusyFlags(const BusyFlags&) = delete;
  BusyFlags& operator=(const BusyFlags&) = delete;
  BusyFlag Take(const std::string& path);
  void Release(const std::string& path) { ReleaseBusyFlag(path); }

 private:
  std::map<std::string, std::string> holders_;  // directory, its holder file
};
// The flags a crash left among those of these base names in dir
// ("00640002" for 00640002.bsy) removed, and what a takeover killed half
// way left beside them; each flag removed, with why it was stale. One look
// at the directory, however many names.
struct StaleFlag {
  std::string path;
  std::string reason;
};
std::vector<StaleFlag> RemoveStaleBusyFlags(const std::string& dir, const std::vector<std::string>& bases);

// Appends line and a line end to a flow file unless the file holds that
// line already; made when missing (mode 0660, for a mailer of the group to
// rewrite it), never through a link. Not flushed to disk line by line:
// what is placed is recorded after it, and placed again after a crash.
FileStatus AddFlowLine(const std::string& path, const std::string& line);

// The working directory as an absolute path (what a flow line names).
std::string WorkingDirectory();

}  // namespace platform
