#pragma once
// Files shared between the nodes of a BBS: fixed-length record files read
// and written under advisory byte-range locks, and small files a process
// keeps locked while it lives so others can tell it is still there. Locks
// belong to the open file (not the process), so two users of one process
// exclude each other as two nodes do. No lock is waited for without a
// deadline: one that another process holds past it fails as FileBusy.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/storage/file_walk.h"
#include "platform/storage/files.h"

namespace platform {

// A shared file could not be opened, read, locked or written.
struct FileError {
  std::string file;
  std::string what;  // "cannot be read: Input/output error"
};
[[noreturn]] void ThrowFileError(const FileStatus& status);
// The lock of a shared file was held by another process for longer than
// the deadline (what: "is locked by another process").
struct FileBusy : FileError {};

// How long the lock of a game's file is waited for: a node holds one for
// a moment, so one held this long is held by a process that is not a
// node's, or a node that has stopped.
constexpr std::chrono::milliseconds LockDeadline{5000};

// An advisory lock on a byte range of an open file, held until Release or
// destruction.
class FileLock {
 public:
  FileLock() = default;
  // Throws FileBusy when the range stays locked past the deadline, and
  // FileError when it cannot be locked at all.
  FileLock(int fd, const std::string& file, int64_t start, int64_t length, bool exclusive,
           std::chrono::milliseconds deadline = LockDeadline);
  ~FileLock() { Release(); }
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  void Release();

 private:
  int fd_ = -1;
  int64_t start_ = 0;
  int64_t length_ = 0;
};

// Length 0 of a lock: from its start to the end of the file and beyond.
constexpr int64_t ToEndOfFile = 0;

// A file of fixed-length records. Every failure throws FileError.
class RecordFile {
 public:
  // Its locks are waited for up to lockDeadline.
  RecordFile(std::string name, size_t recordLength, std::chrono::milliseconds lockDeadline = LockDeadline)
      : name_(std::move(name)), length_(recordLength), lockDeadline_(lockDeadline) {}
  ~RecordFile() { Close(); }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the file its name answers now (without regard to case), creating
  // it empty, for its user and group alone, when absent; a symbolic link is
  // followed only as a replace follows it (Replacing). A file of the door's
  // user that others may read or write is made theirs no more.
  void Open();
  // The mode the file had when Open took others' access from it; nothing
  // when it had none.
  std::optional<unsigned> ModeTakenFrom() const { return modeTakenFrom_; }
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The name now answers another file than the open one, or none: another
  // node replaced it, or somebody removed it.
  bool Replaced() const;
  const std::string& Path() const { return path_; }
  // What the open file is; nothing when none is open.
  std::optional<FileId> Id() const;

  // Whole records, each under its own lock: shared to read, exclusive to
  // write. A read returns the bytes the file holds (fewer at its end).
  std::string ReadRecord(int64_t n);
  void WriteRecord(int64_t n, std::string_view record);

  // The same without locking, for a caller that holds a lock on the range.
  int64_t Size() const;
  std::string ReadAt(int64_t offset, int64_t length) const;
  // The same into the caller's buffer, so that a scan reuses one block;
  // returns the bytes read (fewer at the end of the file).
  size_t ReadInto(int64_t offset, char* buffer, size_t length) const;
  // One write of the whole record; a write that stops short is an error,
  // and a record that was to extend the file is taken back out of it.
  void WriteAt(int64_t offset, std::string_view bytes, bool extends) const;
  int64_t Offset(int64_t n) const { return (n - 1) * static_cast<int64_t>(length_); }
  size_t RecordLength() const { return length_; }

  // Waited for up to the file's deadline.
  FileLock Lock(int64_t start, int64_t length, bool exclusive) const;
  std::chrono::milliseconds LockWait() const { return lockDeadline_; }

 private:
  [[noreturn]] void Fail(const char* what) const;
  int OpenOrCreate();

  std::string name_;
  size_t length_;
  std::chrono::milliseconds lockDeadline_;
  std::string path_;
  int fd_ = -1;
  std::optional<unsigned> modeTakenFrom_;
};

// A small file that its writer holds locked for as long as it keeps it:
// the lock says the writer is still there, so a file left by a process
// that was killed is known for what it is.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile() { Remove(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Writes name anew: a new file beside it under a name nobody can guess,
  // for the door's user and group, written and locked, then renamed into
  // place, so a reader sees the old contents or the new, and the name never
  // answers an unlocked file while it is held. A file swapped for the new
  // one before its rename (in a directory others may write) is found out
  // and the file named again; after a few such swaps it is made in a
  // staging directory of its own (platform/staging.h) and renamed from
  // there. Then the old file's lock goes. On failure the file held before
  // (if any) stays held.
  FileStatus Replace(const std::string& name, std::string_view contents);
  // Removes the file (if its name still answers this one) and lets go of
  // the lock.
  void Remove();
  bool Held() const { return fd_ >= 0; }

 private:
  FileStatus ReplaceFromStaging(const FilePlace& place, const std::string& name, std::string_view contents);

  int fd_ = -1;
  std::string name_;
};

// Whether a live process holds the file at name (never through a link).
bool IsHeld(const std::string& name);
// The contents of the file at name, when it is a plain file of at most
// maxBytes that a live process holds.
std::optional<std::string> ReadHeldFile(const std::string& name, size_t maxBytes);

}  // namespace platform
