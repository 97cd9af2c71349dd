#include "platform/local_console.h"

#include "platform/error_log.h"
#include "platform/files.h"
#include "platform/signals.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t ReadChunk = 4096;

// Set when the terminal is resized: its picture is drawn again.
volatile sig_atomic_t resized = 0;
struct sigaction oldWinch {};

void OnResize(int) { resized = 1; }

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void WatchResize(bool on) {
  if (on) {
    struct sigaction sa {};
    sa.sa_handler = OnResize;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, &oldWinch);
  } else {
    sigaction(SIGWINCH, &oldWinch, nullptr);
  }
}

std::string SizeError(int rows, int cols) {
  return "The local screen needs a terminal of at least 80 x 25; this one is " + std::to_string(cols) +
         " x " + std::to_string(rows) + ".";
}

}  // namespace

LocalConsole::LocalConsole(int inFd, int outFd, int errFd)
    : inFd_(inFd), outFd_(outFd), errFd_(errFd), server_(geteuid()) {}

LocalConsole::~LocalConsole() { Close(); }

std::string LocalConsole::Open() {
  if (open_) return {};
  int rows = 0, cols = 0;
  // Without a terminal (a pipe, say) there is nothing to measure or set.
  if (TerminalSize(outFd_, rows, cols) && (rows < TextScreen::Rows || cols < TextScreen::Cols)) {
    return SizeError(rows, cols);
  }
  mode_.MakeRaw(inFd_);
  WatchResize(true);
  resized = 0;
  open_ = true;
  inEnded_ = false;
  WriteAll(outFd_, EnterAltScreen);
  WriteAll(outFd_, renderer_.Clear());
  return {};
}

void LocalConsole::Close() {
  server_.Stop();
  if (!open_) return;
  std::string bytes(Renderer::Teardown());
  bytes += LeaveAltScreen;
  WriteAll(outFd_, bytes);
  mode_.Restore();
  WatchResize(false);
  open_ = false;
  renderer_.Invalidate();
  for (const std::string& w : heldWarnings_) WriteErrors(w + "\n");
  heldWarnings_.clear();
}

void LocalConsole::Present(const TextScreen& screen) {
  if (open_) {
    if (resized) {
      resized = 0;
      renderer_.Invalidate();
    }
    WriteAll(outFd_, renderer_.Render(screen));
  }
  server_.Present(screen);
}

void LocalConsole::Clear() {
  if (open_) WriteAll(outFd_, renderer_.Clear());
  server_.Clear();
}

namespace {

// The same open file, or the same terminal opened twice.
bool SameLine(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// /dev/tty: the controlling terminal, which a BBS makes the caller's.
bool ControllingTerminal(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 5 && minor(st.st_rdev) == 0;
}

// A TCP connection is a caller's; a log takes standard error on a pipe, a
// file or a Unix socket (the journal's), never on one.
bool InternetSocket(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

}  // namespace

// In a remote start standard error may be the caller's line: one
// pseudo-terminal for all three streams (ENiGMA, WWIV), the socket of
// standard input and output, or the caller's TCP connection.
bool LocalConsole::ErrorsReachCaller() const {
  if (!remote_) return false;
  struct stat err;
  if (fstat(errFd_, &err) != 0) return false;
  if (ControllingTerminal(err) || (S_ISSOCK(err.st_mode) && InternetSocket(errFd_))) return true;
  for (int fd : {inFd_, outFd_}) {
    struct stat line;
    if (fd >= 0 && fstat(fd, &line) == 0 && SameLine(err, line)) return true;
  }
  return false;
}

void LocalConsole::WriteErrors(const std::string& text) {
  if (!ErrorsReachCaller()) WriteAll(errFd_, text);
}

void LocalConsole::StartFailure(const std::vector<std::string>& lines) {
  Close();
  if (ErrorsReachCaller()) return;
  if (isatty(errFd_)) WriteAll(errFd_, "\x1B[0m\x1B[H\x1B[2J");
  for (const std::string& line : lines) WriteAll(errFd_, line + "\n");
}

void LocalConsole::Log(const std::string& line) { AppendLogLine(ResolvePath(ErrorLogName), line); }

void LocalConsole::Warning(const std::string& text) {
  // On the terminal that shows the screen it would be drawn over at once.
  if (open_ && isatty(errFd_)) {
    heldWarnings_.push_back(text);
    return;
  }
  WriteErrors(text + "\n");
}

void LocalConsole::OfferRemote(int node) {
  std::string error = server_.Listen(node);
  if (!error.empty()) Warning("velko: no sysop console for node " + std::to_string(node) + ": " + error);
}

bool LocalConsole::Gone() { return open_ && (inEnded_ || HangupSignalled()); }

void LocalConsole::ReadLocal() {
  char buf[ReadChunk];
  ssize_t n = read(inFd_, buf, sizeof buf);
  if (n > 0) {
    keys_.Feed(std::string_view(buf, static_cast<size_t>(n)), NowMs());
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    // Readable but nothing there: the terminal is gone. It is not waited on again.
    inEnded_ = true;
  }
}

void LocalConsole::AddPollFds(std::vector<pollfd>& fds) {
  if (LocalInput() && keys_.Queued() < KeyDecoder::QueueLimit) fds.push_back({inFd_, POLLIN, 0});
  server_.AddPollFds(fds);
}

void LocalConsole::Service(const std::vector<pollfd>& fds) {
  serviced_ = true;
  for (const pollfd& p : fds) {
    if (LocalInput() && p.fd == inFd_ && (p.revents & (POLLIN | POLLHUP | POLLERR))) ReadLocal();
  }
  server_.Service(fds, NowMs());
}

// Keys are read here too, so that a key poll sees them even when no idle
// wait ran before it.
void LocalConsole::Pump() {
  std::vector<pollfd> fds;
  AddPollFds(fds);
  if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
  Service(fds);
}

bool LocalConsole::InputPending() const {
  if (keys_.Queued() > 0 || server_.Keys().Queued() > 0) return true;
  // Only an unfinished sequence needs the time.
  if (!keys_.Unfinished() && !server_.Keys().Unfinished()) return false;
  int64_t now = NowMs();
  return keys_.Ready(now) || server_.Keys().Ready(now);
}

int LocalConsole::MaxWaitMs() const {
  int64_t now = NowMs();
  int local = keys_.WaitMs(now);
  int remote = server_.Keys().WaitMs(now);
  if (local < 0) return remote;
  if (remote < 0) return local;
  return std::min(local, remote);
}

std::string LocalConsole::ReadKey() {
  // Right after the idle wait served the descriptors, another look finds
  // nothing new. While the caller's bytes keep the idle wait from running,
  // one look in PumpEvery polls still sees a sysop key at once, without a
  // system call for every byte of a flood.
  if (serviced_) {
    sinceService_ = 0;
  } else if (++sinceService_ >= PumpEvery && !InputPending()) {
    sinceService_ = 0;
    Pump();
  }
  serviced_ = false;
  if (keys_.Queued() == 0 && server_.Keys().Queued() == 0 && !keys_.Unfinished() && !server_.Keys().Unfinished()) {
    return {};
  }
  int64_t now = NowMs();
  std::string key = keys_.Next(now);
  if (key.empty()) key = server_.Keys().Next(now);
  return key;
}

void LocalConsole::RunShell() {
  if (open_) {
    std::string bytes(Renderer::Teardown());
    bytes += LeaveAltScreen;
    WriteAll(outFd_, bytes);
    mode_.Restore();
    RunInteractiveShell(inFd_, outFd_);
    mode_.MakeRaw(inFd_);
    WriteAll(outFd_, EnterAltScreen);
    renderer_.Invalidate();
    keys_.Reset();
  } else {
    server_.RunShell();
  }
}

void LocalConsole::Bell() {
  if (open_) WriteAll(outFd_, "\a");
  server_.Bell();
}

void LocalConsole::Tone(int hertz, int milliseconds) {
  (void)hertz;
  (void)milliseconds;
}

}  // namespace platform
