#include "platform/storage/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/process/own_user.h"
#include "platform/storage/file_walk.h"
#include "platform/storage/linux_entropy.h"
#include "platform/storage/staging.h"

namespace platform {

namespace {

// The largest file ReadWholeFile takes in: every file of the door is a few
// kilobytes, and a runaway one must not exhaust memory.
constexpr off_t MaxReadBytes = 64 * 1024 * 1024;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// DOS folds only the letters a to z; other bytes must match exactly.
bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return i == a.size() && b[i] == '\0';
}

thread_local OneListingOfHere* listingOfHere = nullptr;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries of a directory that answer name: the exact spelling first
// (unless it is known to be missing), then the others in a fixed order so
// that a lookup always finds the same.
std::vector<std::string> Candidates(const std::string& base, const std::string& name, bool exactMissing = false) {
  std::vector<std::string> found;
  if (name == "." || name == ".." || (!exactMissing && Exists(JoinPath(base, name)))) found.push_back(name);
  if (name == "." || name == "..") return found;
  std::vector<std::string> others;
  // The working directory's names from the one listing while it lives.
  std::vector<std::string> listed;
  const std::vector<std::string>& entries = base.empty() && listingOfHere != nullptr
                                                ? listingOfHere->Names()
                                                : (listed = ListNames(AT_FDCWD, base.empty() ? "." : base));
  for (const std::string& entry : entries) {
    if (entry != name && SameIgnoringCase(name, entry.c_str())) others.push_back(entry);
  }
  std::sort(others.begin(), others.end());
  found.insert(found.end(), others.begin(), others.end());
  return found;
}

// Walks the components; a spelling that leads nowhere (a file where a
// directory is needed) gives way to the next one. The steps are kept on
// the heap, not the stack: a path of thousands of "./" is only text.
std::optional<std::string> Walk(const std::string& start, const std::vector<std::string>& parts,
                                bool lastMissing) {
  if (parts.empty()) return start;
  struct Step {
    std::string base;
    std::vector<std::string> candidates;
    size_t next = 0;
  };
  std::vector<Step> steps;
  auto enter = [&](const std::string& base) {
    const bool known = lastMissing && steps.size() + 1 == parts.size();
    steps.push_back({base, Candidates(base, parts[steps.size()], known), 0});
  };
  enter(start);
  while (!steps.empty()) {
    Step& step = steps.back();
    if (step.next == step.candidates.size()) {
      steps.pop_back();
      continue;
    }
    std::string next = JoinPath(step.base, step.candidates[step.next++]);
    if (steps.size() == parts.size()) return next;
    if (IsDirectory(next)) enter(next);
  }
  return std::nullopt;
}

constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr size_t RandomDigits = 16;

// How often a name is walked again when a link takes its last component's
// place between the walk and the open.
constexpr int MaxWalks = 10;

// The new file in a staging directory beside the name, renamed over it.
FileStatus ReplaceAt(const FilePlace& place, const std::string& target, std::string_view contents,
                     std::optional<unsigned> mode, Readers readers) {
  StagingDirectory staging;
  FileStatus made = staging.MakeIn(place.dir.Get(), place.name + ".", ".tmp", StagingDirectory::Others::KeptOut, target);
  if (!made) return made;
  FileStatus written = staging.Write(place.name, contents, mode, readers);
  if (!written) return FileStatus{target, "cannot be written", written.error};
  FileStatus moved = staging.MoveOutTo(place.name, place.dir.Get(), place.name);
  if (!moved) return FileStatus{target, "cannot be replaced", moved.error};
  SyncDirectoryAt(place.dir.Get());
  return {};
}

}  // namespace

std::vector<std::string> PathComponents(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // A terminal that is not taking output yet.
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else if (n == 0) {
      errno = ENOSPC;
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool ReadUpTo(int fd, size_t limit, std::string& contents) {
  contents.clear();
  char buffer[65536];
  for (;;) {
    size_t room = std::min(sizeof buffer, limit + 1 - std::min(limit + 1, contents.size()));
    if (room == 0) return true;
    ssize_t n = read(fd, buffer, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    contents.append(buffer, static_cast<size_t>(n));
    if (contents.size() > limit) return true;
  }
}

std::optional<std::string> FindOtherSpelling(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  std::string base = path[0] == '/' ? "/" : "";
  // A name alone is known to be missing as written.
  auto found = Walk(base, PathComponents(path), path.find('/') == std::string::npos);
  if (!found || found->empty()) return std::nullopt;
  // A trailing slash stays, so the answer names a directory as the question did.
  if (path.back() == '/' && found->back() != '/') *found += '/';
  return found;
}

std::optional<std::string> FindFile(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  if (Exists(path)) return path;
  return FindOtherSpelling(path);
}

std::string ResolvePath(const std::string& path) {
  if (auto found = FindFile(path)) return *found;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return path;
  // A file still to be created: its directory may be written in any case,
  // its own name is kept as written.
  std::string dir = path.substr(0, slash + 1);
  if (auto found = FindFile(dir)) return *found + path.substr(slash + 1);
  return path;
}

std::optional<FoundFile> LookUpFile(const std::string& name) {
  struct stat st;
  std::optional<std::string> path;
  if (stat(name.c_str(), &st) == 0) {
    path = name;
  } else if ((path = FindOtherSpelling(name)) && stat(path->c_str(), &st) != 0) {
    return std::nullopt;
  }
  if (!path) return std::nullopt;
  FoundFile found;
  found.path = *path;
  found.id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  found.plain = S_ISREG(st.st_mode);
  found.own = st.st_uid == OwnUser();
  found.mode = static_cast<unsigned>(st.st_mode & 07777);
  found.size = static_cast<int64_t>(st.st_size);
  found.changed = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return found;
}

std::optional<unsigned> KeepFromOthers(const FoundFile& file) {
  if (!file.plain || !file.own || (file.mode & 007) == 0) return std::nullopt;
  // Changed on the file that was looked at, never on whatever the name
  // answers now: a directory others may write can have it swapped.
  FileStatus status;
  Descriptor fd(OpenWalked(file.path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, "cannot be read", status));
  struct stat st;
  if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} != file.id) {
    return std::nullopt;
  }
  if (fchmod(fd.Get(), static_cast<mode_t>(file.mode & 07770)) != 0) return std::nullopt;
  return file.mode;
}

bool FileExists(const std::string& path) {
  auto found = FindFile(path);
  return found && !IsDirectory(*found);
}

std::string RandomNamePart() {
  unsigned char bytes[RandomDigits / 2];
  if (!ReadEntropy(bytes, sizeof bytes)) return {};
  std::string part;
  for (unsigned char b : bytes) {
    part += HexDigits[b >> 4];
    part += HexDigits[b & 15];
  }
  return part;
}

bool IsNewFileName(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() != prefix.size() + RandomDigits + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
  std::string_view part = name.substr(prefix.size(), RandomDigits);
  return std::all_of(part.begin(), part.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::string FileStatus::Reason() const {
  if (error == 0) return failed;
  return failed + ": " + std::strerror(error);
}

unsigned NewFileMode(Readers readers) { return readers == Readers::Everyone ? 0666 : 0660; }

FileStatus WriteFileAtomic(const std::string& path, std::string_view contents, Replacing replacing,
                           Readers readers) {
  if (path.empty() || path.find('\0') != std::string::npos) return FileStatus{path, "cannot be replaced", EINVAL};
  bool throughLinks = replacing == Replacing::ThroughLinks;
  std::string target = ResolvePath(path);
  for (int walk = 0; walk < MaxWalks; ++walk) {
    FilePlace place;
    FileStatus found = FindPlace(target, throughLinks ? LastLink::Follow : LastLink::Keep, "cannot be written", place);
    if (!found) return found;
    std::optional<unsigned> mode;
    struct stat old;
    if (throughLinks && fstatat(place.dir.Get(), place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(old.st_mode)) continue;  // put there since the walk
      if (!S_ISREG(old.st_mode)) return FileStatus{target, "is not a plain file", 0};
      if (faccessat(place.dir.Get(), place.name.c_str(), W_OK, 0) != 0) {
        return FileStatus{target, "cannot be written", errno};
      }
      mode = old.st_mode & 07777;
    } else if (throughLinks && place.throughLink) {
      // Never a file made where a link points.
      return FileStatus{target, "is a symbolic link to no file", 0};
    }
    return ReplaceAt(place, target, contents, mode, readers);
  }
  return FileStatus{target, "cannot be written", ELOOP};
}

FileStatus CreateFileIfAbsent(const std::string& path, std::string_view contents, Readers readers) {
  if (FindFile(path)) return {};
  FilePlace place;
  FileStatus found = FindPlace(ResolvePath(path), LastLink::Keep, "cannot be written", place);
  if (!found) return found;
  StagingDirectory staging;
  FileStatus made = staging.MakeIn(place.dir.Get(), place.name + ".", ".tmp", StagingDirectory::Others::KeptOut, path);
  if (!made) return made;
  FileStatus written = staging.Write(place.name, contents, std::nullopt, readers);
  if (!written) return FileStatus{path, "cannot be written", written.error};
  // A file another process made in the meantime is kept (and a link
  // there is never followed).
  FileStatus placed = staging.MoveOutUnlessTaken(place.name, place.dir.Get(), place.name);
  if (!placed) return FileStatus{path, "cannot be created", placed.error};
  SyncDirectoryAt(place.dir.Get());
  return {};
}

void SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems refuse to sync a directory; the files are in place.
  (void)fsync(fd);
  close(fd);
}

namespace {

// Opens the file path leads to (links followed as a replace follows them);
// -1 and the status when it cannot (the error ENOENT when there is no such
// file).
int OpenPlace(const std::string& path, int flags, const char* step, FileStatus& status) {
  return OpenWalked(path, flags, 0, step, status);
}

// Reads what is left of the plain file fd, up to limit + 1 bytes; size is
// its length as fstat gave it, so that a file read whole takes one read.
bool ReadOpenFile(int fd, off_t size, size_t limit, std::string& bytes) {
  size_t want = std::min(static_cast<size_t>(std::max<off_t>(size, 0)), limit) + 1;
  bytes.clear();
  for (;;) {
    size_t room = std::min<size_t>(want, 65536);
    size_t at = bytes.size();
    bytes.resize(at + room);
    ssize_t n = read(fd, bytes.data() + at, room);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (n < 0) return false;
    bytes.resize(at + static_cast<size_t>(n));
    if (bytes.size() > limit) return true;
    // A plain file reads short only at its end.
    if (static_cast<size_t>(n) < room) return true;
    want = want > static_cast<size_t>(n) ? want - static_cast<size_t>(n) : 65536;
  }
}

}  // namespace

FileStatus ReadPlainFile(const std::string& path, size_t limit, std::optional<std::string>& contents) {
  contents.reset();
  FileStatus status;
  // O_NONBLOCK: a FIFO in the file's place must not hang the call.
  int fd = OpenPlace(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, "cannot be read", status);
  if (fd < 0) {
    // A link refused that points at no file has nothing to show: no file.
    struct stat target;
    bool nothing = status.error == ENOENT || (status.error == 0 && stat(path.c_str(), &target) != 0 && errno == ENOENT);
    return nothing ? FileStatus{} : status;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FileStatus{path, "is not a plain file", 0};
  }
  std::string bytes;
  bool ok = ReadOpenFile(fd, st.st_size, limit, bytes);
  int error = errno;
  close(fd);
  if (!ok) return FileStatus{path, "cannot be read", error};
  contents = std::move(bytes);
  return {};
}

FileStatus ReadFoundFile(const std::string& name, size_t limit, std::optional<std::string>& contents,
                         std::string* found) {
  if (found != nullptr) *found = name;
  // The name as written first: one open, no look into the directory.
  FileStatus status = ReadPlainFile(name, limit, contents);
  if (!status || contents) return status;
  auto path = FindOtherSpelling(name);
  if (!path || *path == name) return {};
  if (found != nullptr) *found = *path;
  return ReadPlainFile(*path, limit, contents);
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names = ListNames(AT_FDCWD, dir);
  if (dir == "." && listingOfHere != nullptr) listingOfHere->Keep(names);
  return names;
}

OneListingOfHere::OneListingOfHere() : outer_(listingOfHere) { listingOfHere = this; }

OneListingOfHere::~OneListingOfHere() { listingOfHere = outer_; }

const std::vector<std::string>& OneListingOfHere::Names() {
  if (!names_) names_ = ListNames(AT_FDCWD, ".");
  return *names_;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::optional<std::string> contents;
  if (!ReadFoundFile(path, static_cast<size_t>(MaxReadBytes), contents) || !contents ||
      contents->size() > static_cast<size_t>(MaxReadBytes)) {
    return std::nullopt;
  }
  return contents;
}

FileStatus OverwriteFileStart(const std::string& path, std::string_view bytes) {
  FileStatus status;
  // O_NONBLOCK: a FIFO put in the file's place must not hang the call's end.
  int fd = OpenPlace(path, O_WRONLY | O_NONBLOCK, "cannot be written", status);
  if (fd < 0) return status;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FileStatus{path, "is not a plain file", 0};
  }
  bool ok = true;
  size_t length = ok ? std::min(static_cast<size_t>(std::max<off_t>(st.st_size, 0)), bytes.size()) : 0;
  size_t done = 0;
  while (ok && done < length) {
    ssize_t n = pwrite(fd, bytes.data() + done, length - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  int error = ok ? 0 : (errno != 0 ? errno : EIO);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return FileStatus{path, "cannot be written", error};
  return {};
}

std::string ChangeDirectory(const std::string& dir) {
  if (chdir(dir.c_str()) == 0) return {};
  return std::strerror(errno);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace platform
