#include "platform/process/detached.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

void CutOff() {
  setsid();
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd < 3; ++fd) {
    if (null >= 0) dup2(null, fd);
  }
  // The caller's line, the console's socket, the files of the call: none
  // stays open in the work, so none is held past the call.
  if (close_range(3, ~0U, 0) != 0) {
    for (long fd = 3, most = sysconf(_SC_OPEN_MAX); fd < most && fd < 65536; ++fd) close(static_cast<int>(fd));
  }
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

bool RunDetached(const std::function<void()>& work) {
  // Two forks: the work's parent ends at once, so the work is nobody's
  // child to wait for, and no zombie is left behind it.
  pid_t middle = fork();
  if (middle < 0) return false;
  if (middle == 0) {
    CutOff();
    pid_t worker = fork();
    if (worker == 0) {
      // Nothing thrown may unwind into the copy of the caller's stack and
      // go on with its call.
      try {
        work();
      } catch (...) {
      }
      _exit(0);
    }
    _exit(worker > 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
