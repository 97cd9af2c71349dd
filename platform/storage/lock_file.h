#pragma once
// A file that stands for a lock: never replaced, so whoever holds its
// lock holds what it guards (the league's files), and it keeps a few bytes
// of its own for the holder. Only the door's user and group may open it,
// so nobody else can take its lock; and its lock is never waited for
// longer than the holder-to-be says.
#include <string>
#include <string_view>

#include "platform/storage/file_walk.h"
#include "platform/storage/files.h"

namespace platform {

class LockFile {
 public:
  // Opens path (made when missing, never through a link) and locks it
  // alone within waitMs. A lock another process holds past the deadline
  // fails as "is locked by another process" (Busy); any other failure
  // with the system's reason.
  FileStatus Take(const std::string& path, int waitMs);
  bool Busy() const { return busy_; }
  bool Held() const { return static_cast<bool>(fd_); }
  // Lets the lock go (as does the end of the object).
  void Release() { fd_.Reset(); }

  // The file's first bytes (at most 64), and new ones written in their place.
  std::string Contents() const;
  bool Replace(std::string_view contents) const;

 private:
  Descriptor fd_;
  bool busy_ = false;
};

}  // namespace platform
