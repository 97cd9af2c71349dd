#pragma once
// The lock of the door's shared files: an advisory lock on an open file,
// or on a byte range of it, shared or exclusive, waited for up to a
// deadline. Locks belong to the open file (not the process), so two users
// of one process exclude each other as two nodes do, and the close of
// another descriptor of the same file keeps them. A lock another process
// holds past the deadline fails as LockBusy (FileStatus::Busy()).
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/storage/files.h"

namespace platform {

// How long the lock of a game's file is waited for: a node holds one for
// a moment, so one held this long is held by a process that is not a
// node's, or a node that has stopped.
constexpr std::chrono::milliseconds LockDeadline{5000};

// Length 0 of a lock: from its start to the end of the file and beyond.
constexpr int64_t ToEndOfFile = 0;

// Readers share a lock; a writer holds it alone.
enum class LockMode { Shared, Exclusive };

// A lock held until Release, or the end of the object (which comes before
// the close of its descriptor).
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks length bytes from start of the open file fd (file: its name, for
  // the status), tried until deadline (0: once). Another's lock past it
  // fails as LockBusy; any other failure as "cannot be locked" with the
  // system's reason.
  FileStatus Take(int fd, const std::string& file, int64_t start, int64_t length, LockMode mode,
                  std::chrono::milliseconds deadline = LockDeadline);
  bool Held() const { return fd_ >= 0; }
  void Release();
  // Leaves the lock to the open file, which lets it go at its last close:
  // a held file's lock lasts as long as its holder keeps the file.
  void KeepUntilClosed() { fd_ = -1; }

 private:
  int fd_ = -1;
  int64_t start_ = 0;
  int64_t length_ = 0;
};

// Whether another open file holds a lock on any part of fd's file (the
// holder of a held file is alive).
bool LockedByAnother(int fd);

}  // namespace platform
