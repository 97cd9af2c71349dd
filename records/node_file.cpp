#include "records/node_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/files.h"
#include "records/game_files.h"

namespace records {

namespace {

constexpr char Prefix[] = "VELKO.N";
// A node file is a few short lines; anything larger is not one.
constexpr size_t MaxNodeFileBytes = 4096;
// Names tried for one node: two doors started with the same node number
// must not hide each other's call.
constexpr int MaxNamesPerNode = 10;

#ifdef F_OFD_SETLK
constexpr int SetLock = F_OFD_SETLK;
constexpr int GetLock = F_OFD_GETLK;
#else
constexpr int SetLock = F_SETLK;
constexpr int GetLock = F_GETLK;
#endif

struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

// The door holds its node file locked for the whole call.
bool HeldByLiveDoor(int fd) {
  struct flock range = WholeFile(F_WRLCK);
  if (fcntl(fd, GetLock, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}

bool SameFile(int fd, const std::string& name) {
  struct stat open, named;
  if (fstat(fd, &open) != 0 || lstat(name.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A node file that a live door holds right now.
bool NameIsLive(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool live = HeldByLiveDoor(fd);
  close(fd);
  return live;
}

std::string RandomHex() {
  std::string part = platform::RandomNamePart();
  if (!part.empty()) return part;
  // No entropy source: the name is still unique, and O_EXCL refuses any
  // file planted under it.
  uint64_t mix = static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(time(nullptr)) ^
                 static_cast<uint64_t>(clock());
  return std::to_string(mix);
}

std::string NumberField(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : "0";
}

// Control characters would break the lines of the file.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return line;
}

std::string Contents(int node, const std::string& caller, int minutesLeft, double bank) {
  return "node " + std::to_string(node) + "\n" + "caller " + OneLine(caller) + "\n" + "minutes " +
         std::to_string(minutesLeft) + "\n" + "written " + std::to_string(static_cast<long long>(time(nullptr))) +
         "\n" + "bank " + NumberField(bank) + "\n";
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A new file under an unguessable name beside the node file, written and
// locked; -1 (errno set) when it cannot be made.
int MakeLockedTemp(const std::string& temp, std::string_view contents) {
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct flock range = WholeFile(F_WRLCK);
  if (!WriteAll(fd, contents) || fcntl(fd, SetLock, &range) != 0) {
    int error = errno;
    close(fd);
    unlink(temp.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

// VELKO.N<digits>, or VELKO.N<digits>-<digits> for a second door on a node.
bool IsNodeFileName(std::string_view name) {
  if (name.substr(0, sizeof Prefix - 1) != Prefix) return false;
  name.remove_prefix(sizeof Prefix - 1);
  size_t dash = name.find('-');
  auto digits = [](std::string_view part) {
    return !part.empty() && part.size() <= 9 &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos) return digits(name);
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

long long FieldNumber(std::string_view text) {
  long long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

NodeEntry Parse(const std::string& contents, const std::string& file) {
  NodeEntry entry;
  entry.file = file;
  long long minutes = 0;
  long long written = 0;
  size_t at = 0;
  while (at < contents.size()) {
    size_t end = contents.find('\n', at);
    if (end == std::string::npos) end = contents.size();
    std::string_view line(contents.data() + at, end - at);
    at = end + 1;
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string_view key = line.substr(0, blank);
    std::string_view value = line.substr(blank + 1);
    if (key == "node") entry.node = static_cast<int>(FieldNumber(value));
    if (key == "caller") entry.caller = std::string(value);
    if (key == "minutes") minutes = FieldNumber(value);
    if (key == "written") written = FieldNumber(value);
    if (key == "bank") {
      double bank = 0;
      std::from_chars(value.data(), value.data() + value.size(), bank);
      entry.bank = bank;
    }
  }
  // The door counts a minute off its clock every minute between writes.
  long long elapsed = std::max<long long>(0, static_cast<long long>(time(nullptr)) - written) / 60;
  entry.minutesLeft = static_cast<int>(std::clamp<long long>(minutes - elapsed, 0, 99999));
  return entry;
}

// The node file's contents when a live door holds it.
std::optional<std::string> ReadLive(const std::string& name) {
  // The door renames a new file over the old one before it lets go of the
  // old one's lock: a file found unlocked under a name that now answers
  // another file is read again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(MaxNodeFileBytes)) {
      close(fd);
      return std::nullopt;
    }
    if (!HeldByLiveDoor(fd)) {
      bool replaced = !SameFile(fd, name);
      close(fd);
      if (replaced) continue;
      return std::nullopt;
    }
    std::string contents(MaxNodeFileBytes, '\0');
    ssize_t n = pread(fd, contents.data(), contents.size(), 0);
    close(fd);
    if (n < 0) return std::nullopt;
    contents.resize(static_cast<size_t>(n));
    return contents;
  }
  return std::nullopt;
}

}  // namespace

void NodeFile::Publish(int node, const std::string& caller, int minutesLeft, double bank) {
  bool first = fd_ < 0;
  if (first) {
    std::string base = Prefix + std::to_string(node);
    name_ = base;
    for (int k = 2; k <= MaxNamesPerNode && NameIsLive(name_); ++k) name_ = base + "-" + std::to_string(k);
  }
  std::string temp = name_ + "." + RandomHex() + ".tmp";
  int fd = MakeLockedTemp(temp, Contents(node, caller, minutesLeft, bank));
  if (fd >= 0 && rename(temp.c_str(), name_.c_str()) != 0) {
    int error = errno;
    close(fd);
    unlink(temp.c_str());
    errno = error;
    fd = -1;
  }
  if (fd < 0) {
    if (first) throw DataFileError{name_, std::string("cannot be written: ") + std::strerror(errno)};
    return;
  }
  // The new file is in place and locked: the old one's lock can go.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

void NodeFile::Remove() {
  if (fd_ < 0) return;
  // Only this call's own file: never one that another door put there.
  if (SameFile(fd_, name_)) unlink(name_.c_str());
  close(fd_);
  fd_ = -1;
}

std::vector<NodeEntry> LiveNodes() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(".")) {
    while (dirent* entry = readdir(dir)) {
      if (IsNodeFileName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  std::vector<NodeEntry> nodes;
  for (const std::string& name : names) {
    if (auto contents = ReadLive(name)) nodes.push_back(Parse(*contents, name));
  }
  std::sort(nodes.begin(), nodes.end(), [](const NodeEntry& a, const NodeEntry& b) {
    return a.node != b.node ? a.node < b.node : a.file < b.file;
  });
  return nodes;
}

}  // namespace records
