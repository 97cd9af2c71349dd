#include "platform/storage/file_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {

namespace {

// Locks that belong to the open file description: they are not dropped
// when another descriptor of the same file closes, and they exclude each
// other inside one process too.
#ifdef F_OFD_SETLK
constexpr int SetLock = F_OFD_SETLK;
constexpr int GetLock = F_OFD_GETLK;
#else
constexpr int SetLock = F_SETLK;
constexpr int GetLock = F_GETLK;
#endif

// A lock that is taken is tried again after a short sleep, doubled each
// time up to the longest: a node holds its locks for microseconds, so the
// first tries come soon, and a lock let go is seen within a millisecond.
constexpr std::chrono::microseconds FirstRetry{20};
constexpr std::chrono::microseconds LongestRetry{1000};

struct flock Range(short type, int64_t start, int64_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  return range;
}

}  // namespace

FileStatus FileLock::Take(int fd, const std::string& file, int64_t start, int64_t length, LockMode mode,
                          std::chrono::milliseconds deadline) {
  Release();
  struct flock range = Range(mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK, start, length);
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::chrono::microseconds retry = FirstRetry;
  for (;;) {
    if (fcntl(fd, SetLock, &range) == 0) break;
    int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EACCES) return FileStatus{file, "cannot be locked", error};
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return FileStatus{file, LockBusy, 0};
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(retry, until - now));
    retry = std::min(retry * 2, LongestRetry);
  }
  fd_ = fd;
  start_ = start;
  length_ = length;
  return {};
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_), start_(other.start_), length_(other.length_) {
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    start_ = other.start_;
    length_ = other.length_;
    other.fd_ = -1;
  }
  return *this;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  struct flock range = Range(F_UNLCK, start_, length_);
  (void)fcntl(fd_, SetLock, &range);
  fd_ = -1;
}

bool LockedByAnother(int fd) {
  struct flock range = Range(F_WRLCK, 0, ToEndOfFile);
  if (fcntl(fd, GetLock, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}

}  // namespace platform
