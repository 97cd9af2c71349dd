/*
 * Opens a regular file, locks it whole and keeps the descriptor, through which the file's first 64
 * bytes are read and rewritten in place. Contents and Replace use that descriptor without checking
 * it, so they belong between a successful Take and Release.
 */
#include "platform/storage/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/own_user.h"

namespace platform {

namespace {

constexpr size_t MaxContents = 64;

}  // namespace

FileStatus LockFile::Take(const std::string& path, std::chrono::milliseconds deadline) {
  // A lock held from an earlier Take goes first, even if the new path then cannot be opened.
  Release();
  fd_.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0660));
  if (!fd_) return FileStatus{path, errno == ELOOP ? "is a symbolic link" : "cannot be opened", errno == ELOOP ? 0 : errno};
  struct stat st;
  if (fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd_.Reset();
    return FileStatus{path, "is not a plain file", 0};
  }
  // Nobody outside the door's user and group may open it, or lock it.
  if ((st.st_mode & 007) != 0 && st.st_uid == OwnUser()) fchmod(fd_.Get(), st.st_mode & 0770);
  FileStatus taken = lock_.Take(fd_.Get(), path, 0, ToEndOfFile, LockMode::Exclusive, deadline);
  if (!taken) fd_.Reset();
  return taken;
}

void LockFile::Release() {
  lock_.Release();
  fd_.Reset();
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
  // Five bytes go out followed by 59 spaces, so nothing of a longer earlier text remains; Contents
  // returns the spaces too.
  padded.resize(MaxContents, ' ');
  return pwrite(fd_.Get(), padded.data(), padded.size(), 0) == static_cast<ssize_t>(padded.size());
}

}  // namespace platform
