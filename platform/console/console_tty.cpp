#include "platform/console/console_tty.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

bool TerminalMode::MakeRaw(int fd) {
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) return false;
  if (fd_ < 0) saved_ = t;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSADRAIN, &t) != 0) return false;
  fd_ = fd;
  return true;
}

void TerminalMode::Restore() {
  if (fd_ < 0) return;
  tcsetattr(fd_, TCSADRAIN, &saved_);
  fd_ = -1;
}

bool TerminalSize(int fd, int& rows, int& cols) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

namespace {
// In the shell's process: the signals this program ignores or catches are
// the shell's own again.
[[noreturn]] void ExecShell(int inFd, int outFd) {
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGWINCH, SIGCHLD}) {
    signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (inFd != 0) dup2(inFd, 0);
  if (outFd != 1) dup2(outFd, 1);
  // Standard error may be the BBS's log; the sysop's shell talks to the terminal.
  if (outFd != 2) dup2(outFd, 2);
  const char* shell = getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
  const char* slash = strrchr(shell, '/');
  execl(shell, slash ? slash + 1 : shell, "-i", static_cast<char*>(nullptr));
  _exit(127);
}
}  // namespace

void RunInteractiveShell(int inFd, int outFd) {
  // Ctrl+C and Ctrl+\ in the shell reach the whole foreground group.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldInt {}, oldQuit {}, oldTtou {};
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  sigaction(SIGTTOU, &ignore, &oldTtou);
  bool foreground = isatty(inFd) && tcgetpgrp(inFd) == getpgrp();

  pid_t pid = fork();
  if (pid == 0) ExecShell(inFd, outFd);
  if (pid > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // A shell with job control may leave the terminal to a group of its own.
  if (foreground) tcsetpgrp(inFd, getpgrp());

  sigaction(SIGTTOU, &oldTtou, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
}

}  // namespace platform
