#pragma once
// Another user in the door directory's group, as on a board whose door
// directory a group shares: a watcher that swaps every new entry it sees
// for a link to a victim file the moment it appears, and a planter that
// renames a link of its own over a data file. Run as root, forked children
// take user and group ids nobody uses (no /etc/passwd entry is needed);
// tests skip without root.
#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

// Ids that no account on a test machine has.
constexpr uid_t DoorUser = 47101;     // the BBS user, when the door runs as another than root
constexpr uid_t PlanterUser = 47102;  // the other member of the group
constexpr uid_t MailerUser = 47103;   // the mailer's (Debian's ftn), in the group that shares its spool
constexpr gid_t SharedGroup = 47100;  // the group that shares the door directory
// A user outside the door's user and group, as `nobody` is.
constexpr uid_t OutsideUser = 47103;
constexpr gid_t OutsideGroup = 47103;

// Whether this process may take other users' ids (it runs as root).
bool CanSwitchUsers();

// Runs body in a child as uid with gid as its only group; its exit status
// (body's return), or -1 when the ids could not be taken.
int RunAs(uid_t uid, gid_t gid, const std::function<int()>& body);

// A copy of a built program (the door, velko-admin) that every user may
// run: the checkout the tests were built in may lie where another user
// cannot reach it (a home of mode 0700, a mktemp -d directory). Made once
// a program, in a directory of its own under /tmp that goes when the test
// program ends; empty when it could not be made.
std::string RunnableByAll(const std::string& program);

// Gives dir to the user and the shared group, set-group-ID and writable
// by the group (2775), as a sysop sets up a directory a group shares.
void ShareWithGroup(const std::string& dir, uid_t owner);

// A watcher of another user on a directory: every new entry (a file, a
// directory, a socket) is renamed away and a link to target (every other
// time to missing, a file that does not exist) takes its name.
class Watcher {
 public:
  Watcher(const std::string& dir, const std::string& target, const std::string& missing);
  ~Watcher() { Stop(); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  // Ends the watcher; how many entries it swapped.
  long Stop();
  bool Watching() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int counts_ = -1;  // one byte a swap
  long swaps_ = 0;
};

// A lock held on a file by another user: a child that takes uid and gid,
// opens path for reading and holds a shared lock on all of it (an
// exclusive one when asked) until the holder goes.
class LockHolder {
 public:
  LockHolder(const std::string& path, uid_t uid, gid_t gid, bool exclusive = false);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // The lock is held; otherwise why not (errno of the open or the lock).
  bool Holding() const { return error_ == 0; }
  int Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  int error_ = -1;
};

// As the planter: a link to target renamed over dir/name. False when the
// planter could not.
bool PlantLinkOver(const std::string& dir, const std::string& name, const std::string& target);

}  // namespace testing_support
