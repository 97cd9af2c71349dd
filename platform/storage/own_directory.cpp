/*
 * Reads, writes, lists and removes files relative to an open directory descriptor, so renaming the
 * directory afterwards does not divert the work elsewhere. Open and OpenIn share one check, which
 * accepts only a directory of the door's user that group and others cannot write; one of them must
 * succeed before files are used. Write puts a finished file in place by rename, and Names hides
 * the temporary names this needs and clears old ones.
 */
#include "platform/storage/own_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/process/own_user.h"

namespace platform {

namespace {

// A temporary name of a write in progress: ".", the name, ".", a
// RandomNamePart, ".new".
constexpr char NewSuffix[] = ".new";
// A write holds its temporary name for a moment only; one older than this
// was left by a writer that was killed.
constexpr time_t LeftoverSeconds = 60;

bool IsNewName(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return false;
  // In ".a.XXXX.new" the search starts at index 6, the last X, so it passes over the dot of ".new"
  // and finds the one at 2. A name with only its leading dot gives 0 and is refused.
  size_t dot = name.rfind('.', name.size() - sizeof NewSuffix);
  return dot != std::string_view::npos && dot > 0 &&
         IsNewFileName(name.substr(dot + 1), "", NewSuffix);
}

// The door's user's, and nobody else may change it.
bool OwnAndClosed(const struct stat& st) {
  // Others may still read it: mode 0755 passes, 0775 does not.
  return S_ISDIR(st.st_mode) && st.st_uid == OwnUser() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

FileStatus OpenAt(int parent, const std::string& name, const std::string& path, bool create, Descriptor& dir) {
  // EEXIST is let through because the open and the fstat below judge whatever already has the
  // name.
  if (create && mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return FileStatus{path, "cannot be made", errno};
  }
  Descriptor fd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return FileStatus{path, "does not exist", ENOENT};
    const bool notDirectory = errno == ELOOP || errno == ENOTDIR;
    return FileStatus{path, notDirectory ? "is not a directory of the door's own" : "cannot be opened",
                      notDirectory ? 0 : errno};
  }
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !OwnAndClosed(st)) {
    return FileStatus{path, "is not a directory of the door's own (its user's, and nobody else may change it)", 0};
  }
  // Handed over only after the checks, so a failure leaves the caller's descriptor as it was.
  dir = std::move(fd);
  return {};
}

}  // namespace

FileStatus OwnDirectory::Open(const std::string& path, bool create) {
  path_ = path;
  return OpenAt(AT_FDCWD, path, path, create, dir_);
}

FileStatus OwnDirectory::OpenIn(const OwnDirectory& parent, const std::string& name, bool create) {
  path_ = JoinPath(parent.path_, name);
  return OpenAt(parent.dir_.Get(), name, path_, create, dir_);
}

// A missing file is a success with contents unset, which keeps it apart from an empty file, where
// contents holds an empty string.
FileStatus OwnDirectory::Read(const std::string& name, size_t limit, std::optional<std::string>& contents) const {
  contents.reset();
  const std::string path = JoinPath(path_, name);
  Descriptor fd(openat(dir_.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? FileStatus{} : FileStatus{path, "cannot be read", errno};
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileStatus{path, "is not a plain file", 0};
  std::string bytes;
  // A file of the size it says is read in one call.
  if (st.st_size >= 0 && static_cast<size_t>(st.st_size) <= limit) {
    bytes.resize(static_cast<size_t>(st.st_size));
    ssize_t n = read(fd.Get(), bytes.data(), bytes.size());
    if (n == static_cast<ssize_t>(bytes.size())) {
      contents = std::move(bytes);
      return {};
    }
  }
  // A short read or a file larger than limit ends up here; the rewind is needed because the read
  // above may have moved the offset.
  if (lseek(fd.Get(), 0, SEEK_SET) != 0 || !ReadUpTo(fd.Get(), limit, bytes)) {
    return FileStatus{path, "cannot be read", errno};
  }
  contents = std::move(bytes);
  return {};
}

FileStatus OwnDirectory::Write(const std::string& name, std::string_view contents, bool durable) const {
  const std::string path = JoinPath(path_, name);
  const std::string part = RandomNamePart();
  if (part.empty()) return FileStatus{path, "cannot be written: the system gives no random name", 0};
  const std::string temporary = "." + name + "." + part + NewSuffix;
  // Unnamed until it is whole: a kill leaves nothing behind.
  Descriptor fd(openat(dir_.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  bool named = false;
  // Without support for unnamed files the file carries its temporary name from the start, and
  // named tells fail that there is a name to remove.
  if (!fd && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd.Reset(openat(dir_.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    named = true;
  }
  if (!fd) return FileStatus{path, "cannot be written", errno};
  // The error comes in as an argument, taken before unlinkat can change errno.
  auto fail = [&](int error) {
    if (named) unlinkat(dir_.Get(), temporary.c_str(), 0);
    return FileStatus{path, "cannot be written", error};
  };
  // The bytes are flushed before the rename, so that after a crash the name does not stand for
  // contents that never reached the disk.
  if (!WriteAll(fd.Get(), contents) || (durable && fsync(fd.Get()) != 0)) return fail(errno);
  if (!named) {
    // A link cannot replace an existing name but a rename can, so the file is first linked to the
    // temporary name and then renamed over the real one.
    if (!LinkOpenFile(fd.Get(), dir_.Get(), temporary)) return fail(errno);
    named = true;
  }
  if (renameat(dir_.Get(), temporary.c_str(), dir_.Get(), name.c_str()) != 0) return fail(errno);
  if (durable) SyncDirectoryAt(dir_.Get());
  return {};
}

std::vector<std::string> OwnDirectory::Names() const {
  std::vector<std::string> names = SortedNames(dir_.Get());
  // What killed writers left goes in the same look at the directory.
  const time_t now = time(nullptr);
  // Temporary names are left out of the result whatever their age, but unlinked only from 60
  // seconds on: one 59 seconds old may belong to a write still running.
  std::erase_if(names, [&](const std::string& name) {
    if (!IsNewName(name)) return false;
    struct stat st;
    if (fstatat(dir_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == OwnUser() && now - st.st_mtime >= LeftoverSeconds) {
      unlinkat(dir_.Get(), name.c_str(), 0);
    }
    return true;
  });
  return names;
}

bool OwnDirectory::Remove(const std::string& name) const { return unlinkat(dir_.Get(), name.c_str(), 0) == 0; }

void OwnDirectory::RemoveDirectory(const std::string& name) const {
  Descriptor sub(openat(dir_.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!sub || fstat(sub.Get(), &st) != 0 || !OwnAndClosed(st)) return;
  // Entries go first because only an empty directory can be removed. This reaches one level: a
  // subdirectory inside is not unlinked, and the directory then stays, with no error told.
  for (const std::string& entry : SortedNames(sub.Get())) unlinkat(sub.Get(), entry.c_str(), 0);
  unlinkat(dir_.Get(), name.c_str(), AT_REMOVEDIR);
}

void OwnDirectory::SyncAll() const {
  // Flushes the whole file system the directory is on, so one call can cover many Write calls made
  // with durable false.
  if (dir_) syncfs(dir_.Get());
}

}  // namespace platform
