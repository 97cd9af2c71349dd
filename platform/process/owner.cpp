/*
 * Trades root for the owner of a named file: checks the file, takes the groups, then the user, and
 * last tests that root stays gone.
 */
#include "platform/process/owner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/process/own_user.h"

namespace platform {

std::string BecomeOwnerOf(const std::string& name) {
  if (geteuid() != 0) return "";
  struct stat st;
  // A symbolic link is looked at itself, not followed, so the next check refuses it.
  if (fstatat(AT_FDCWD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return name + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return name + ": is not a plain file";
  if (st.st_nlink != 1) return name + ": has other names (hard links); its owner is not the door's user for sure";
  if (st.st_uid == 0) return "";  // the door runs as root: so does this
  gid_t group = st.st_gid;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* user = nullptr;
  getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &user);
  bool groups = false;
  if (user != nullptr) {
    group = user->pw_gid;
    groups = initgroups(user->pw_name, group) == 0;
  }
  // An owner without a passwd entry, or whose initgroups failed, gets one supplementary group.
  if (!groups && setgroups(1, &group) != 0) return std::string("cannot take the groups of the door's user: ") + std::strerror(errno);
  // The group goes first: after setuid the process has no right to change it.
  if (setgid(group) != 0 || setuid(st.st_uid) != 0) return std::string("cannot become the door's user: ") + std::strerror(errno);
  // An id cached before the change would still say 0.
  ForgetOwnUser();
  // Root is gone for good: nothing may take it back.
  if (setuid(0) == 0 || geteuid() == 0) return "root could be taken back; refused";
  return "";
}

}  // namespace platform
