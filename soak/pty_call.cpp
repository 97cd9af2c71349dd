#include "soak/pty_call.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/speaker.h"

namespace soak {

// The caller's terminal makes no sound.
struct PtyCall::Silent : platform::Speaker {
  void Bell() override {}
  void Tone(int, int) override {}
};

std::string ExitStatus::Text() const {
  if (exited) return "exit status " + std::to_string(code);
  if (signal != 0) return std::string("killed by signal ") + strsignal(signal);
  return "still running";
}

namespace {

// One fork at a time: a child of one thread must not keep another call's
// descriptors open past its exec.
std::mutex spawnLock;

void SetFlags(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

PtyCall::PtyCall(const std::string& program, const std::vector<std::string>& args, const std::string& directory)
    : speaker_(std::make_unique<Silent>()) {
  emulator_ = std::make_unique<terminal::Emulator>(screen_, *speaker_);
  emulator_->LocalScreenInit();
  emulator_->SetWindow(1, 1, 80, 25);
  // A cursor-position request gets its answer as a terminal would give it.
  emulator_->SetReply([this](std::string_view answer) {
    if (master_ >= 0) (void)!write(master_, answer.data(), answer.size());
  });

  // Everything the child needs is made before the fork.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::lock_guard<std::mutex> hold(spawnLock);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
  int errPipe[2];
  if (pipe(errPipe) != 0) {
    close(master_);
    close(slave);
    master_ = -1;
    return;
  }
  SetFlags(master_);
  SetFlags(errPipe[0]);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(errPipe[1], F_SETFD, FD_CLOEXEC);
  start_ = Clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    // Only system calls from here to the exec.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(errPipe[1], 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  close(errPipe[1]);
  errors_fd_ = errPipe[0];
  masterOpen_ = pid_ > 0;
  if (pid_ < 0) {
    close(master_);
    close(errors_fd_);
    master_ = errors_fd_ = -1;
  }
}

PtyCall::~PtyCall() {
  if (pid_ > 0) {
    Kill();
  }
  if (master_ >= 0) close(master_);
  if (errors_fd_ >= 0) close(errors_fd_);
}

void PtyCall::Send(std::string_view bytes) {
  Pump(0);
  mark_ = output_.size();
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(5);  // the door is behind: let it read
    } else {
      break;  // the door is gone
    }
  }
}

void PtyCall::Drain(int fd, std::string& into, bool emulate) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      if (emulate) emulator_->Emulate(std::string_view(buffer, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    // End of file, or EIO once the door's side is closed.
    if (fd == master_) masterOpen_ = false;
    if (fd == errors_fd_) {
      close(errors_fd_);
      errors_fd_ = -1;
    }
    return;
  }
}

bool PtyCall::Pump(int waitMs) {
  pollfd fds[2];
  nfds_t count = 0;
  if (masterOpen_) fds[count++] = {master_, POLLIN, 0};
  if (errors_fd_ >= 0) fds[count++] = {errors_fd_, POLLIN, 0};
  if (count == 0) {
    Reap(false);
    return false;
  }
  poll(fds, count, waitMs);
  if (masterOpen_) Drain(master_, output_, true);
  if (errors_fd_ >= 0) Drain(errors_fd_, errors_, false);
  Reap(false);
  return masterOpen_ || pid_ > 0;
}

bool PtyCall::SentSince(size_t position, std::string_view text) const {
  return output_.find(text, position) != std::string::npos;
}

int PtyCall::Expect(const std::vector<Markers>& alternatives, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The alternative begun first decides.
    size_t firstBegin = std::string::npos;
    int begun = -1;
    for (size_t i = 0; i < alternatives.size(); ++i) {
      size_t at = output_.find(alternatives[i].front(), mark_);
      if (at < firstBegin) {
        firstBegin = at;
        begun = static_cast<int>(i);
      }
    }
    if (begun >= 0) {
      size_t at = firstBegin + alternatives[begun].front().size();
      bool whole = true;
      for (size_t k = 1; k < alternatives[begun].size() && whole; ++k) {
        size_t next = output_.find(alternatives[begun][k], at);
        whole = next != std::string::npos;
        if (whole) at = next + alternatives[begun][k].size();
      }
      if (whole) {
        mark_ = at;
        return begun;
      }
    }
    bool alive = Pump(20);
    if (!alive || Clock::now() > deadline) {
      if (alive) Pump(0);
      std::string waited;
      for (const Markers& m : alternatives) waited += " [" + m.front() + (m.size() > 1 ? " ..." : "") + "]";
      failure_ = std::string(alive ? "timed out" : "the door ended") + " waiting for" + waited +
                 "; screen:\n" + ScreenText() + (errors_.empty() ? "" : "stderr: " + errors_);
      return -1;
    }
  }
}

std::string PtyCall::Row(int row) const {
  std::string text;
  for (int col = 1; col <= platform::TextScreen::Cols; ++col) {
    uint8_t ch = screen_.Char(row, col);
    text += static_cast<char>(ch == 0 ? ' ' : ch);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PtyCall::ScreenText() const {
  std::string text;
  for (int row = 1; row <= platform::TextScreen::Rows; ++row) text += "  |" + Row(row) + "\n";
  return text;
}

bool PtyCall::Reap(bool wait) {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return true;
  status_.exited = WIFEXITED(status);
  status_.code = status_.exited ? WEXITSTATUS(status) : -1;
  status_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  pid_ = -1;
  return false;
}

bool PtyCall::Running() { return Reap(false); }

ExitStatus PtyCall::WaitExit(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (pid_ > 0 && Clock::now() < deadline) {
    if (!Pump(20) && pid_ <= 0) break;
  }
  if (pid_ > 0) Kill();
  Pump(0);
  return status_;
}

void PtyCall::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Reap(true);
}

}  // namespace soak
