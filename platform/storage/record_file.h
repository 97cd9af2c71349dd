#pragma once
// Files shared between the nodes of a BBS: fixed-length record files read
// and written under the lock of platform/storage/file_lock.h, and small
// files a process keeps locked while it lives so others can tell it is
// still there. Every failure is a FileStatus.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/storage/file_lock.h"
#include "platform/storage/file_walk.h"
#include "platform/storage/files.h"

namespace platform {

// A file of fixed-length records.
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
  FileStatus Open();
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

  // Without locking, for a caller that holds a lock on the range.
  FileStatus Size(int64_t& size) const;
  // Into the caller's buffer, so that a scan reuses one block; got: the
  // bytes read (fewer at the end of the file).
  FileStatus ReadInto(int64_t offset, char* buffer, size_t length, size_t& got) const;
  // One write of the whole record; a write that stops short is an error,
  // and a record that was to extend the file is taken back out of it.
  FileStatus WriteAt(int64_t offset, std::string_view bytes, bool extends) const;
  int64_t Offset(int64_t n) const { return (n - 1) * static_cast<int64_t>(length_); }
  size_t RecordLength() const { return length_; }

  // A lock on the range, waited for up to the file's deadline.
  FileStatus Lock(FileLock& lock, int64_t start, int64_t length, LockMode mode) const;
  std::chrono::milliseconds LockWait() const { return lockDeadline_; }

 private:
  FileStatus Failed(const char* what) const;
  int OpenOrCreate(FileStatus& status);

  std::string name_;
  size_t length_;
  std::chrono::milliseconds lockDeadline_;
  std::string path_;
  int fd_ = -1;
  FileId id_{};  // of fd_, which never changes while it is open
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
