#include "platform/console/local_console.h"

#include "platform/storage/error_log.h"
#include "platform/storage/files.h"
#include "platform/time/signals.h"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t ReadChunk = 4096;

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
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
    if (TakeResize()) {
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

// Standard error is the sysop's only in local mode: in a remote start it
// may be the caller's own terminal, or a pipe the BBS relays to him.
void LocalConsole::WriteErrors(const std::string& text) {
  if (!remote_) WriteAll(errFd_, text);
}

void LocalConsole::StartFailure(const std::vector<std::string>& lines) {
  Close();
  if (remote_) return;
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

std::string LocalConsole::OfferRemote(int node) {
  std::string error = server_.Listen(node);
  return error.empty() ? error : "no sysop console for node " + std::to_string(node) + ": " + error;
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
  lookedAtMs_ = NowMs();
  server_.Service(fds, lookedAtMs_);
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
  if (keys_.HasKeys() || server_.Keys().HasKeys()) return true;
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
  std::string key;
  TakeKey(key);
  return key;
}

// Right after the idle wait served the descriptors, another look finds
// nothing new. While the caller's bytes keep the idle wait from running,
// a look every PumpEvery polls (and PumpGapMs) still sees a sysop key at
// once, without a system call for every few bytes of a flood.
void LocalConsole::Look() {
  if (serviced_) {
    sinceService_ = 0;
  } else if (++sinceService_ >= PumpEvery) {
    sinceService_ = 0;
    if (!InputPending()) {
      int64_t now = NowMs();
      if (now - lookedAtMs_ >= PumpGapMs) {
        lookedAtMs_ = now;
        Pump();
      }
    }
  }
  serviced_ = false;
}

int LocalConsole::TakeChar() {
  Look();
  // The terminal's own keys first, then the console's.
  if (keys_.HasKeys() || keys_.Unfinished()) return keys_.TakeChar();
  return server_.Keys().TakeChar();
}

void LocalConsole::TakeKey(std::string& key) {
  Look();
  // The terminal's own keys first, then the console's; a key decoded
  // already is the common case.
  if (keys_.Take(key) || (!keys_.Unfinished() && server_.Keys().Take(key))) return;
  key.clear();
  if (keys_.Empty() && server_.Keys().Empty()) return;
  NextKey(keys_, key);
  if (key.empty()) NextKey(server_.Keys(), key);
}

// A key decoded already needs no clock; only an unfinished sequence, given
// up after its time, does.
void LocalConsole::NextKey(KeyDecoder& keys, std::string& key) {
  if (keys.Take(key)) return;
  if (keys.Unfinished()) key = keys.Next(NowMs());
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
