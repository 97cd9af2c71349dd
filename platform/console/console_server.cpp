#include "platform/console/console_server.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// The kernel's share of the queue: small, so that a console that stalls is
// soon behind and gets a fresh picture rather than a long replay.
constexpr int SendBuffer = 32 * 1024;
// Bytes read from the console at one service.
constexpr size_t ReadChunk = 4096;
constexpr size_t ReadsPerService = 4;

bool MakeAddress(const std::string& name, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (name.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, name.c_str(), name.size() + 1);
  return true;
}

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// A socket file left by a door that is gone: nobody accepts on it.
bool StaleSocket(const sockaddr_un& addr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool stale = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
               errno == ECONNREFUSED;
  close(fd);
  return stale;
}

std::string Error(std::string_view what) { return std::string(what) + ": " + strerror(errno); }

}  // namespace

ConsoleServer::ConsoleServer(uid_t owner) : owner_(owner) {}

ConsoleServer::~ConsoleServer() { Stop(); }

std::string ConsoleServer::Listen(int node) {
  if (Listening()) return {};
  std::string name = ConsoleSocketName(node);
  sockaddr_un addr;
  if (!MakeAddress(name, addr)) return name + ": name too long";
  struct stat st {};
  if (lstat(name.c_str(), &st) == 0) {
    // Never take over a live door's socket, nor remove what is no socket.
    if (!S_ISSOCK(st.st_mode)) return name + " exists and is not a socket";
    if (!StaleSocket(addr)) return name + " is in use by another door";
    unlink(name.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error("socket");
  // Created 0600 from the start: nobody else may reach the console at all.
  mode_t oldMask = umask(0177);
  int bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  umask(oldMask);
  // The name itself is checked, never what a link put in its place names.
  bool ours = bound == 0 && lstat(name.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  if (ours && (st.st_mode & 0777) != 0600) {
    ours = fchmodat(AT_FDCWD, name.c_str(), 0600, AT_SYMLINK_NOFOLLOW) == 0 && lstat(name.c_str(), &st) == 0;
  }
  if (!ours || listen(fd, 4) != 0) {
    std::string error = Error(name);
    if (bound == 0) unlink(name.c_str());
    close(fd);
    return error;
  }
  listenFd_ = fd;
  node_ = node;
  path_ = CurrentDirectory() + "/" + name;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return {};
}

void ConsoleServer::Stop() {
  if (Attached()) {
    Flush();
    Detach();
  }
  if (!Listening()) return;
  close(listenFd_);
  listenFd_ = -1;
  // Only our own socket: another door may have taken the name since.
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) unlink(path_.c_str());
}

void ConsoleServer::AddPollFds(std::vector<pollfd>& fds) const {
  if (Listening()) fds.push_back({listenFd_, POLLIN, 0});
  if (!Attached()) return;
  short events = 0;
  // Keys the door has not taken yet hold back further reading.
  if (keys_.Queued() < KeyDecoder::QueueLimit) events |= POLLIN;
  if (link_.queued > 0) events |= POLLOUT;
  fds.push_back({link_.fd, events, 0});
}

void ConsoleServer::Service(const std::vector<pollfd>& fds, int64_t nowMs) {
  // The console first: a console that leaves frees its descriptor number,
  // which an accept below may be given again.
  const int linkFd = link_.fd;
  const int listenFd = listenFd_;
  for (const pollfd& p : fds) {
    if (p.fd < 0 || p.revents == 0 || p.fd != linkFd || !Attached()) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) Read(nowMs);
    if (Attached() && (p.revents & POLLOUT)) Flush();
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0 && p.fd == listenFd && (p.revents & POLLIN)) Accept();
  }
}

void ConsoleServer::Accept() {
  for (;;) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    std::optional<uid_t> uid = PeerUid(fd);
    if (!uid || !PeerAllowed(*uid, owner_)) {
      Refuse(fd, "This sysop console belongs to the user who runs the door.");
    } else if (Attached()) {
      Refuse(fd, "Another sysop console is already attached to node " + std::to_string(node_) + ".");
    } else {
      link_ = Link{};
      link_.fd = fd;
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SendBuffer, sizeof SendBuffer);
      keys_.Reset();
      Queue(ConsoleMessage::Attached, "node " + std::to_string(node_));
      Flush();
    }
  }
}

void ConsoleServer::Refuse(int fd, std::string_view reason) {
  std::string frame = EncodeFrames(ConsoleMessage::Refused, reason);
  // One try: a refused console is not waited for either.
  ssize_t n = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)n;
  close(fd);
}

void ConsoleServer::Detach() {
  if (!Attached()) return;
  close(link_.fd);
  link_ = Link{};
  keys_.Reset();
}

void ConsoleServer::Queue(ConsoleMessage type, std::string_view payload) {
  std::string frames = EncodeFrames(type, payload);
  link_.queued += frames.size();
  link_.out.push_back(std::move(frames));
}

void ConsoleServer::DropQueued() {
  // A frame partly sent must be finished, or the console loses the framing.
  if (link_.headSent > 0) {
    while (link_.out.size() > 1) link_.out.pop_back();
    link_.queued = link_.out.front().size() - link_.headSent;
  } else {
    link_.out.clear();
    link_.queued = 0;
  }
}

void ConsoleServer::Flush() {
  while (Attached() && !link_.out.empty()) {
    const std::string& head = link_.out.front();
    ssize_t n = send(link_.fd, head.data() + link_.headSent, head.size() - link_.headSent,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      Detach();  // gone: the call goes on without it
      return;
    }
    link_.headSent += static_cast<size_t>(n);
    link_.queued -= static_cast<size_t>(n);
    if (link_.headSent == head.size()) {
      link_.out.pop_front();
      link_.headSent = 0;
    }
  }
}

bool ConsoleServer::Read(int64_t nowMs) {
  char buf[ReadChunk];
  for (size_t i = 0; i < ReadsPerService && Attached(); ++i) {
    ssize_t n = recv(link_.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      Detach();
      break;
    }
    link_.in.append(buf, static_cast<size_t>(n));
    ConsoleFrame frame;
    FrameResult r = FrameResult::Incomplete;
    while (Attached() && (r = TakeFrame(link_.in, frame)) == FrameResult::Frame) Handle(frame, nowMs);
    if (Attached() && r == FrameResult::Bad) Detach();
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  return Attached();
}

void ConsoleServer::Handle(const ConsoleFrame& frame, int64_t nowMs) {
  switch (frame.type) {
    case ConsoleMessage::Keys:
      // What is typed while the shell runs belongs to the shell.
      if (!inShell_) keys_.Feed(frame.payload, nowMs);
      break;
    case ConsoleMessage::ShellOver: shellOver_ = true; break;
    case ConsoleMessage::Redraw: link_.renderer.Invalidate(); break;
    case ConsoleMessage::Detach: Detach(); break;
    default: break;  // unknown to this door: ignored
  }
}

void ConsoleServer::Present(const TextScreen& screen) {
  if (!Attached()) return;
  Flush();
  if (link_.behind) {
    if (link_.queued > 0) return;
    link_.behind = false;
    link_.renderer.Invalidate();
  }
  std::string bytes = link_.renderer.Render(screen);
  if (!bytes.empty()) Queue(ConsoleMessage::Screen, bytes);
  Flush();
  if (link_.queued > QueueLimit) {
    DropQueued();
    link_.behind = true;
  }
}

void ConsoleServer::Clear() {
  if (Attached() && !link_.behind) Queue(ConsoleMessage::Screen, link_.renderer.Clear());
}

void ConsoleServer::Bell() {
  if (Attached() && !link_.behind) Queue(ConsoleMessage::Screen, "\a");
}

void ConsoleServer::RunShell() {
  if (!Attached()) return;
  // The picture is drawn anew after the shell; what is queued is stale.
  DropQueued();
  Queue(ConsoleMessage::Shell, {});
  inShell_ = true;
  shellOver_ = false;
  while (Attached() && !shellOver_) {
    Flush();
    if (!Attached()) break;
    pollfd p{link_.fd, static_cast<short>(POLLIN | (link_.queued > 0 ? POLLOUT : 0)), 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      Detach();
      break;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) Read(0);
  }
  inShell_ = false;
  if (Attached()) {
    link_.behind = false;
    link_.renderer.Invalidate();
  }
}

}  // namespace platform
