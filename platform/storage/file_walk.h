#pragma once
// Names walked one component at a time with every directory on the way held
// open, so that the directory a write finds is the one it writes in. A
// symbolic link on the way is followed only when nobody but the door's user
// or root can have put it there: the kernel guards links so in sticky
// directories only, and a door directory that a group shares is not one.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/storage/files.h"

namespace platform {

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Whether a link may be followed: it is the door's user's or root's, or it
// lies in a directory that nobody but its owner may write (whose word it
// then is).
bool MayFollow(const struct stat& link, const struct stat& directory);

// Where a path leads: the open directory of its last component, and that
// component's name (which need not exist yet).
struct FilePlace {
  Descriptor dir;  // opened O_PATH: for the *at calls only
  std::string name;
  bool throughLink = false;  // a symbolic link was followed on the way
};

enum class LastLink {
  Follow,  // a link at the last component is followed as any other
  Keep,    // the last component is the name itself, whatever it is
};

// Walks path (relative to the working directory, or absolute). A link that
// may not be followed fails as "is a symbolic link of another user" with
// the link's path; any other failure is step (the caller's "cannot be
// written") with the system's reason, on path.
FileStatus FindPlace(const std::string& path, LastLink last, const char* step, FilePlace& place);

// Opens path with flags (O_CLOEXEC added; mode for O_CREAT), every link
// on the way followed only as FindPlace follows one: the descriptor, or -1
// with status (step and the system's reason on path, ENOENT when there is
// no such file, or the refusal of a link). A path without a link on it
// costs one open. throughLink, when given, tells whether a link was
// followed.
int OpenWalked(const std::string& path, int flags, mode_t mode, const char* step, FileStatus& status,
               bool* throughLink = nullptr);

// The names in the directory path (relative to the open directory dir, or
// absolute), "." and ".." left out, in the order the system lists them;
// none when it cannot be read.
std::vector<std::string> ListNames(int dir, const std::string& path);
// The names in the open directory dir, in the order of their names.
std::vector<std::string> SortedNames(int dir);

// A second name for the open file fd, as name in the open directory dir
// (or AT_FDCWD): through the descriptor itself where the system lets this
// user, else through /proc. False (errno set) when neither can.
bool LinkOpenFile(int fd, int dir, const std::string& name);

// Flushes the directory's entries to disk; a file system that refuses is
// let be (the files are in place).
void SyncDirectoryAt(int dir);

}  // namespace platform
