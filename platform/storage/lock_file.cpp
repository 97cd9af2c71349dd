#include "platform/storage/lock_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform {

namespace {

constexpr size_t MaxContents = 64;
// How often a lock that is held is tried again until the deadline.
constexpr int RetryMs = 5;

bool TryLock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

FileStatus LockFile::Take(const std::string& path, int waitMs) {
  busy_ = false;
  fd_.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0660));
  if (!fd_) return FileStatus{path, errno == ELOOP ? "is a symbolic link" : "cannot be opened", errno == ELOOP ? 0 : errno};
  struct stat st;
  if (fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd_.Reset();
    return FileStatus{path, "is not a plain file", 0};
  }
  // Nobody outside the door's user and group may open it, or lock it.
  if ((st.st_mode & 007) != 0 && st.st_uid == geteuid()) fchmod(fd_.Get(), st.st_mode & 0770);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (TryLock(fd_.Get())) return {};
    int error = errno;
    if (error != EAGAIN && error != EACCES && error != EINTR) {
      fd_.Reset();
      return FileStatus{path, "cannot be locked", error};
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    poll(nullptr, 0, RetryMs);
  }
  fd_.Reset();
  busy_ = true;
  return FileStatus{path, "is locked by another process", 0};
}

std::string LockFile::Contents() const {
  char buffer[MaxContents];
  ssize_t n = pread(fd_.Get(), buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool LockFile::Replace(std::string_view contents) const {
  if (contents.size() > MaxContents) return false;
  // Padded, not truncated: the file never reads shorter than it was.
  std::string padded(contents);
  padded.resize(MaxContents, ' ');
  return pwrite(fd_.Get(), padded.data(), padded.size(), 0) == static_cast<ssize_t>(padded.size());
}

}  // namespace platform
