#include "platform/storage/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/process/own_user.h"

namespace platform {

namespace {

// A leftover that carries no holder's lock and is older than this belongs
// to no live write: a replace takes milliseconds.
constexpr time_t LeftoverSeconds = 60 * 60;

// A staging directory is held within moments of its mkdir: one unheld
// this long after it was made was left by a maker killed in between.
constexpr time_t UnclaimedGraceSeconds = 2;

// New names tried for one staging directory.
constexpr int MakeAttempts = 100;

// The mode of a staging directory from its mkdir to its first open: the
// sticky bit on a private directory marks it as just made by the door's
// user, since nobody else can make or change one of the door's user's.
constexpr mode_t Unclaimed = S_ISVTX | S_IRWXU;

// Names of the trash a removal takes entries into.
constexpr char TrashPrefix[] = "VELKO.";
constexpr char TemporarySuffix[] = ".tmp";

// The random part of a new name; without an entropy source, a mix of what
// differs between runs, in the same form: mkdir refuses a name taken, and
// only the door's user's own directory is ever used.
std::string NamePart(int attempt) {
  std::string part = RandomNamePart();
  if (!part.empty()) return part;
  uint64_t mix = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(time(nullptr)) ^
                 (static_cast<uint64_t>(clock()) << 16) ^ static_cast<uint64_t>(attempt);
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(mix));
  return digits;
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The names in the open directory dir, "." and ".." left out.
std::vector<std::string> NamesIn(int dir) { return ListNames(dir, "."); }

// Removes the door's own files from the directory open as dir, and the
// door's own directories in it with theirs (a trash holds the staging
// directories it took), a few levels deep at most.
void RemoveOwnFiles(int dir, int depth = 3) {
  for (const std::string& name : NamesIn(dir)) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != OwnUser()) continue;
    if (!S_ISDIR(st.st_mode)) {
      unlinkat(dir, name.c_str(), 0);
      continue;
    }
    if (depth == 0) continue;
    int inner = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    RemoveOwnFiles(inner, depth - 1);
    close(inner);
    unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
}

bool IsUnclaimed(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == OwnUser() && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & 077) == 0;
}

Descriptor OpenUnclaimed(int dir, const std::string& name, struct stat& st) {
  Descriptor fd(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || fstat(fd.Get(), &st) != 0 || !IsUnclaimed(st)) return Descriptor();
  return fd;
}

// The directory just made under name, open. Whoever may write dir may
// rename it before it is open (a watcher that the make wakes runs first),
// but only within dir, since moving a directory elsewhere takes write
// permission on it: then it is found by its mark, under whatever name it
// has now. Another such directory of the door's user's, left by a run
// killed right after its make, serves as well.
Descriptor OpenMade(int dir, std::string& name, struct stat& st) {
  Descriptor made = OpenUnclaimed(dir, name, st);
  if (made) return made;
  for (const std::string& other : NamesIn(dir)) {
    struct stat look;
    if (fstatat(dir, other.c_str(), &look, AT_SYMLINK_NOFOLLOW) != 0 || !IsUnclaimed(look)) continue;
    made = OpenUnclaimed(dir, other, st);
    if (made) {
      name = other;
      return made;
    }
  }
  return Descriptor();
}

// Puts an entry that was taken by mistake back under its name, or beside
// it when somebody took the name meanwhile; never over anything.
void PutBack(int from, const std::string& name, int dir) {
  if (renameat2(from, name.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL) {
    // A file system that cannot refuse to replace.
    if (linkat(from, name.c_str(), dir, name.c_str(), 0) == 0) unlinkat(from, name.c_str(), 0);
    return;
  }
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string beside = name + "." + RandomNamePart();
    if (renameat2(from, name.c_str(), dir, beside.c_str(), RENAME_NOREPLACE) == 0) return;
  }
}

}  // namespace

StagingDirectory::~StagingDirectory() {
  if (keep_) {
    Let();
  } else {
    Remove();
  }
}

FileStatus StagingDirectory::Make(std::string_view prefix, std::string_view suffix, Others others,
                                  const std::string& forFile) {
  Descriptor here(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!here) return FileStatus{forFile, "cannot be written", errno};
  return MakeIn(here.Get(), prefix, suffix, others, forFile);
}

FileStatus StagingDirectory::MakeIn(int dir, std::string_view prefix, std::string_view suffix, Others others,
                                    const std::string& forFile) {
  Remove();
  auto failed = [&](int error) { return FileStatus{forFile, "cannot be written", error}; };
  Descriptor parent(fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!parent) return failed(errno);
  std::string name;
  Descriptor made;
  struct stat st;
  for (int attempt = 0; !made && attempt < MakeAttempts; ++attempt) {
    name = std::string(prefix) + NamePart(attempt) + std::string(suffix);
    if (mkdirat(dir, name.c_str(), Unclaimed) != 0) {
      if (errno != EEXIST) return failed(errno);
      continue;
    }
    made = OpenMade(dir, name, st);
  }
  if (!made) return failed(EEXIST);
  // Held before it is claimed: a removal of leftovers takes a claimed
  // directory that nobody holds for one whose maker is gone. A file system
  // without flock leaves it unheld, and the hour's rule stands for it.
  (void)flock(made.Get(), LOCK_EX | LOCK_NB);
  // The set-group-ID bit stays, so that the files get the directory's
  // group as they would beside their names.
  mode_t mode = (others == Others::MayLookUp ? 0711 : 0700) | (st.st_mode & S_ISGID);
  parent_ = std::move(parent);
  dir_ = std::move(made);
  name_ = name;
  st_ = st;
  keep_ = false;
  if (fchmod(dir_.Get(), mode) != 0 || fstat(dir_.Get(), &st_) != 0) {
    int reason = errno;
    Remove();
    return failed(reason);
  }
  return {};
}

std::vector<StagingDirectory> StagingDirectory::Find(std::string_view prefix, std::string_view suffix,
                                                     const std::vector<std::string>* listed) {
  std::vector<StagingDirectory> found;
  // A listing given with none of them in it needs no look at the directory.
  if (listed != nullptr &&
      std::none_of(listed->begin(), listed->end(), [&](const std::string& n) { return IsNewFileName(n, prefix, suffix); })) {
    return found;
  }
  Descriptor here(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!here) return found;
  std::vector<std::string> names = listed != nullptr ? *listed : NamesIn(here.Get());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!IsNewFileName(name, prefix, suffix)) continue;
    // O_PATH: another user's may be entered, never listed.
    Descriptor dir(openat(here.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    StagingDirectory staging;
    if (!dir || fstat(dir.Get(), &staging.st_) != 0 || !S_ISDIR(staging.st_.st_mode)) continue;
    staging.parent_.Reset(fcntl(here.Get(), F_DUPFD_CLOEXEC, 0));
    if (!staging.parent_) continue;
    staging.dir_ = std::move(dir);
    staging.name_ = name;
    found.push_back(std::move(staging));
  }
  return found;
}

bool StagingDirectory::Own() const { return Made() && st_.st_uid == OwnUser(); }

bool StagingDirectory::OwnerMayWrite(const std::string& file) const {
  if (Own() || st_.st_uid == 0) return true;
  struct stat st;
  if (fstatat(parent_.Get(), file.c_str(), &st, 0) != 0) return false;
  if (st.st_uid == st_.st_uid) return (st.st_mode & S_IWUSR) != 0;
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && st.st_gid == st_.st_gid;
}

int StagingDirectory::Create(const std::string& name, std::optional<unsigned> mode, Readers readers) {
  int fd = openat(dir_.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(NewFileMode(readers)));
  if (fd >= 0 && mode && fchmod(fd, static_cast<mode_t>(*mode & 07777)) != 0) {
    int error = errno;
    close(fd);
    unlinkat(dir_.Get(), name.c_str(), 0);
    errno = error;
    return -1;
  }
  return fd;
}

FileStatus StagingDirectory::Write(const std::string& name, std::string_view contents, std::optional<unsigned> mode,
                                   Readers readers) {
  int fd = Create(name, mode, readers);
  if (fd < 0) return FileStatus{name, "cannot be written", errno};
  bool ok = WriteAll(fd, contents) && fsync(fd) == 0;
  int error = ok ? 0 : (errno != 0 ? errno : EIO);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlinkat(dir_.Get(), name.c_str(), 0);
    return FileStatus{name, "cannot be written", error};
  }
  return {};
}

bool StagingDirectory::Remember(const std::string& outside, const std::string& as, FileId mustBe) {
  if (linkat(parent_.Get(), outside.c_str(), dir_.Get(), as.c_str(), 0) != 0) return false;
  // The name may have been given to another file between the two looks.
  struct stat file;
  bool right = fstatat(parent_.Get(), outside.c_str(), &file, 0) == 0 && IdOf(file) == mustBe && Same(as, outside);
  if (!right) unlinkat(dir_.Get(), as.c_str(), 0);
  return right;
}

bool StagingDirectory::Link(const std::string& name, const std::string& as) {
  return linkat(dir_.Get(), name.c_str(), dir_.Get(), as.c_str(), 0) == 0;
}

bool StagingDirectory::Has(const std::string& name) const {
  struct stat st;
  return fstatat(dir_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool StagingDirectory::Same(const std::string& name, const std::string& outside) const {
  struct stat in, out;
  return fstatat(dir_.Get(), name.c_str(), &in, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstatat(parent_.Get(), outside.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && SameEntry(in, out);
}

std::optional<FileEnd> StagingDirectory::ReadEnd(const std::string& name, size_t tailBytes) const {
  int fd = openat(dir_.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<FileEnd> end;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    FileEnd found{static_cast<int64_t>(st.st_size), std::string()};
    size_t want = static_cast<size_t>(std::min<off_t>(st.st_size, static_cast<off_t>(tailBytes)));
    found.tail.resize(want);
    ssize_t n = want == 0 ? 0 : pread(fd, found.tail.data(), want, st.st_size - static_cast<off_t>(want));
    if (n == static_cast<ssize_t>(want)) end = std::move(found);
  }
  close(fd);
  return end;
}

FileStatus StagingDirectory::MoveOut(const std::string& name, const std::string& to) {
  return MoveOutTo(name, parent_.Get(), to);
}

FileStatus StagingDirectory::MoveOutTo(const std::string& name, int dir, const std::string& to) {
  if (!Own()) return FileStatus{to, "cannot be replaced", EPERM};
  if (renameat(dir_.Get(), name.c_str(), dir, to.c_str()) != 0) return FileStatus{to, "cannot be replaced", errno};
  return {};
}

FileStatus StagingDirectory::MoveOutUnlessTaken(const std::string& name, int dir, const std::string& to) {
  // link() refuses a name that exists, a link there included, which it
  // never follows; a file system without hard links may still refuse to
  // replace in a rename, and one that cannot gets a plain rename.
  if (linkat(dir_.Get(), name.c_str(), dir, to.c_str(), 0) == 0 || errno == EEXIST) return {};
  if (renameat2(dir_.Get(), name.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0 || errno == EEXIST) return {};
  if (errno == EINVAL) return MoveOutTo(name, dir, to);
  return FileStatus{to, "cannot be created", errno};
}

void StagingDirectory::Sync() const { SyncDirectoryAt(dir_.Get()); }

void StagingDirectory::Remove() {
  if (!Made()) return;
  if (Own()) {
    RemoveOwnFiles(dir_.Get());
    // The directory itself, while its name still answers it: rmdir takes
    // only an empty one, and by name, so this is the one step that must
    // look first.
    struct stat named;
    if (fstatat(parent_.Get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameEntry(named, st_)) {
      unlinkat(parent_.Get(), name_.c_str(), AT_REMOVEDIR);
    }
  }
  Let();
}

void StagingDirectory::Let() {
  dir_.Reset();
  parent_.Reset();
  name_.clear();
  keep_ = false;
}

bool IsTemporaryName(std::string_view name) {
  constexpr size_t tail = 1 + 16 + sizeof TemporarySuffix - 1;  // ".", the random part, ".tmp"
  if (name.size() <= tail) return false;
  std::string_view prefix = name.substr(0, name.size() - tail + 1);
  return prefix.back() == '.' && IsNewFileName(name, prefix, TemporarySuffix);
}

bool RemoveEntry(int dir, const std::string& name, const std::function<bool(const struct stat&)>& check,
                 StagingDirectory& trash) {
  struct stat before;
  if (fstatat(dir, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !check(before)) return false;
  if (!trash.Made() && !trash.MakeIn(dir, TrashPrefix, TemporarySuffix, StagingDirectory::Others::KeptOut, name)) {
    return false;
  }
  int bin = trash.dir_.Get();
  if (renameat(dir, name.c_str(), bin, name.c_str()) != 0) return false;
  struct stat taken;
  if (fstatat(bin, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!check(taken) || !SameEntry(taken, before)) {
    PutBack(bin, name, dir);
    return false;
  }
  if (!S_ISDIR(taken.st_mode)) return unlinkat(bin, name.c_str(), 0) == 0;
  int inner = openat(bin, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner >= 0) {
    RemoveOwnFiles(inner);
    close(inner);
  }
  return unlinkat(bin, name.c_str(), AT_REMOVEDIR) == 0;
}

namespace {

// What a leftover is: nobody's live write of the door's user's own.
enum class Leftover { No, Held, Yes };

// A staging directory that its maker no longer holds (the lock went with
// its last descriptor), or a plain file of an hour ago; one marked as just
// made is its maker's until it is claimed, and one that cannot be tried
// for a holder ages as a plain file does.
Leftover LeftoverAt(int dir, const std::string& name, const struct stat& st, time_t now) {
  if (st.st_uid != OwnUser()) return Leftover::No;
  bool old = now - st.st_mtime >= LeftoverSeconds;
  if (S_ISREG(st.st_mode)) return old ? Leftover::Yes : Leftover::No;
  if (!S_ISDIR(st.st_mode)) return Leftover::No;
  // One just made is held a moment after its mkdir: unheld a while after,
  // its maker was killed in between.
  const bool unclaimed = IsUnclaimed(st);
  if (unclaimed && old) return Leftover::Yes;
  // Nor is one tried for a holder before then: this look's own lock would
  // keep its maker from taking it.
  if (unclaimed && now - st.st_mtime < UnclaimedGraceSeconds) return Leftover::No;
  Descriptor look(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened;
  if (!look || fstat(look.Get(), &opened) != 0 || !SameEntry(opened, st)) return Leftover::No;
  if (flock(look.Get(), LOCK_EX | LOCK_NB) == 0) return Leftover::Yes;
  if (errno == EWOULDBLOCK) return Leftover::Held;
  return old ? Leftover::Yes : Leftover::No;
}

}  // namespace

namespace {

// The trash of a removal killed half way goes with what it was for.
bool MayBeLeftover(const std::string& name, const std::function<bool(std::string_view name)>& matches) {
  return matches(name) || IsNewFileName(name, TrashPrefix, TemporarySuffix);
}

void RemoveLeftoversAt(int here, const std::vector<std::string>& names,
                       const std::function<bool(std::string_view name)>& matches) {
  time_t now = time(nullptr);
  StagingDirectory trash;
  for (const std::string& name : names) {
    if (!MayBeLeftover(name, matches)) continue;
    struct stat st;
    if (fstatat(here, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (LeftoverAt(here, name, st, now) != Leftover::Yes) continue;
    // What is removed is what was judged: the same entry, still the door's
    // user's own.
    RemoveEntry(here, name, [&st](const struct stat& now) {
      return SameEntry(now, st) && now.st_uid == OwnUser() && (S_ISREG(now.st_mode) || S_ISDIR(now.st_mode));
    }, trash);
  }
}

}  // namespace

void RemoveLeftoversIn(const std::string& dir, const std::function<bool(std::string_view name)>& matches) {
  Descriptor here(open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (here) RemoveLeftoversAt(here.Get(), NamesIn(here.Get()), matches);
}

void RemoveLeftovers(const std::function<bool(std::string_view name)>& matches,
                     const std::vector<std::string>* names) {
  // A listing given with none of them in it needs no look at the directory.
  if (names != nullptr &&
      std::none_of(names->begin(), names->end(), [&](const std::string& name) { return MayBeLeftover(name, matches); })) {
    return;
  }
  Descriptor here(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (here) RemoveLeftoversAt(here.Get(), names != nullptr ? *names : NamesIn(here.Get()), matches);
}

}  // namespace platform
