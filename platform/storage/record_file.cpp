#include "platform/storage/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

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
#ifdef F_OFD_SETLKW
constexpr int SetLockWait = F_OFD_SETLKW;
constexpr int SetLock = F_OFD_SETLK;
constexpr int GetLock = F_OFD_GETLK;
#else
constexpr int SetLockWait = F_SETLKW;
constexpr int SetLock = F_SETLK;
constexpr int GetLock = F_GETLK;
#endif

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

// The new file name in the staging directory, written and locked; -1
// (errno set) when it cannot be made.
int MakeLockedFile(StagingDirectory& staging, const std::string& name, std::string_view contents) {
  int fd = staging.Create(name, 0644);
  if (fd < 0) return -1;
  struct flock range = Range(F_WRLCK, 0, ToEndOfFile);
  if (!WriteAll(fd, contents) || fcntl(fd, SetLock, &range) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

void ThrowFileError(const FileStatus& status) { throw FileError{status.file, status.Reason()}; }

FileLock::FileLock(int fd, const std::string& file, int64_t start, int64_t length, bool exclusive)
    : fd_(fd), start_(start), length_(length) {
  struct flock range = Range(exclusive ? F_WRLCK : F_RDLCK, start, length);
  while (fcntl(fd, SetLockWait, &range) == -1) {
    if (errno == EINTR) continue;
    fd_ = -1;
    FailFile(file, "cannot be locked", errno);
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

void RecordFile::Open() {
  Close();
  path_ = ResolvePath(name_);
  // An existing file is opened as it is, through a sysop's link too; a
  // missing one is made new, so that a link at its name is never followed
  // to make a file somewhere else. A link of anybody else's is refused.
  for (int attempt = 0; fd_ < 0 && attempt < OpenAttempts; ++attempt) {
    FilePlace place;
    FileStatus found = FindPlace(path_, LastLink::Follow, "cannot be opened", place);
    if (!found) ThrowFileError(found);
    fd_ = openat(place.dir.Get(), place.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0 || errno == ELOOP) continue;  // a link put there since the walk is walked
    if (errno != ENOENT) break;
    if (place.throughLink) throw FileError{path_, "is a symbolic link to no file"};
    fd_ = openat(place.dir.Get(), place.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) FailFile(path_, "cannot be opened", errno);
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    throw FileError{path_, "is not a plain file"};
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
  if (stat(ResolvePath(name_).c_str(), &named) != 0) return true;
  return open.st_dev != named.st_dev || open.st_ino != named.st_ino;
}

void RecordFile::Fail(const char* what) const { FailFile(path_, what, errno); }

FileLock RecordFile::Lock(int64_t start, int64_t length, bool exclusive) const {
  return FileLock(fd_, path_, start, length, exclusive);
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

FileStatus HeldFile::Replace(const std::string& name, std::string_view contents) {
  FilePlace place;
  FileStatus found = FindPlace(name, LastLink::Keep, "cannot be written", place);
  if (!found) return found;
  StagingDirectory staging;
  FileStatus made = staging.MakeIn(place.dir.Get(), place.name + ".", ".tmp", StagingDirectory::Others::KeptOut, name);
  if (!made) return made;
  int fd = MakeLockedFile(staging, place.name, contents);
  if (fd < 0) return FileStatus{name, "cannot be written", errno};
  FileStatus moved = staging.MoveOutTo(place.name, place.dir.Get(), place.name);
  if (!moved) {
    close(fd);
    return FileStatus{name, "cannot be replaced", moved.error};
  }
  // The new file is in place and locked: the old one's lock can go.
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
