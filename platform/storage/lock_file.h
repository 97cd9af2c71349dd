#pragma once
// A file that stands for a lock: never replaced, so whoever holds its
// lock (platform/storage/file_lock.h, the whole file alone) holds what it
// guards (the league's files), and it keeps a few bytes of its own for the
// holder. Only the door's user and group may open it, so nobody else can
// take its lock; and its lock is never waited for longer than the
// holder-to-be says.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/storage/file_lock.h"
#include "platform/storage/file_walk.h"
#include "platform/storage/files.h"

namespace platform {

class LockFile {
 public:
  // Opens path (made when missing, never through a link) and locks it
  // alone within deadline. A lock another process holds past it fails as
  // LockBusy (Busy()); any other failure with the system's reason.
  FileStatus Take(const std::string& path, std::chrono::milliseconds deadline);
  bool Held() const { return lock_.Held(); }
  // Lets the lock go (as does the end of the object).
  void Release();

  // The file's first bytes (at most 64), and new ones written in their place.
  std::string Contents() const;
  bool Replace(std::string_view contents) const;

 private:
  // Declared first, so that the lock goes before the file is closed.
  Descriptor fd_;
  FileLock lock_;
};

}  // namespace platform
