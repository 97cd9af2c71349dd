#pragma once
// A directory of the door's own in the working directory (the hub's
// tables): made by the door's user with no rights for anybody else, so
// that nobody can plant or swap a file in it, and refused when it is not
// such a directory. A file in it is written unnamed and given its name
// whole, so that a kill at any moment leaves the old file or the new one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/file_walk.h"
#include "platform/storage/files.h"

namespace platform {

class OwnDirectory {
 public:
  // path (relative to the working directory, or inside another open one
  // with OpenIn); made when missing and create is true. A directory that
  // is not the door's user's, or that others may write, is refused.
  FileStatus Open(const std::string& path, bool create);
  FileStatus OpenIn(const OwnDirectory& parent, const std::string& name, bool create);
  bool IsOpen() const { return static_cast<bool>(dir_); }
  const std::string& Path() const { return path_; }

  // A file's contents (at most limit + 1 bytes, so a larger one shows);
  // contents is nothing, and the status success, when there is none.
  FileStatus Read(const std::string& name, size_t limit, std::optional<std::string>& contents) const;
  // The file name replaced whole by contents; durable: flushed to disk
  // before it takes the name.
  FileStatus Write(const std::string& name, std::string_view contents, bool durable) const;
  // Its plain files and directories, by name; temporary names left out,
  // and those older than a minute (left by writers that were killed) removed.
  std::vector<std::string> Names() const;
  // A plain file in it removed; false when it was not there (or cannot go).
  bool Remove(const std::string& name) const;
  // A directory in it and the files in that, gone.
  void RemoveDirectory(const std::string& name) const;
  // Every write on its file system reaches the disk.
  void SyncAll() const;

 private:
  Descriptor dir_;
  std::string path_;
};

}  // namespace platform
