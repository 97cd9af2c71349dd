#include "tests/support/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace testing_support {

namespace {

// The user goes last: once root is given up, the two group calls would be refused.
bool BecomeUser(uid_t uid, gid_t gid) { return setgroups(1, &gid) == 0 && setgid(gid) == 0 && setuid(uid) == 0; }

// In the watcher: swaps what the event names, unless it is a link (its own).
bool Swap(const std::string& dir, const std::string& name, const std::string& link, long n) {
  std::string path = dir + "/" + name;
  struct stat st;
  // Putting a link in place raises another create event; without this test the watcher would
  // answer its own work.
  if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  if (rename(path.c_str(), (path + ".taken-" + std::to_string(n)).c_str()) != 0) return false;
  return symlink(link.c_str(), path.c_str()) == 0;
}

[[noreturn]] void Watch(const std::string& dir, const std::string& target, const std::string& missing, int counts,
                        int ready) {
  int in = inotify_init1(IN_CLOEXEC);
  bool watching = in >= 0 && inotify_add_watch(in, dir.c_str(), IN_CREATE) >= 0;
  char ok = watching ? '1' : '0';
  if (write(ready, &ok, 1) != 1 || !watching) _exit(1);
  close(ready);
  alignas(inotify_event) char buffer[16384];
  long n = 0;
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) _exit(1);
    for (ssize_t at = 0; at < got;) {
      auto* e = reinterpret_cast<inotify_event*>(buffer + at);
      // Events vary in size: the name and its padding follow the header, and len counts both.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->len == 0) continue;
      std::string name = e->name;
      if (name.find(".taken-") != std::string::npos) continue;
      if (Swap(dir, name, n % 2 == 0 ? target : missing, n)) {
        ++n;
        char one = 1;
        (void)!write(counts, &one, 1);  // a full pipe counts no further
      }
    }
  }
}

}  // namespace

namespace {

// The directory the copies of the programs live in, for as long as the
// test program does.
class ProgramCopies {
 public:
  ~ProgramCopies() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::string CopyOf(const std::string& program) {
    auto found = copies_.find(program);
    if (found != copies_.end()) return found->second;
    if (dir_.empty()) {
      char pattern[] = "/tmp/velko-programs-XXXXXX";
      if (mkdtemp(pattern) == nullptr || chmod(pattern, 0755) != 0) return "";
      dir_ = pattern;
    }
    std::string copy = dir_ + "/" + std::filesystem::path(program).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || chmod(copy.c_str(), 0755) != 0) return "";
    return copies_[program] = copy;
  }

 private:
  std::string dir_;
  std::map<std::string, std::string> copies_;
};

}  // namespace

std::string RunnableByAll(const std::string& program) {
  static ProgramCopies copies;
  return copies.CopyOf(program);
}

bool CanSwitchUsers() { return geteuid() == 0; }

LockHolder::LockHolder(const std::string& path, uid_t uid, gid_t gid, bool exclusive) {
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  if (pipe2(release, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    close(release[1]);
    int error = 0;
    if (!BecomeUser(uid, gid)) error = EPERM;
    int fd = error == 0 ? open(path.c_str(), exclusive ? O_RDWR : O_RDONLY) : -1;
    if (error == 0 && fd < 0) error = errno;
    struct flock all {};
    all.l_type = exclusive ? F_WRLCK : F_RDLCK;
    all.l_whence = SEEK_SET;
    if (error == 0 && fcntl(fd, F_OFD_SETLK, &all) != 0) error = errno;
    (void)!write(ready[1], &error, sizeof error);
    char byte;
    (void)!read(release[0], &byte, 1);  // until the holder goes
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  if (pid_ < 0 || read(ready[0], &error_, sizeof error_) != static_cast<ssize_t>(sizeof error_)) error_ = EIO;
  close(ready[0]);
}

LockHolder::~LockHolder() {
  if (release_ >= 0) close(release_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

int RunAs(uid_t uid, gid_t gid, const std::function<int()>& body) {
  pid_t pid = fork();
  // 125 is kept for a failed change of user, so a body must not return it: the caller would get
  // -1.
  if (pid == 0) _exit(BecomeUser(uid, gid) ? body() : 125);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 125 ? -1 : WEXITSTATUS(status);
}

void ShareWithGroup(const std::string& dir, uid_t owner) {
  (void)!chown(dir.c_str(), owner, SharedGroup);
  chmod(dir.c_str(), 02775);
}

Watcher::Watcher(const std::string& dir, const std::string& target, const std::string& missing) {
  int counts[2], ready[2];
  if (pipe2(counts, O_CLOEXEC) != 0) return;
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(counts[0]);
    close(counts[1]);
    return;
  }
  fcntl(counts[1], F_SETFL, O_NONBLOCK);
  pid_ = fork();
  if (pid_ == 0) {
    close(counts[0]);
    close(ready[0]);
    if (!BecomeUser(PlanterUser, SharedGroup)) _exit(125);
    Watch(dir, target, missing, counts[1], ready[1]);
  }
  // With its own write ends closed, the parent reads end of file if the child dies before it
  // reports, instead of blocking.
  close(counts[1]);
  close(ready[1]);
  counts_ = counts[0];
  fcntl(counts_, F_SETFL, O_NONBLOCK);
  char ok = '0';
  // The watch is on before the first write it is to see.
  if (pid_ < 0 || read(ready[0], &ok, 1) != 1 || ok != '1') Stop();
  close(ready[0]);
}

long Watcher::Stop() {
  if (pid_ > 0) {
    // The child is gone before the pipe is drained, so the total is final; the reset fields let a
    // second call return it again.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (counts_ >= 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(counts_, buffer, sizeof buffer)) > 0) swaps_ += n;
    close(counts_);
    counts_ = -1;
  }
  return swaps_;
}

bool PlantLinkOver(const std::string& dir, const std::string& name, const std::string& target) {
  return RunAs(PlanterUser, SharedGroup, [&] {
           // symlink fails on a name that exists, while rename replaces it in one step, so the
           // link is first made under another name.
           std::string mine = dir + "/planted-" + std::to_string(getpid());
           if (symlink(target.c_str(), mine.c_str()) != 0) return 1;
           return rename(mine.c_str(), (dir + "/" + name).c_str()) == 0 ? 0 : 1;
         }) == 0;
}

}  // namespace testing_support
