#include "tests/support/other_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testing_support {

namespace {

bool BecomeUser(uid_t uid, gid_t gid) { return setgroups(1, &gid) == 0 && setgid(gid) == 0 && setuid(uid) == 0; }

}  // namespace

bool CanSwitchUsers() { return geteuid() == 0; }

int RunAs(uid_t uid, gid_t gid, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(BecomeUser(uid, gid) ? body() : 125);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 125 ? -1 : WEXITSTATUS(status);
}

void ShareWithGroup(const std::string& dir, uid_t owner) {
  (void)!chown(dir.c_str(), owner, SharedGroup);
  chmod(dir.c_str(), 02775);
}

bool PlantLinkOver(const std::string& dir, const std::string& name, const std::string& target) {
  return RunAs(PlanterUser, SharedGroup, [&] {
           std::string mine = dir + "/planted-" + std::to_string(getpid());
           if (symlink(target.c_str(), mine.c_str()) != 0) return 1;
           return rename(mine.c_str(), (dir + "/" + name).c_str()) == 0 ? 0 : 1;
         }) == 0;
}

}  // namespace testing_support
