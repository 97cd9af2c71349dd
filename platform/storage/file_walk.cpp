#include "platform/storage/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <iterator>
#include <string_view>

#include "platform/compat.h"
#include "platform/process/own_user.h"

namespace platform {

namespace {

// The links one walk follows at most, as the kernel's own walk.
constexpr int MaxLinks = 40;

// The components still to walk, first first.
std::deque<std::string> Components(std::string_view path) {
  std::vector<std::string> parts = PathComponents(path);
  return std::deque<std::string>(std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
}

// The text of the link open (O_PATH) as fd; empty, errno set, on failure.
std::string LinkText(int fd) {
  char buffer[PATH_MAX];
  ssize_t n = readlinkat(fd, "", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
    if (n >= 0) errno = ENAMETOOLONG;
    return {};
  }
  return std::string(buffer, static_cast<size_t>(n));
}

// How often a name is walked again when a link takes its last component's
// place between the walk and the open.
constexpr int MaxWalks = 10;

// A kernel without openat2 (before Linux 5.6) says so once; then every
// open walks.
std::atomic<bool> noOpenat2{false};

// path opened in one call when no component of it is a link; -1 with
// errno ELOOP when one is, ENOSYS where the kernel cannot tell.
int OpenWithoutLinks(const std::string& path, int flags, mode_t mode) {
  if (noOpenat2.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENOSYS) noOpenat2.store(true, std::memory_order_relaxed);
  return static_cast<int>(fd);
}

// Errors of openat2 after which the walk has the answer: a link on the
// way, or a kernel (or a filter in front of it) that will not say.
bool WalkInstead(int error) {
  return error == ELOOP || error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG ||
         error == EAGAIN || error == EXDEV;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int Descriptor::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Descriptor::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

bool MayFollow(const struct stat& link, const struct stat& directory) {
  if (link.st_uid == OwnUser() || link.st_uid == 0) return true;
  // Only the owner of such a directory can have put the link there.
  return (directory.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

FileStatus FindPlace(const std::string& path, LastLink last, const char* step, FilePlace& place) {
  place = FilePlace{};
  if (path.empty() || path.find('\0') != std::string::npos) return FileStatus{path, step, EINVAL};
  bool absolute = path[0] == '/';
  Descriptor dir(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return FileStatus{path, step, errno};
  std::string walked = absolute ? "/" : "";
  std::deque<std::string> rest = Components(path);
  if (rest.empty()) rest.emplace_back(".");
  int links = 0;
  for (;;) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    bool lastOne = rest.empty();
    if (!lastOne && name == ".") continue;
    if (lastOne && last == LastLink::Keep) {
      place.dir = std::move(dir);
      place.name = std::move(name);
      return {};
    }
    Descriptor next(openat(dir.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!next || fstat(next.Get(), &st) != 0) {
      // A last component that does not exist yet is a place all the same.
      if (lastOne && errno == ENOENT) {
        place.dir = std::move(dir);
        place.name = std::move(name);
        return {};
      }
      return FileStatus{path, step, errno};
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat here;
      if (fstat(dir.Get(), &here) != 0) return FileStatus{path, step, errno};
      if (!MayFollow(st, here)) return FileStatus{JoinPath(walked, name), LinkRefused, 0};
      if (++links > MaxLinks) return FileStatus{path, step, ELOOP};
      std::string target = LinkText(next.Get());
      if (target.empty()) return FileStatus{path, step, errno != 0 ? errno : ENOENT};
      std::deque<std::string> parts = Components(target);
      rest.insert(rest.begin(), parts.begin(), parts.end());
      if (target[0] == '/') {
        dir.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir) return FileStatus{path, step, errno};
        walked = Concat({"/"});
      }
      if (rest.empty()) rest.emplace_back(".");
      place.throughLink = true;
      continue;
    }
    if (lastOne) {
      place.dir = std::move(dir);
      place.name = std::move(name);
      return {};
    }
    if (!S_ISDIR(st.st_mode)) return FileStatus{path, step, ENOTDIR};
    dir = std::move(next);
    walked = JoinPath(walked, name);
  }
}

int OpenWalked(const std::string& path, int flags, mode_t mode, const char* step, FileStatus& status,
               bool* throughLink) {
  status = FileStatus{};
  if (throughLink != nullptr) *throughLink = false;
  if (path.empty() || path.find('\0') != std::string::npos) {
    status = FileStatus{path, step, EINVAL};
    return -1;
  }
  int fd = OpenWithoutLinks(path, flags, mode);
  if (fd >= 0) return fd;
  // A name that exists refuses O_EXCL, a link at it too: the walk tells.
  bool taken = errno == EEXIST && (flags & O_CREAT) != 0;
  if (!taken && !WalkInstead(errno)) {
    status = FileStatus{path, step, errno};
    return -1;
  }
  for (int walk = 0; walk < MaxWalks; ++walk) {
    FilePlace place;
    status = FindPlace(path, LastLink::Follow, step, place);
    if (!status) return -1;
    if (throughLink != nullptr) *throughLink = place.throughLink;
    // Never a file made where a link points: through one, only what is
    // there is opened.
    bool creating = (flags & O_CREAT) != 0;
    int asked = place.throughLink ? flags & ~(O_CREAT | O_EXCL) : flags;
    fd = openat(place.dir.Get(), place.name.c_str(), asked | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 && place.throughLink && (flags & O_EXCL) != 0) {
      close(fd);
      status = FileStatus{path, step, EEXIST};
      return -1;
    }
    if (fd >= 0) return fd;
    if (errno == ENOENT && creating && place.throughLink) {
      status = FileStatus{path, "is a symbolic link to no file", 0};
      return -1;
    }
    // A link put there since the walk is walked.
    if (errno != ELOOP) {
      status = FileStatus{path, step, errno};
      return -1;
    }
  }
  status = FileStatus{path, step, ELOOP};
  return -1;
}

std::vector<std::string> ListNames(int dir, const std::string& path) {
  std::vector<std::string> names;
  int fd = openat(dir, path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  // The entries straight from the kernel, a block at a time (a door's
  // directory fits in one or two).
  alignas(8) char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      std::string_view name(entry->d_name);
      if (name != "." && name != "..") names.emplace_back(name);
      at += entry->d_reclen;
    }
  }
  close(fd);
  return names;
}

std::vector<std::string> SortedNames(int dir) {
  std::vector<std::string> names = ListNames(dir, ".");
  std::sort(names.begin(), names.end());
  return names;
}

bool LinkOpenFile(int fd, int dir, const std::string& name) {
  if (linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void SyncDirectoryAt(int dir) {
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems refuse to sync a directory; the files are in place.
  (void)fsync(fd);
  close(fd);
}

}  // namespace platform
