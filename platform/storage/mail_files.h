#pragma once
// The files a board's mailer shares with the door: the Binkley-style
// outbound (flow files under busy flags), the inbound it fills, and the
// door's own spool and secret files beside them.
#include <cstddef>
#include <cstdint>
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
};
// The entries of dir, "." and ".." left out, in byte order of their names.
std::vector<DirectoryEntry> ListDirectory(const std::string& dir);

// Makes dir (and none above it) unless it is a directory already.
FileStatus MakeDirectory(const std::string& dir);

// A plain file read whole (at most limit + 1 bytes, so a larger one shows),
// opened never through a link and never waiting on a FIFO.
FileStatus ReadPlainFileHere(const std::string& path, size_t limit, std::string& contents);

// A file of secrets: read only when it is a plain file that nobody but its
// owner may read or change, found through no link another user can have
// put there (FindPlace's rule). mode gets its permission bits even when it
// is refused, for the reason.
FileStatus ReadSecretFile(const std::string& path, size_t limit, std::optional<std::string>& contents,
                          unsigned& mode);

// Moves the entry name of dir (whatever it is, never following it) into
// toDir under the same name, or the name with ".1", ".2" ... when that is
// taken. The name it got there.
FileStatus MoveInto(const std::string& dir, const std::string& name, const std::string& toDir, std::string& movedAs);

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

// A Binkley busy flag: made new (O_EXCL) while somebody changes a node's
// flow file; false when another holds it (or it cannot be made) within
// waitMs. Released by removing it.
bool TakeBusyFlag(const std::string& path, int waitMs);
void ReleaseBusyFlag(const std::string& path);

// Appends line and a line end to a flow file unless the file holds that
// line already; made when missing, never through a link.
FileStatus AddFlowLine(const std::string& path, const std::string& line);

// The working directory as an absolute path (what a flow line names).
std::string WorkingDirectory();

}  // namespace platform
