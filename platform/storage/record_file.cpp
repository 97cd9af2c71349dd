#include "platform/storage/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/process/own_user.h"
#include "platform/storage/file_walk.h"
#include "platform/storage/staging.h"

namespace platform {

namespace {

// Where a missing file is made new and another node makes it at the same
// moment, the open is tried again this often.
constexpr int OpenAttempts = 100;

bool SameFile(int fd, const std::string& name) {
  struct stat open, named;
  if (fstat(fd, &open) != 0 || lstat(name.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// New names tried for one held file's first name.
constexpr int HeldAttempts = 100;
// New names beside it that may be swapped before the file is made in a
// staging directory instead.
constexpr int SwapsBeforeStaging = 3;

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the new file's temporary name when it still answers the file.
void DropTemporary(int dir, const std::string& name, int fd) {
  struct stat made, named;
  if (fstat(fd, &made) == 0 && fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(made, named)) {
    unlinkat(dir, name.c_str(), 0);
  }
}

// The mode a new data file is given before the umask; a file of the
// door's user's that others may use loses their bits.
constexpr mode_t DataFileMode = 0660;

}  // namespace

// The file opened, or made new when missing, through no link another user
// can have put there; -1 with status when it cannot be.
int RecordFile::OpenOrCreate(FileStatus& status) {
  // An existing file is opened as it is, through a sysop's link too; a
  // missing one is made new, so that a link at its name is never followed
  // to make a file somewhere else. A link of anybody else's is refused.
  for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
    int fd = OpenWalked(path_, O_RDWR, 0, "cannot be opened", status);
    if (fd >= 0) return fd;
    if (status.error != ENOENT) return -1;
    // Another spelling of the name is the file, as DOS finds it.
    std::string found = ResolvePath(name_);
    if (found != path_) {
      path_ = found;
      continue;
    }
    fd = OpenWalked(path_, O_RDWR | O_CREAT | O_EXCL, DataFileMode, "cannot be opened", status);
    if (fd >= 0) return fd;
    if (status.error != EEXIST) return -1;
  }
  status = FileStatus{path_, "cannot be opened", EEXIST};
  return -1;
}

FileStatus RecordFile::Open() {
  Close();
  modeTakenFrom_.reset();
  // The name as written first: it answers whenever it is there.
  path_ = name_;
  FileStatus status;
  fd_ = OpenOrCreate(status);
  if (fd_ < 0) return status;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return FileStatus{path_, "is not a plain file", 0};
  }
  id_ = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  if (st.st_uid == OwnUser() && (st.st_mode & 007) != 0 &&
      fchmod(fd_, static_cast<mode_t>(st.st_mode & 07770)) == 0) {
    modeTakenFrom_ = static_cast<unsigned>(st.st_mode & 07777);
  }
  return {};
}

void RecordFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::optional<FileId> RecordFile::Id() const {
  if (fd_ < 0) return std::nullopt;
  return id_;
}

bool RecordFile::Replaced() const {
  struct stat named;
  if (fd_ < 0) return true;
  // The name as written answers whenever it is there; only without it is
  // another spelling looked for.
  if (stat(name_.c_str(), &named) != 0) {
    if (errno != ENOENT) return true;
    std::optional<std::string> other = FindOtherSpelling(name_);
    if (!other || stat(other->c_str(), &named) != 0) return true;
  }
  return id_.device != static_cast<uint64_t>(named.st_dev) || id_.inode != static_cast<uint64_t>(named.st_ino);
}

FileStatus RecordFile::Failed(const char* what) const { return FileStatus{path_, what, errno}; }

FileStatus RecordFile::Lock(FileLock& lock, int64_t start, int64_t length, LockMode mode) const {
  return lock.Take(fd_, path_, start, length, mode, lockDeadline_);
}

FileStatus RecordFile::Size(int64_t& size) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) return Failed("cannot be read");
  size = static_cast<int64_t>(st.st_size);
  return {};
}

FileStatus RecordFile::ReadInto(int64_t offset, char* buffer, size_t length, size_t& got) const {
  got = 0;
  while (got < length) {
    ssize_t n = pread(fd_, buffer + got, length - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed("cannot be read");
    if (n == 0) break;  // the end of the file
    got += static_cast<size_t>(n);
  }
  return {};
}

FileStatus RecordFile::WriteAt(int64_t offset, std::string_view bytes, bool extends) const {
  ssize_t n;
  do {
    n = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(bytes.size())) return {};
  int error = n < 0 ? errno : ENOSPC;
  // Never leave half a record behind: a new one goes back out whole. Should
  // that fail too, the sysop is told what the file's end now holds.
  bool partLeft = extends && n > 0 && ftruncate(fd_, static_cast<off_t>(offset)) != 0;
  return FileStatus{path_, partLeft ? "cannot be written, and part of a record is left at its end" : "cannot be written",
                    error};
}

namespace {

// The held file's new name part: nobody can guess it; without entropy, one
// that differs between runs (O_EXCL refuses one taken, and the look after
// the rename finds a swap).
std::string HeldNamePart(int attempt) {
  std::string part = RandomNamePart();
  if (!part.empty()) return part;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08X%08X", static_cast<unsigned>(getpid()),
                static_cast<unsigned>(time(nullptr) ^ (clock() << 8) ^ attempt));
  return digits;
}

// The whole of a new file locked for as long as it is open; false (errno
// set) when it cannot be.
bool HoldWhole(int fd, const std::string& name) {
  FileLock lock;
  FileStatus taken = lock.Take(fd, name, 0, ToEndOfFile, LockMode::Exclusive, std::chrono::milliseconds(0));
  if (!taken) {
    errno = taken.error != 0 ? taken.error : EAGAIN;
    return false;
  }
  lock.KeepUntilClosed();
  return true;
}

// The new file, written and locked before it has a name where the file
// system can make one so (O_TMPFILE); else under a temporary name beside
// it. Its descriptor, or -1 (errno set).
int MakeHeld(int dir, const std::string& name, std::string_view contents, std::string& temporary) {
  temporary.clear();
  int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, DataFileMode);
  for (int attempt = 0; fd < 0 && attempt < HeldAttempts; ++attempt) {
    temporary = name + "." + HeldNamePart(attempt) + ".tmp";
    fd = openat(dir, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, DataFileMode);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  if (!WriteAll(fd, contents) || !HoldWhole(fd, name)) {
    int error = errno;
    if (!temporary.empty()) DropTemporary(dir, temporary, fd);
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

FileStatus HeldFile::Replace(const std::string& name, std::string_view contents) {
  FilePlace place;
  FileStatus found = FindPlace(name, LastLink::Keep, "cannot be written", place);
  if (!found) return found;
  const int dir = place.dir.Get();
  std::string temporary;
  int fd = MakeHeld(dir, place.name, contents, temporary);
  struct stat made;
  if (fd < 0 || fstat(fd, &made) != 0) {
    int error = errno;
    if (fd >= 0) close(fd);
    return FileStatus{name, "cannot be written", error};
  }
  bool unnamed = temporary.empty();
  for (int attempt = 0; attempt < SwapsBeforeStaging; ++attempt) {
    // Where the name is free, the file takes it at once: it is never seen
    // under another.
    if (unnamed && LinkOpenFile(fd, dir, place.name)) {
      if (fd_ >= 0) close(fd_);
      fd_ = fd;
      name_ = name;
      return {};
    }
    if (unnamed && errno != EEXIST) {
      int error = errno;
      close(fd);
      return FileStatus{name, "cannot be written", error};
    }
    if (unnamed || attempt > 0) {
      // A name beside it, then the rename over the old file.
      temporary = place.name + "." + HeldNamePart(attempt) + ".tmp";
      if (!LinkOpenFile(fd, dir, temporary)) {
        if (errno == EEXIST) continue;
        int error = errno;
        close(fd);
        return FileStatus{name, "cannot be written", error};
      }
    }
    if (renameat(dir, temporary.c_str(), dir, place.name.c_str()) != 0) {
      int error = errno;
      DropTemporary(dir, temporary, fd);
      // Taken away before the rename: named again.
      if (error == ENOENT) continue;
      close(fd);
      return FileStatus{name, "cannot be replaced", error};
    }
    // Whoever may write the directory may have swapped the new entry for
    // another before the rename: then that one has the name now, and the
    // file is named again over it.
    struct stat named;
    if (fstatat(dir, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameInode(named, made)) continue;
    // The new file is in place and locked: the old one's lock can go.
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    name_ = name;
    return {};
  }
  close(fd);
  return ReplaceFromStaging(place, name, contents);
}

// A directory whose writers keep swapping the new name (a watcher of
// another user's): the file is made in a staging directory of the door's
// own, where nobody else can touch it, and renamed from there.
FileStatus HeldFile::ReplaceFromStaging(const FilePlace& place, const std::string& name, std::string_view contents) {
  StagingDirectory staging;
  FileStatus made = staging.MakeIn(place.dir.Get(), place.name + ".", ".tmp", StagingDirectory::Others::KeptOut, name);
  if (!made) return made;
  int fd = staging.Create(place.name);
  if (fd < 0 || !WriteAll(fd, contents) || !HoldWhole(fd, name)) {
    int error = errno;
    if (fd >= 0) close(fd);
    return FileStatus{name, "cannot be written", error};
  }
  FileStatus moved = staging.MoveOutTo(place.name, place.dir.Get(), place.name);
  if (!moved) {
    close(fd);
    return FileStatus{name, "cannot be replaced", moved.error};
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  name_ = name;
  return {};
}

void HeldFile::Remove() {
  if (fd_ < 0) return;
  // Only this holder's own file: never one that another put there.
  struct stat held;
  FilePlace place;
  if (fstat(fd_, &held) == 0 && FindPlace(name_, LastLink::Keep, "cannot be removed", place)) {
    StagingDirectory trash;
    RemoveEntry(place.dir.Get(), place.name, [&](const struct stat& st) {
      return st.st_dev == held.st_dev && st.st_ino == held.st_ino;
    }, trash);
  }
  close(fd_);
  fd_ = -1;
}

bool IsHeld(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool live = LockedByAnother(fd);
  close(fd);
  return live;
}

std::optional<std::string> ReadHeldFile(const std::string& name, size_t maxBytes) {
  // A holder renames a new file over the old one before it lets go of the
  // old one's lock: a file found unlocked under a name that now answers
  // another file is read again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(maxBytes)) {
      close(fd);
      return std::nullopt;
    }
    if (!LockedByAnother(fd)) {
      bool replaced = !SameFile(fd, name);
      close(fd);
      if (replaced) continue;
      return std::nullopt;
    }
    std::string contents(maxBytes, '\0');
    ssize_t n = pread(fd, contents.data(), contents.size(), 0);
    close(fd);
    if (n < 0) return std::nullopt;
    contents.resize(static_cast<size_t>(n));
    return contents;
  }
  return std::nullopt;
}

}  // namespace platform
