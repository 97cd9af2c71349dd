/*
 * Connects a sysop's terminal to a running door over a Unix socket. ConsoleClient must Connect
 * first and then get its Welcome; after that Wait tells which side has input, Receive gathers the
 * door's bytes in in_, and Send only queues frames in out_ until Flush writes them. SysopTerminal
 * holds the other end: Enter switches the terminal to raw mode and the alternate screen, and Leave
 * puts it back.
 */
#include "platform/console/console_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/console/renderer.h"
#include "platform/storage/files.h"

namespace platform {

namespace {

// The terminal's title, kept on its title stack meanwhile and given back
// afterwards: pushed, set, popped (xterm's window operations).
constexpr char PushTitle[] = "\x1B[22;0t";
constexpr char PopTitle[] = "\x1B[23;0t";
// How long the welcome wait looks at the socket before it looks at the time.
constexpr int WelcomePollMs = 200;
// What one read takes: from the terminal, of the welcome, from the door.
constexpr size_t TerminalChunk = 4096;
constexpr size_t WelcomeChunk = 4096;
constexpr size_t DoorChunk = 16384;
constexpr size_t NodeDigits = 5;
constexpr std::string_view SocketPrefix = "velko-node";
constexpr std::string_view SocketSuffix = ".sock";

bool IsNodeNumber(std::string_view s) {
  return !s.empty() && s.size() <= NodeDigits && s.find_first_not_of("0123456789") == std::string_view::npos;
}

ConsoleClient::Connected Failure(int error) {
  switch (error) {
    case ENOENT: return ConsoleClient::Connected::NoSocket;
    case EACCES: return ConsoleClient::Connected::NotPermitted;
    case ECONNREFUSED: return ConsoleClient::Connected::NotListening;
    default: return ConsoleClient::Connected::Failed;
  }
}

}  // namespace

// One to five digits name a node, few enough that stoi cannot overflow; "007" is node 7. Anything
// else, "123456" included, is taken as the socket's path.
std::string ConsoleSocketFor(std::string_view argument) {
  if (!IsNodeNumber(argument)) return std::string(argument);
  return ConsoleSocketName(std::stoi(std::string(argument)));
}

// Looks in the working directory only. "velko-node3.sock" has 16 bytes against 15 for prefix and
// suffix together, so it is listed, while a bare "velko-node.sock" is not.
std::vector<std::string> ConsoleSocketsHere() {
  std::vector<std::string> found;
  for (std::string& name : DirectoryNames(".")) {
    // A node number at least between the prefix and the suffix.
    if (name.starts_with(SocketPrefix) && name.size() > SocketPrefix.size() + SocketSuffix.size() &&
        name.ends_with(SocketSuffix)) {
      found.push_back(std::move(name));
    }
  }
  return found;
}

bool SysopTerminal::IsTerminal() const { return isatty(In) == 1; }

bool SysopTerminal::Size(int& rows, int& cols) const { return TerminalSize(Out, rows, cols); }

void SysopTerminal::Enter(std::string_view title) {
  mode_.MakeRaw(In);
  std::string bytes = std::string(PushTitle) + "\x1B]2;" + std::string(title) + "\a";
  bytes += EnterAltScreen;
  bytes += Renderer::Setup();
  WriteAll(Out, bytes);
  entered_ = true;
}

void SysopTerminal::Leave() {
  // Makes a second Leave, or one without Enter, do nothing, so the title is popped once for each
  // push.
  if (!entered_) return;
  std::string bytes(Renderer::Teardown());
  bytes += LeaveAltScreen;
  bytes += PopTitle;
  WriteAll(Out, bytes);
  mode_.Restore();
  entered_ = false;
}

void SysopTerminal::Write(std::string_view bytes) { WriteAll(Out, bytes); }

SysopTerminal::Typed SysopTerminal::Read(std::string& keys) {
  char buf[TerminalChunk];
  ssize_t n = read(In, buf, sizeof buf);
  if (n <= 0) {
    keys.clear();
    // Zero bytes mean the end of input. An interrupted read or an empty non-blocking one is merely
    // Nothing, and the caller may try again.
    return n == 0 || (errno != EAGAIN && errno != EINTR) ? Typed::Ended : Typed::Nothing;
  }
  keys.assign(buf, static_cast<size_t>(n));
  return Typed::Keys;
}

void SysopTerminal::RunShell() { RunInteractiveShell(In, Out); }

ConsoleClient::~ConsoleClient() {
  if (fd_ >= 0) close(fd_);
}

ConsoleClient::Connected ConsoleClient::Connect(const std::string& path, std::string& reason) {
  reason.clear();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its closing zero byte, so one that fills sun_path exactly is refused
  // too.
  if (path.size() >= sizeof addr.sun_path) return Connected::NameTooLong;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved at once, because close may change errno.
    int error = errno;
    if (fd >= 0) close(fd);
    reason = strerror(error);
    return Failure(error);
  }
  std::optional<uid_t> uid = PeerUid(fd);
  // The owner of the other end is checked before fd_ is set, so a refused door never becomes the
  // connection.
  if (!uid || !PeerAllowed(*uid, geteuid())) {
    close(fd);
    return Connected::NotOwnDoor;
  }
  fd_ = fd;
  return Connected::Yes;
}

bool ConsoleClient::Welcome(ConsoleFrame& answer, int waitMs) {
  pollfd p{fd_, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    FrameResult r = TakeFrame(answer);
    if (r == FrameResult::Bad) return false;
    if (r == FrameResult::Frame) {
      // Other frames that arrive before the answer are dropped.
      if (answer.type == ConsoleMessage::Attached || answer.type == ConsoleMessage::Refused) return true;
      continue;
    }
    if (poll(&p, 1, WelcomePollMs) < 0 && errno != EINTR) return false;
    char buf[WelcomeChunk];
    // After a poll that timed out, revents is 0 and recv is skipped, as it would block here past
    // the deadline.
    ssize_t n = p.revents ? recv(fd_, buf, sizeof buf, 0) : -1;
    if (n == 0) return false;
    if (n > 0) in_.append(buf, static_cast<size_t>(n));
  }
  return false;
}

void ConsoleClient::Send(ConsoleMessage type, std::string_view payload) {
  // Only keystrokes are dropped when the door falls behind; other messages are queued whatever the
  // length.
  if (out_.size() > QueueLimit && type == ConsoleMessage::Keys) return;
  AppendFrames(out_, type, payload);
}

bool ConsoleClient::Flush(int waitMs) {
  while (!out_.empty()) {
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the program.
    ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waitMs > 0) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, waitMs) > 0) continue;
    }
    // A full socket is no failure: with waitMs at 0, or after a wait that timed out, the rest
    // stays in out_ for the next call.
    return !(n < 0 && errno != EAGAIN);
  }
  return true;
}

ConsoleClient::Ready ConsoleClient::Wait(const SysopTerminal& terminal) {
  pollfd fds[2] = {{terminal.In, POLLIN, 0},
                   {fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0}};
  if (poll(fds, 2, -1) < 0) return {};
  // A hang-up or error counts as readable, so that the read which follows finds the end.
  constexpr short Readable = POLLIN | POLLHUP | POLLERR;
  return {(fds[0].revents & Readable) != 0, (fds[1].revents & Readable) != 0};
}

bool ConsoleClient::Receive() {
  char buf[DoorChunk];
  ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  // Nothing to read yet still means a live connection; false is kept for a closed or broken one.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  in_.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace platform
