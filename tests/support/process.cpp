#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace testing_support {

namespace {
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
}  // namespace

RunResult RunDoor(const RunOptions& options) {
  RunResult result;
  int callerFd = -1;  // our end of the caller's line
  int childIn = -1, childOut = -1;
  int errPipe[2];
  if (pipe(errPipe) != 0) return result;
  int inPipe[2], outPipe[2], pair[2];
  int master = -1, slave = -1;
  int writeFd = -1;  // where we write the caller's bytes
  switch (options.wiring) {
    case Wiring::Pipes:
      if (pipe(inPipe) != 0 || pipe(outPipe) != 0) return result;
      childIn = inPipe[0];
      childOut = outPipe[1];
      callerFd = outPipe[0];
      writeFd = inPipe[1];
      break;
    case Wiring::SocketPair:
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return result;
      childIn = childOut = pair[1];
      callerFd = writeFd = pair[0];
      break;
    case Wiring::Pty:
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
      childIn = childOut = slave;
      callerFd = writeFd = master;
      break;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (options.wiring == Wiring::Pty) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
    }
    dup2(childIn, 0);
    dup2(childOut, 1);
    dup2(errPipe[1], 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELKO_BINARY));
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELKO_BINARY, argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  if (options.wiring == Wiring::Pipes) {
    close(inPipe[0]);
    close(outPipe[1]);
  } else if (options.wiring == Wiring::SocketPair) {
    close(pair[1]);
  } else {
    close(slave);
  }
  SetNonBlocking(callerFd);
  SetNonBlocking(errPipe[0]);
  if (writeFd != callerFd) SetNonBlocking(writeFd);

  std::string pending;
  size_t nextScript = 0;
  bool inputQueued = false;
  bool hungUp = false;
  auto elapsedMs = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    if (!inputQueued && elapsedMs() >= options.inputDelayMs) {
      pending += options.input;
      inputQueued = true;
    }
    while (inputQueued && nextScript < options.script.size() &&
           result.output.find(options.script[nextScript].first) != std::string::npos) {
      pending += options.script[nextScript].second;
      ++nextScript;
    }
    if (!pending.empty()) {
      ssize_t n = write(writeFd, pending.data(), pending.size());
      if (n > 0) pending.erase(0, static_cast<size_t>(n));
    }
    bool allSent = inputQueued && pending.empty() && nextScript == options.script.size();
    if (allSent && options.closeAfterInput && !hungUp && options.wiring != Wiring::Pty) {
      if (options.wiring == Wiring::Pipes) {
        close(writeFd);
      } else {
        shutdown(writeFd, SHUT_WR);
      }
      hungUp = true;
    }
    pollfd fds[2] = {{callerFd, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    poll(fds, 2, 20);
    char buf[65536];
    if (outOpen) {
      ssize_t n = read(callerFd, buf, sizeof buf);
      if (n > 0) result.output.append(buf, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) outOpen = false;
    }
    if (errOpen) {
      ssize_t n = read(errPipe[0], buf, sizeof buf);
      if (n > 0) result.errors.append(buf, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) errOpen = false;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Drain what is left, then stop.
      for (int i = 0; i < 50; ++i) {
        ssize_t n = read(callerFd, buf, sizeof buf);
        if (n > 0) {
          result.output.append(buf, static_cast<size_t>(n));
        } else {
          break;
        }
      }
      ssize_t n;
      while ((n = read(errPipe[0], buf, sizeof buf)) > 0) result.errors.append(buf, static_cast<size_t>(n));
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid = -1;
      break;
    }
    if (elapsedMs() > options.timeoutMs) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
      result.status = -1;
      break;
    }
  }
  if (pid > 0) {
    int status;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  result.seconds = elapsedMs() / 1000.0;
  close(callerFd);
  if (writeFd != callerFd && !hungUp) close(writeFd);
  close(errPipe[0]);
  return result;
}

}  // namespace testing_support
