#include "tests/support/pty.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace testing_support {

std::string ExitStatus::Text() const {
  if (exited) return "exit status " + std::to_string(code);
  if (signal != 0) return std::string("killed by signal ") + strsignal(signal);
  return "still running";
}

namespace {

// One fork at a time: the descriptors one thread makes for its child are
// not half made when another thread forks.
std::mutex forkLock;

// Where the child's descriptors wait while 0, 1, 2 and keepAs are set.
constexpr int Parked = 900;

// In the child: only system calls from here to the exec.
[[noreturn]] void RunChild(const ChildFds& fds, const Launch& launch, char* const* argv, char* const* envp) {
  // A BBS starts its doors with the default signal actions, whatever the
  // starting program ignores or blocks.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGTERM, SIGTTIN, SIGTTOU}) signal(sig, SIG_DFL);
  if (fds.controllingTerminal) {
    setsid();
    ioctl(fds.in, TIOCSCTTY, 0);
  }
  // Out of the way first, so that no target number clobbers a source.
  const int sources[4] = {fds.in, fds.out, fds.err, fds.keep};
  const int targets[4] = {0, 1, 2, fds.keepAs};
  int parked[4];
  for (int i = 0; i < 4; ++i) parked[i] = sources[i] >= 0 ? fcntl(sources[i], F_DUPFD, Parked + i * 4) : -1;
  for (int i = 0; i < 4; ++i) {
    if (parked[i] >= 0 && targets[i] >= 0) dup2(parked[i], targets[i]);
  }
  for (int fd = 3; fd < 1024; ++fd) {
    if (fds.keep < 0 || fd != fds.keepAs) close(fd);
  }
  if (launch.inChild) {
    if (int failed = launch.inChild(); failed != 0) _exit(failed);
  }
  if (launch.user) {
    gid_t group = launch.user->second;
    if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(launch.user->first) != 0) _exit(125);
  }
  if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(126);
  execve(argv[0], argv, envp);
  _exit(127);
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

bool Child::Start(const Launch& launch, const ChildFds& fds) {
  // Everything the child needs is made before the fork.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (launch.environment) {
    for (const std::string& e : *launch.environment) envp.push_back(const_cast<char*>(e.c_str()));
  } else {
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  std::lock_guard<std::mutex> hold(forkLock);
  pid_ = fork();
  if (pid_ == 0) RunChild(fds, launch, argv.data(), envp.data());
  forked_ = pid_ > 0;
  return forked_;
}

bool Child::Running(bool wait) {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return got == 0;
  status_.exited = WIFEXITED(status);
  status_.code = status_.exited ? WEXITSTATUS(status) : -1;
  status_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  pid_ = -1;
  return false;
}

void Child::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Running(true);
}

PtyProcess::PtyProcess(const Options& options) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = 80;
  int slave = -1;
  {
    std::lock_guard<std::mutex> hold(forkLock);
    const termios* modes = options.modes ? &*options.modes : nullptr;
    if (openpty(&master_, &slave, nullptr, modes, &size) != 0) {
      master_ = -1;
      return;
    }
    SetNonBlocking(master_);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  // Raw before the program starts, so that no echo but its own comes back.
  if (options.raw) {
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  tcgetattr(master_, &modesAtStart_);
  char name[128];
  if (ttyname_r(slave, name, sizeof name) == 0) slaveName_ = name;
  int errPipe[2] = {-1, -1};
  if (options.errors == Errors::Pipe && pipe2(errPipe, O_CLOEXEC) != 0) {
    close(master_);
    close(slave);
    master_ = -1;
    return;
  }
  ChildFds fds;
  fds.in = fds.out = slave;
  fds.err = options.errors == Errors::Pipe ? errPipe[1] : options.errors == Errors::Line ? slave : options.errorsFd;
  fds.controllingTerminal = true;
  start_ = std::chrono::steady_clock::now();
  child_.Start(options.launch, fds);
  if (errPipe[1] >= 0) close(errPipe[1]);
  errors_ = errPipe[0];
  if (errors_ >= 0) SetNonBlocking(errors_);
  if (options.keepSlave && child_.Forked()) {
    slave_ = slave;
  } else {
    close(slave);
  }
  if (!child_.Forked()) {
    HangUp();
    CloseErrors();
  }
}

PtyProcess::~PtyProcess() {
  child_.Kill();
  HangUp();
  CloseErrors();
  if (slave_ >= 0) close(slave_);
}

bool PtyProcess::Modes(termios& modes) const { return master_ >= 0 && tcgetattr(master_, &modes) == 0; }

void PtyProcess::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyProcess::CloseErrors() {
  if (errors_ >= 0) close(errors_);
  errors_ = -1;
}

}  // namespace testing_support
