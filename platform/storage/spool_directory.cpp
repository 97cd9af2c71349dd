/*
 * Holds the spool open by descriptor, so that entries are listed, looked up, renamed and removed
 * in that directory even when its path later leads elsewhere. Open comes before the other calls.
 * Write and Link first build the new entry in one staging directory, made when first needed and
 * kept for later calls, then rename it into place. Errors name files by the directory as it was
 * given.
 */
#include "platform/storage/spool_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/storage/mail_files.h"

namespace platform {

namespace {

// RemoveLeftovers finds staging directories by these same two strings, so a change here leaves
// those of earlier runs unmatched.
constexpr char StagingPrefix[] = ".batch.";
constexpr char StagingSuffix[] = ".tmp";

}  // namespace

FileStatus SpoolDirectory::Open(const std::string& dir) {
  dir_ = dir;
  FileStatus made = MakeSharedDirectory(dir);
  if (!made) return made;
  fd_.Reset(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd_) {
    // A symbolic link as the last part fails the open with one of these, so it is reported as no
    // directory.
    const bool notDirectory = errno == ELOOP || errno == ENOTDIR;
    return FileStatus{dir, notDirectory ? "is not a directory" : "cannot be opened", notDirectory ? 0 : errno};
  }
  // A dir of /var/spool// ends as /var/spool, while / alone keeps its slash.
  absolute_ = dir.empty() || dir[0] != '/' ? JoinPath(WorkingDirectory(), dir) : dir;
  while (absolute_.size() > 1 && absolute_.back() == '/') absolute_.pop_back();
  return {};
}

std::string SpoolDirectory::PathOf(const std::string& name) const { return JoinPath(absolute_, name); }

FileStatus SpoolDirectory::Staging() {
  if (staging_.Made()) return {};
  return staging_.MakeIn(fd_.Get(), StagingPrefix, StagingSuffix, StagingDirectory::Others::KeptOut, dir_);
}

FileStatus SpoolDirectory::Write(const std::string& name, std::string_view contents) {
  FileStatus ready = Staging();
  if (!ready) return ready;
  // Readable by the group: the mailer sends it.
  int fd = staging_.Create(name, 0640);
  if (fd < 0) return FileStatus{JoinPath(dir_, name), "cannot be written", errno};
  bool ok = WriteAll(fd, contents);
  int error = ok ? 0 : errno;
  // A failed close counts as a failed write but does not hide an earlier error; the final name is
  // still untouched here.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return FileStatus{JoinPath(dir_, name), "cannot be written", error};
  FileStatus moved = staging_.MoveOutTo(name, fd_.Get(), name);
  // MoveOutTo reports the bare name, so the directory is put before it.
  if (!moved) moved.file = JoinPath(dir_, name);
  return moved;
}

FileStatus SpoolDirectory::Rename(const std::string& from, const std::string& to) const {
  if (renameat(fd_.Get(), from.c_str(), fd_.Get(), to.c_str()) != 0) {
    return FileStatus{JoinPath(dir_, to), "cannot be replaced", errno};
  }
  return {};
}

FileStatus SpoolDirectory::Link(const std::string& from, const std::string& to) {
  FileStatus ready = Staging();
  if (!ready) return ready;
  // The second name made in the staging directory, then renamed over the
  // old one in one step: the mailer sees the old file or the new one. (Over
  // a name of the same file the rename does nothing, and the staging
  // directory takes its name away with it.)
  if (linkat(fd_.Get(), from.c_str(), AT_FDCWD, (JoinPath(dir_, staging_.Name()) + "/" + to).c_str(), 0) != 0) {
    return FileStatus{JoinPath(dir_, to), "cannot be written", errno};
  }
  FileStatus moved = staging_.MoveOutTo(to, fd_.Get(), to);
  if (!moved) moved.file = JoinPath(dir_, to);
  return moved;
}

std::optional<FileId> SpoolDirectory::IdOf(const std::string& name) const {
  struct stat st;
  if (fstatat(fd_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

FileStatus SpoolDirectory::Remove(const std::string& name) const {
  // A name already gone, perhaps taken by the mailer, counts as removed.
  if (unlinkat(fd_.Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return FileStatus{JoinPath(dir_, name), "cannot be removed", errno};
  }
  return {};
}

std::vector<std::string> SpoolDirectory::Names() const { return SortedNames(fd_.Get()); }

void SpoolDirectory::RemoveLeftovers() const {
  // The name only picks candidates: a staging directory whose maker still holds its lock stays.
  platform::RemoveLeftoversIn(dir_, [](std::string_view name) { return IsNewFileName(name, StagingPrefix, StagingSuffix); });
}

}  // namespace platform
