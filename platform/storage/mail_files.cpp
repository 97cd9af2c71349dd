#include "platform/storage/mail_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace platform {

namespace {

FileStatus Failed(const std::string& file, const char* what, int error) { return FileStatus{file, what, error}; }

// Reads what is left of fd, stopping after limit + 1 bytes.
bool ReadUpTo(int fd, size_t limit, std::string& contents) {
  contents.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    contents.append(buffer, static_cast<size_t>(n));
    if (contents.size() > limit) return true;
  }
}

}  // namespace

std::vector<DirectoryEntry> ListDirectory(const std::string& dir) {
  std::vector<DirectoryEntry> entries;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return entries;
  while (dirent* d = readdir(listing)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    DirectoryEntry entry{name, DirectoryEntry::Kind::Other, 0};
    if (fstatat(dirfd(listing), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(st.st_mode)) entry.kind = DirectoryEntry::Kind::Plain;
      else if (S_ISLNK(st.st_mode)) entry.kind = DirectoryEntry::Kind::Link;
      else if (S_ISDIR(st.st_mode)) entry.kind = DirectoryEntry::Kind::Directory;
      entry.size = static_cast<int64_t>(st.st_size);
    }
    entries.push_back(std::move(entry));
  }
  closedir(listing);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

FileStatus MakeDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) == 0) return {};
  int error = errno;
  struct stat st;
  if (error == EEXIST && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return Failed(dir, error == EEXIST ? "is not a directory" : "cannot be made", error == EEXIST ? 0 : error);
}

FileStatus ReadPlainFileHere(const std::string& path, size_t limit, std::string& contents) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Failed(path, errno == ELOOP ? "is a symbolic link" : "cannot be read", errno == ELOOP ? 0 : errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Failed(path, "is not a plain file", 0);
  }
  bool ok = ReadUpTo(fd, limit, contents);
  int error = errno;
  close(fd);
  if (!ok) return Failed(path, "cannot be read", error);
  return {};
}

FileStatus ReadSecretFile(const std::string& path, size_t limit, std::optional<std::string>& contents,
                          unsigned& mode) {
  contents.reset();
  mode = 0;
  // Through no link that another user can have put there: it would show
  // whatever it names as this file.
  FileStatus opened;
  int fd = OpenWalked(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, "cannot be read", opened);
  if (fd < 0) return opened.error == ENOENT ? FileStatus{} : opened;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Failed(path, "is not a plain file", 0);
  }
  mode = static_cast<unsigned>(st.st_mode & 07777);
  if ((st.st_mode & 077) != 0) {
    close(fd);
    return Failed(path, (st.st_mode & 044) != 0 ? "can be read by others than its owner" : "can be changed by others than its owner", 0);
  }
  std::string bytes;
  bool ok = ReadUpTo(fd, limit, bytes);
  int error = errno;
  close(fd);
  if (!ok) return Failed(path, "cannot be read", error);
  contents = std::move(bytes);
  return {};
}

FileStatus MoveInto(const std::string& dir, const std::string& name, const std::string& toDir, std::string& movedAs) {
  const std::string from = JoinPath(dir, name);
  for (int k = 0; k < 1000; ++k) {
    movedAs = k == 0 ? name : name + "." + std::to_string(k);
    const std::string to = JoinPath(toDir, movedAs);
    // A hard link refuses a name that is taken; the entry itself moves,
    // a link or a FIFO as much as a file.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EEXIST) return Failed(from, "cannot be moved", errno);
  }
  return Failed(from, "cannot be moved", EEXIST);
}

FileBatch::FileBatch(const std::string& dir) : dir_(dir) {
  opened_ = MakeDirectory(dir);
  if (!opened_) return;
  dirFd_.Reset(open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dirFd_) {
    opened_ = Failed(dir, errno == ELOOP || errno == ENOTDIR ? "is not a directory" : "cannot be opened", errno);
    return;
  }
  opened_ = staging_.MakeIn(dirFd_.Get(), ".batch.", ".tmp", StagingDirectory::Others::KeptOut, dir);
}

FileStatus FileBatch::Add(const std::string& name, std::string_view contents) {
  if (!opened_) return opened_;
  // The mailer, which may run as another user, reads what it sends.
  int fd = staging_.Create(name, std::nullopt, Readers::Everyone);
  if (fd < 0) return Failed(JoinPath(dir_, name), "cannot be written", errno);
  bool ok = WriteAll(fd, contents);
  int error = ok ? 0 : errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Failed(JoinPath(dir_, name), "cannot be written", error);
  return {};
}

FileStatus FileBatch::Place(const std::string& name) {
  if (!opened_) return opened_;
  FileStatus moved = staging_.MoveOutTo(name, dirFd_.Get(), name);
  if (!moved) moved.file = JoinPath(dir_, name);
  return moved;
}

FileStatus RemoveName(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return Failed(path, "cannot be removed", errno);
  return {};
}

bool TakeBusyFlag(const std::string& path, int waitMs) {
  for (int waited = 0;; waited += 50) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Mailers write their process id into the flag, for a person who looks.
      std::string pid = std::to_string(getpid()) + "\n";
      (void)WriteAll(fd, pid);
      close(fd);
      return true;
    }
    if (errno != EEXIST || waited >= waitMs) return false;
    poll(nullptr, 0, 50);
  }
}

void ReleaseBusyFlag(const std::string& path) { unlink(path.c_str()); }

FileStatus AddFlowLine(const std::string& path, const std::string& line) {
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return Failed(path, "cannot be written", errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Failed(path, "is not a plain file", 0);
  }
  std::string contents;
  bool ok = ReadUpTo(fd, 16 * 1024 * 1024, contents);
  // A line the file names already (the same packet, sent later) is not
  // named twice; a last line without its end gets one first.
  bool present = false;
  for (size_t at = 0; ok && at < contents.size();) {
    size_t end = contents.find('\n', at);
    std::string_view text(contents.data() + at, (end == std::string::npos ? contents.size() : end) - at);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    present = present || text == line;
    at = end == std::string::npos ? contents.size() : end + 1;
  }
  std::string add;
  if (!contents.empty() && contents.back() != '\n') add = "\n";
  add += line + "\n";
  ok = ok && (present || (WriteAll(fd, add) && fsync(fd) == 0));
  int error = errno;
  close(fd);
  if (!ok) return Failed(path, "cannot be written", error);
  return {};
}

std::string WorkingDirectory() {
  char path[PATH_MAX];
  if (getcwd(path, sizeof path) == nullptr) return ".";
  return path;
}

}  // namespace platform
