#include "records/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "door/text.h"
#include "platform/files.h"

namespace records {

namespace {

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void FailFile(const std::string& file, const std::string& doing, int error) {
  throw DataFileError{file, doing + ": " + Reason(error)};
}

// Locks that belong to the open file description: they are not dropped
// when another descriptor of the same file closes, and they exclude each
// other inside one process too.
#ifdef F_OFD_SETLKW
constexpr int SetLockWait = F_OFD_SETLKW;
constexpr int SetLock = F_OFD_SETLK;
#else
constexpr int SetLockWait = F_SETLKW;
constexpr int SetLock = F_SETLK;
#endif

struct flock Range(short type, int64_t start, int64_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  return range;
}

// The largest text file read: the game's own are one line, and a runaway
// one must not exhaust memory.
constexpr size_t MaxTextBytes = 16 * 1024 * 1024;

// Where a missing file is made new and another node makes it at the same
// moment, the open is tried again this often.
constexpr int OpenAttempts = 100;

}  // namespace

FileLock::FileLock(int fd, std::string file, int64_t start, int64_t length, bool exclusive)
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
  path_ = platform::ResolvePath(name_);
  // An existing file is opened as it is (a sysop may link it elsewhere); a
  // missing one is made new, so that a link planted at its name is never
  // followed to make a file somewhere else.
  for (int attempt = 0; fd_ < 0 && attempt < OpenAttempts; ++attempt) {
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0 || errno != ENOENT) break;
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      throw DataFileError{path_, "is a symbolic link to no file"};
    }
  }
  if (fd_ < 0) FailFile(path_, "cannot be opened", errno);
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    throw DataFileError{path_, "is not a plain file"};
  }
}

void RecordFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool RecordFile::Replaced() const {
  struct stat open, named;
  if (fd_ < 0 || fstat(fd_, &open) != 0) return true;
  if (stat(platform::ResolvePath(name_).c_str(), &named) != 0) return true;
  return open.st_dev != named.st_dev || open.st_ino != named.st_ino;
}

void RecordFile::Fail(const std::string& what) const { FailFile(path_, what, errno); }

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

std::optional<std::vector<std::string>> ReadTextLines(const std::string& name) {
  auto path = platform::FindFile(name);
  if (!path) return std::nullopt;
  // O_NONBLOCK: a FIFO in the file's place must not hang the call.
  int fd = open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    FailFile(*path, "cannot be read", errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw DataFileError{*path, "is not a plain file"};
  }
  std::string contents;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      FailFile(*path, "cannot be read", error);
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<size_t>(n));
    if (contents.size() > MaxTextBytes) {
      close(fd);
      throw DataFileError{*path, "is too large for a text file of the game"};
    }
  }
  close(fd);
  return door::SplitLines(contents);
}

std::string WriteNewFile(const std::string& prefix, const std::string& suffix, std::string_view contents,
                         const std::string& forName) {
  auto path = platform::WriteNewFile(prefix, suffix, contents);
  if (!path) FailFile(forName, "cannot be written", errno);
  return *path;
}

void RenameInto(const std::string& temp, const std::string& name) {
  std::string target = platform::ResolvePath(name);
  if (rename(temp.c_str(), target.c_str()) != 0) FailFile(target, "cannot be replaced", errno);
}

void ReplaceFile(const std::string& name, std::string_view contents) {
  std::string target = platform::ResolvePath(name);
  std::string temp = WriteNewFile(target + ".", ".tmp", contents, target);
  if (rename(temp.c_str(), target.c_str()) != 0) {
    int error = errno;
    unlink(temp.c_str());
    FailFile(target, "cannot be replaced", error);
  }
  SyncDirectory();
}

void CreateFileIfAbsent(const std::string& name, std::string_view contents) {
  if (platform::FindFile(name)) return;
  std::string temp = WriteNewFile(name + ".", ".tmp", contents, name);
  // link() refuses a name that exists (a link there included, which it
  // never follows), so a file another node made in the meantime is kept; a
  // file system without links gets a plain rename.
  if (link(temp.c_str(), name.c_str()) == 0 || errno == EEXIST) {
    unlink(temp.c_str());
  } else if (rename(temp.c_str(), name.c_str()) != 0) {
    int error = errno;
    unlink(temp.c_str());
    FailFile(name, "cannot be created", error);
  }
  SyncDirectory();
}

void RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) FailFile(path, "cannot be removed", errno);
}

void SyncDirectory() {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems refuse to sync a directory; the files are in place.
  (void)fsync(fd);
  close(fd);
}

}  // namespace records
