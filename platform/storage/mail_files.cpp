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
#include <ctime>
#include <signal.h>

#include "platform/process/own_user.h"
#include "platform/storage/file_walk.h"

namespace platform {

std::vector<DirectoryEntry> ListDirectory(const std::string& dir) {
  std::vector<DirectoryEntry> entries;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return entries;
  while (dirent* d = readdir(listing)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    DirectoryEntry entry{name, DirectoryEntry::Kind::Other, 0, 0};
    if (fstatat(dirfd(listing), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(st.st_mode)) entry.kind = DirectoryEntry::Kind::Plain;
      else if (S_ISLNK(st.st_mode)) entry.kind = DirectoryEntry::Kind::Link;
      else if (S_ISDIR(st.st_mode)) entry.kind = DirectoryEntry::Kind::Directory;
      entry.size = static_cast<int64_t>(st.st_size);
      entry.modified = static_cast<int64_t>(st.st_mtime);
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
  return FileStatus{dir, error == EEXIST ? "is not a directory" : "cannot be made", error == EEXIST ? 0 : error};
}

FileStatus MakeSharedDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0770) != 0) return MakeDirectory(dir);
  // The umask took the group's write away; the set-group-ID bit, when the
  // parent has it, is the kernel's already.
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) fchmod(fd, (st.st_mode & 07000) | 0770);
  if (fd >= 0) close(fd);
  return {};
}

FileStatus ReadPlainFileHere(const std::string& path, size_t limit, std::string& contents) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return FileStatus{path, errno == ELOOP ? "is a symbolic link" : "cannot be read", errno == ELOOP ? 0 : errno};
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FileStatus{path, "is not a plain file", 0};
  }
  bool ok = ReadUpTo(fd, limit, contents);
  int error = errno;
  close(fd);
  if (!ok) return FileStatus{path, "cannot be read", error};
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
    return FileStatus{path, "is not a plain file", 0};
  }
  mode = static_cast<unsigned>(st.st_mode & 07777);
  if ((st.st_mode & 077) != 0) {
    close(fd);
    return FileStatus{path,
                      (st.st_mode & 044) != 0 ? "can be read by others than its owner"
                                              : "can be changed by others than its owner",
                      0};
  }
  std::string bytes;
  bool ok = ReadUpTo(fd, limit, bytes);
  int error = errno;
  close(fd);
  if (!ok) return FileStatus{path, "cannot be read", error};
  contents = std::move(bytes);
  return {};
}

namespace {

// Whether the plain files at a and b hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b, int64_t size) {
  std::string first, second;
  return ReadPlainFileHere(a, static_cast<size_t>(size), first) && ReadPlainFileHere(b, static_cast<size_t>(size), second) &&
         first == second;
}

}  // namespace

RefusedPlace PlaceForRefused(const std::string& dir, const std::string& name, const std::string& toDir, int most) {
  const std::string from = JoinPath(dir, name);
  struct stat source;
  const bool plain = lstat(from.c_str(), &source) == 0 && S_ISREG(source.st_mode);
  for (int k = 0; k < most; ++k) {
    std::string as = k == 0 ? name : name + "." + std::to_string(k);
    struct stat st;
    if (lstat(JoinPath(toDir, as).c_str(), &st) != 0) return {RefusedPlace::Kind::Free, as};
    if (plain && S_ISREG(st.st_mode) && st.st_size == source.st_size &&
        SameBytes(from, JoinPath(toDir, as), source.st_size)) {
      return {RefusedPlace::Kind::Duplicate, as};
    }
  }
  return {RefusedPlace::Kind::Full, ""};
}

FileStatus MoveIntoAs(const std::string& dir, const std::string& name, const std::string& toDir, const std::string& as) {
  const std::string from = JoinPath(dir, name);
  // The entry itself moves, a link or a FIFO as much as a file, and never
  // over another.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, JoinPath(toDir, as).c_str(), RENAME_NOREPLACE) == 0) return {};
  return FileStatus{from, "cannot be moved", errno};
}

FileBatch::FileBatch(const std::string& dir) : dir_(dir) {
  opened_ = MakeDirectory(dir);
  if (!opened_) return;
  dirFd_.Reset(open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dirFd_) {
    opened_ = FileStatus{dir, errno == ELOOP || errno == ENOTDIR ? "is not a directory" : "cannot be opened", errno};
    return;
  }
  opened_ = staging_.MakeIn(dirFd_.Get(), ".batch.", ".tmp", StagingDirectory::Others::KeptOut, dir);
}

FileStatus FileBatch::Add(const std::string& name, std::string_view contents) {
  if (!opened_) return opened_;
  // The mailer, which may run as another user, reads what it sends.
  int fd = staging_.Create(name, std::nullopt, Readers::Everyone);
  if (fd < 0) return FileStatus{JoinPath(dir_, name), "cannot be written", errno};
  bool ok = WriteAll(fd, contents);
  int error = ok ? 0 : errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return FileStatus{JoinPath(dir_, name), "cannot be written", error};
  return {};
}

// The rename replaces a file that already has this name in the directory.
FileStatus FileBatch::Place(const std::string& name) {
  if (!opened_) return opened_;
  FileStatus moved = staging_.MoveOutTo(name, dirFd_.Get(), name);
  // MoveOutTo reports the bare name; the caller needs the full path.
  if (!moved) moved.file = JoinPath(dir_, name);
  return moved;
}

FileStatus RemoveName(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return FileStatus{path, "cannot be removed", errno};
  return {};
}

namespace {

// What makes a flag another's that was left by a crash: its process is
// gone, or it has stood past any session's length. Empty for a live one.
std::string StaleReason(const std::string& path, struct stat& st) {
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::string contents;
  (void)ReadPlainFileHere(path, 32, contents);
  long pid = 0;
  size_t digits = 0;
  while (digits < contents.size() && contents[digits] == ' ') ++digits;
  size_t start = digits;
  for (; digits < contents.size() && contents[digits] >= '0' && contents[digits] <= '9' && digits - start < 9; ++digits) {
    pid = pid * 10 + (contents[digits] - '0');
  }
  if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
    return "left by process " + std::to_string(pid) + ", which is gone";
  }
  const int64_t age = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(st.st_mtime);
  if (age >= StaleBusySeconds) return "older than " + std::to_string(StaleBusySeconds / 3600) + " hours";
  return "";
}

constexpr char StaleSuffix[] = ".stale";
constexpr char NewSuffix[] = ".new";

// The flag is written whole before it has a name, then linked to its
// name (which, as O_EXCL, fails when the name is taken): a kill never
// leaves a flag without the process id that tells it was left by a crash.
bool MakeFlag(const std::string& path, int& error) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string staged;
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0660);
  if (fd < 0) {
    // A file system without unnamed files: a name of its own, removed after.
    staged = path + "." + RandomNamePart() + NewSuffix;
    fd = open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  }
  if (fd < 0) {
    error = errno;
    return false;
  }
  // Mailers write their process id into the flag, for a person who looks
  // and for a tosser that finds it after a crash.
  bool written = WriteAll(fd, std::to_string(getpid()) + "\n");
  error = written ? 0 : errno;
  bool made = false;
  if (written && staged.empty()) {
    made = LinkOpenFile(fd, AT_FDCWD, path);
  } else if (written) {
    made = link(staged.c_str(), path.c_str()) == 0;
  }
  if (written && !made) error = errno;
  close(fd);
  if (!staged.empty()) unlink(staged.c_str());
  return made;
}

// Removes a stale flag; its reason, or empty when it was none.
std::string RemoveStale(const std::string& path) {
  struct stat stale;
  std::string reason = StaleReason(path, stale);
  if (reason.empty()) return reason;
  // Taken out of the way under a name of its own first, so that a fresh
  // flag another made meanwhile is never the one removed.
  const std::string aside = path + "." + RandomNamePart() + StaleSuffix;
  if (rename(path.c_str(), aside.c_str()) != 0) return "";
  struct stat moved;
  if (lstat(aside.c_str(), &moved) != 0 || moved.st_ino != stale.st_ino || moved.st_dev != stale.st_dev) {
    // Not the one judged: put back unless a flag stands again.
    if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) unlink(aside.c_str());
    return "";
  }
  unlink(aside.c_str());
  return reason;
}

}  // namespace

BusyFlag TakeBusyFlag(const std::string& path) {
  BusyFlag flag;
  int error = 0;
  if (MakeFlag(path, error)) {
    flag.taken = true;
    return flag;
  }
  if (error != EEXIST) {
    flag.made = FileStatus{path, "cannot be made", error};
    return flag;
  }
  std::string reason = RemoveStale(path);
  if (!reason.empty() && MakeFlag(path, error)) {
    flag.taken = true;
    flag.staleReason = reason;
  }
  return flag;
}

namespace {

// A taker's holder file: ".velko-busy-", a RandomNamePart, no ".bsy" for
// a mailer to take for a flag.
constexpr char HolderPrefix[] = ".velko-busy-";

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

BusyFlags::~BusyFlags() {
  for (const auto& [dir, holder] : holders_) unlink(holder.c_str());
}

BusyFlag BusyFlags::Take(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  auto at = holders_.find(dir);
  if (at == holders_.end()) {
    const std::string holder = JoinPath(dir, HolderPrefix + RandomNamePart());
    int error = 0;
    // Made as a flag is: whole before it has its name.
    if (!MakeFlag(holder, error)) return TakeBusyFlag(path);
    at = holders_.emplace(dir, holder).first;
  }
  BusyFlag flag;
  if (link(at->second.c_str(), path.c_str()) == 0) {
    flag.taken = true;
    return flag;
  }
  if (errno != EEXIST) return TakeBusyFlag(path);  // another file system, say
  std::string reason = RemoveStale(path);
  if (!reason.empty() && link(at->second.c_str(), path.c_str()) == 0) {
    flag.taken = true;
    flag.staleReason = reason;
  }
  return flag;
}

std::vector<StaleFlag> RemoveStaleBusyFlags(const std::string& dir, const std::vector<std::string>& bases) {
  std::vector<StaleFlag> removed;
  std::vector<std::string> flags, setAside;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return removed;
  std::vector<std::string> sorted = bases;
  std::sort(sorted.begin(), sorted.end());
  auto ours = [&](std::string_view base) { return std::binary_search(sorted.begin(), sorted.end(), std::string(base)); };
  std::vector<std::string> holders;
  while (dirent* d = readdir(listing)) {
    std::string_view name = d->d_name;
    if (IsNewFileName(name, HolderPrefix, "")) holders.emplace_back(name);
    size_t bsy = name.find(".bsy");
    if (bsy == std::string_view::npos || !ours(name.substr(0, bsy))) continue;
    const std::string prefix = std::string(name.substr(0, bsy + 4)) + ".";
    if (name.size() == bsy + 4) {
      flags.emplace_back(name);
    } else if (IsNewFileName(name, prefix, StaleSuffix) || IsNewFileName(name, prefix, NewSuffix)) {
      // What a takeover or a flag's making killed half way left beside it.
      struct stat st;
      if (fstatat(dirfd(listing), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          st.st_uid == OwnUser()) {
        setAside.emplace_back(name);
      }
    }
  }
  closedir(listing);
  for (const std::string& name : setAside) unlink(JoinPath(dir, name).c_str());
  // A killed taker's holder file, once its process is gone.
  for (const std::string& name : holders) {
    struct stat st;
    const std::string path = JoinPath(dir, name);
    if (lstat(path.c_str(), &st) == 0 && st.st_uid == OwnUser() && !StaleReason(path, st).empty()) unlink(path.c_str());
  }
  for (const std::string& name : flags) {
    const std::string path = JoinPath(dir, name);
    std::string reason = RemoveStale(path);
    if (!reason.empty()) removed.push_back({path, reason});
  }
  return removed;
}

// Unlinks whatever is at path without checking who made it, so call it only after TakeBusyFlag
// returned true.
void ReleaseBusyFlag(const std::string& path) { unlink(path.c_str()); }

FileStatus AddFlowLine(const std::string& path, const std::string& line) {
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0660);
  if (fd < 0) return FileStatus{path, "cannot be written", errno};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FileStatus{path, "is not a plain file", 0};
  }
  // A new one: the mailer of the group rewrites it as it sends.
  if (st.st_size == 0) fchmod(fd, 0660);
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
  ok = ok && (present || WriteAll(fd, add));
  int error = errno;
  close(fd);
  if (!ok) return FileStatus{path, "cannot be written", error};
  return {};
}

std::string WorkingDirectory() {
  char path[PATH_MAX];
  if (getcwd(path, sizeof path) == nullptr) return ".";
  return path;
}

}  // namespace platform
