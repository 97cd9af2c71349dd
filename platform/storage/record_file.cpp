#include "platform/storage/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/storage/file_walk.h"
#include "platform/storage/staging.h"

namespace platform {

namespace {

[[noreturn]] void FailFile(const std::string& file, const std::string& doing, int error) {
  throw FileError{file, doing + ": " + std::strerror(error)};
}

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

// Where a missing file is made new and another node makes it at the same
// moment, the open is tried again this often.
constexpr int OpenAttempts = 100;

// A held file's holder keeps it locked whole.
bool HeldByLiveProcess(int fd) {
  struct flock range = Range(F_WRLCK, 0, ToEndOfFile);
  if (fcntl(fd, GetLock, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}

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

void ThrowFileError(const FileStatus& status) { throw FileError{status.file, status.Reason()}; }

FileLock::FileLock(int fd, const std::string& file, int64_t start, int64_t length, bool exclusive,
                   std::chrono::milliseconds deadline)
    : fd_(fd), start_(start), length_(length) {
  struct flock range = Range(exclusive ? F_WRLCK : F_RDLCK, start, length);
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::chrono::microseconds retry = FirstRetry;
  for (;;) {
    if (fcntl(fd, SetLock, &range) == 0) return;
    int error = errno;
    if (error == EINTR) continue;
    fd_ = -1;
    if (error != EAGAIN && error != EACCES) FailFile(file, "cannot be locked", error);
    auto now = std::chrono::steady_clock::now();
    if (now >= until) throw FileBusy{{file, "is locked by another process"}};
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(retry, until - now));
    retry = std::min(retry * 2, LongestRetry);
    fd_ = fd;
  }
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

// The file opened, or made new when missing, through no link another user
// can have put there; -1 (errno set) when it cannot be.
int RecordFile::OpenOrCreate() {
  // An existing file is opened as it is, through a sysop's link too; a
  // missing one is made new, so that a link at its name is never followed
  // to make a file somewhere else. A link of anybody else's is refused.
  for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
    FileStatus status;
    int fd = OpenWalked(path_, O_RDWR, 0, "cannot be opened", status);
    if (fd >= 0) return fd;
    if (status.error != ENOENT) ThrowFileError(status);
    // Another spelling of the name is the file, as DOS finds it.
    std::string found = ResolvePath(name_);
    if (found != path_) {
      path_ = found;
      continue;
    }
    fd = OpenWalked(path_, O_RDWR | O_CREAT | O_EXCL, DataFileMode, "cannot be opened", status);
    if (fd >= 0) return fd;
    if (status.error != EEXIST) ThrowFileError(status);
  }
  errno = EEXIST;
  return -1;
}

void RecordFile::Open() {
  Close();
  modeTakenFrom_.reset();
  // The name as written first: it answers whenever it is there.
  path_ = name_;
  fd_ = OpenOrCreate();
  if (fd_ < 0) FailFile(path_, "cannot be opened", errno);
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    throw FileError{path_, "is not a plain file"};
  }
  if (st.st_uid == geteuid() && (st.st_mode & 007) != 0 &&
      fchmod(fd_, static_cast<mode_t>(st.st_mode & 07770)) == 0) {
    modeTakenFrom_ = static_cast<unsigned>(st.st_mode & 07777);
  }
}

void RecordFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::optional<FileId> RecordFile::Id() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool RecordFile::Replaced() const {
  struct stat open, named;
  if (fd_ < 0 || fstat(fd_, &open) != 0) return true;
  // The name as written answers whenever it is there; only without it is
  // another spelling looked for.
  if (stat(name_.c_str(), &named) != 0) {
    if (errno != ENOENT || stat(ResolvePath(name_).c_str(), &named) != 0) return true;
  }
  return open.st_dev != named.st_dev || open.st_ino != named.st_ino;
}

void RecordFile::Fail(const char* what) const { FailFile(path_, what, errno); }

FileLock RecordFile::Lock(int64_t start, int64_t length, bool exclusive) const {
  return FileLock(fd_, path_, start, length, exclusive, lockDeadline_);
}

int64_t RecordFile::Size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) Fail("cannot be read");
  return static_cast<int64_t>(st.st_size);
}

std::string RecordFile::ReadAt(int64_t offset, int64_t length) const {
  std::string bytes(static_cast<size_t>(std::max<int64_t>(length, 0)), '\0');
  bytes.resize(ReadInto(offset, bytes.data(), bytes.size()));
  return bytes;
}

size_t RecordFile::ReadInto(int64_t offset, char* buffer, size_t length) const {
  size_t got = 0;
  while (got < length) {
    ssize_t n = pread(fd_, buffer + got, length - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot be read");
    if (n == 0) break;  // the end of the file
    got += static_cast<size_t>(n);
  }
  return got;
}

void RecordFile::WriteAt(int64_t offset, std::string_view bytes, bool extends) const {
  ssize_t n;
  do {
    n = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(bytes.size())) return;
  int error = n < 0 ? errno : ENOSPC;
  // Never leave half a record behind: a new one goes back out whole. Should
  // that fail too, the sysop is told what the file's end now holds.
  bool partLeft = extends && n > 0 && ftruncate(fd_, static_cast<off_t>(offset)) != 0;
  FailFile(path_, partLeft ? "cannot be written, and part of a record is left at its end" : "cannot be written", error);
}

std::string RecordFile::ReadRecord(int64_t n) {
  FileLock lock = Lock(Offset(n), static_cast<int64_t>(length_), false);
  return ReadAt(Offset(n), static_cast<int64_t>(length_));
}

void RecordFile::WriteRecord(int64_t n, std::string_view record) {
  FileLock lock = Lock(Offset(n), static_cast<int64_t>(length_), true);
  WriteAt(Offset(n), record, Offset(n) + static_cast<int64_t>(record.size()) > Size());
}

namespace {

// A second name for the open file fd, as name in the open directory dir:
// through the descriptor itself where the system lets this user, else
// through /proc. False (errno set) when neither can.
bool LinkOpenFile(int fd, int dir, const std::string& name) {
  if (linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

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
  struct flock range = Range(F_WRLCK, 0, ToEndOfFile);
  if (!WriteAll(fd, contents) || fcntl(fd, SetLock, &range) != 0) {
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
  struct flock range = Range(F_WRLCK, 0, ToEndOfFile);
  if (fd < 0 || !WriteAll(fd, contents) || fcntl(fd, SetLock, &range) != 0) {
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
  bool live = HeldByLiveProcess(fd);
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
    if (!HeldByLiveProcess(fd)) {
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
