#include "tests/support/confined.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>

#include "tests/support/temp_dir.h"

namespace testing_support {

namespace {

// The exit status of a child whose confinement failed, one per step.
constexpr int UnshareRefused = 110;
constexpr int PrivateRefused = 111;
constexpr int BindRefused = 112;
constexpr int NoRecursiveReadOnly = 113;  // no mount_setattr: Linux before 5.12
constexpr int ReadOnlyRefused = 114;
constexpr int WritableRefused = 115;
constexpr int CapabilitiesRefused = 116;
constexpr int NoNewPrivilegesRefused = 117;
constexpr int SwitchRefused = 125;  // as Child's own

int LastCapability() {
  std::ifstream in("/proc/sys/kernel/cap_last_cap");
  int last = CAP_LAST_CAP;
  in >> last;
  return last;
}

// Only the kept capabilities stay in the bounding set, and none is
// inheritable or ambient: an exec as root gets its bounding set, no more.
bool KeepOnly(const std::vector<int>& keep, int last) {
  for (int cap = 0; cap <= last; ++cap) {
    if (std::find(keep.begin(), keep.end(), cap) == keep.end() && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
      return false;
    }
  }
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].inheritable = data[1].inheritable = 0;
  return syscall(SYS_capset, &header, data) == 0;
}

// In the child: system calls only.
int ConfineHere(const Confinement& c, int lastCapability) {
  if (unshare(CLONE_NEWNS) != 0) return UnshareRefused;
  // Nothing done here reaches the mounts of the machine.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return PrivateRefused;
  // Each writable directory a mount of its own, which can stay writable
  // when everything else becomes read-only.
  for (const std::string& dir : c.writable) {
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return BindRefused;
  }
  mount_attr readOnly{};
  readOnly.attr_set = MOUNT_ATTR_RDONLY;
  if (mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &readOnly, sizeof readOnly) != 0) {
    return errno == ENOSYS ? NoRecursiveReadOnly : ReadOnlyRefused;
  }
  mount_attr writable{};
  writable.attr_clr = MOUNT_ATTR_RDONLY;
  for (const std::string& dir : c.writable) {
    if (mount_setattr(AT_FDCWD, dir.c_str(), AT_RECURSIVE, &writable, sizeof writable) != 0) return WritableRefused;
  }
  if (c.capabilities && !KeepOnly(*c.capabilities, lastCapability)) return CapabilitiesRefused;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return NoNewPrivilegesRefused;
  return 0;
}

std::string Probe() {
  if (geteuid() != 0) return "needs root, to confine the mailer and the toss in mount namespaces as other users";
  TempDir inside(TempDir::Stay, "confined");
  const std::string written = inside.Path() + "/written";
  const std::string outside = inside.Path() + ".outside";
  int status = RunConfined({{inside.Path()}, std::nullopt}, 0, 0, [&] {
    int fd = open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    close(fd);
    return mkdir(outside.c_str(), 0700) != 0 && errno == EROFS ? 0 : 2;
  });
  rmdir(outside.c_str());
  switch (status) {
    case 0: return "";
    case 1: return "a directory kept writable in a mount namespace could not be written";
    case 2: return "the root file system did not become read-only in a mount namespace";
    case UnshareRefused: return "mount namespaces are refused here (unshare)";
    case PrivateRefused:
    case BindRefused: return "mounts are refused here, even in a mount namespace of its own";
    case NoRecursiveReadOnly: return "the kernel has no mount_setattr (Linux 5.12) for a read-only file system";
    case ReadOnlyRefused:
    case WritableRefused: return "the mounts could not be made read-only (mount_setattr)";
    default: return "a child could not be confined (exit status " + std::to_string(status) + ")";
  }
}

}  // namespace

std::function<int()> Confine(const Confinement& confinement) {
  // Made here, read there: the child allocates nothing.
  auto kept = std::make_shared<const Confinement>(confinement);
  const int last = LastCapability();
  return [kept, last] { return ConfineHere(*kept, last); };
}

int RunConfined(const Confinement& confinement, uid_t uid, gid_t gid, const std::function<int()>& body) {
  std::function<int()> confine = Confine(confinement);
  pid_t pid = fork();
  if (pid == 0) {
    if (int failed = confine(); failed != 0) _exit(failed);
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(SwitchRefused);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ConfinementRefused() {
  static const std::string reason = Probe();
  return reason;
}

}  // namespace testing_support
