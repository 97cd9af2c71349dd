// velko-console: attaches the sysop's terminal to the local console of a
// velko door during a remote call. It shows the door's local screen, status
// line included, and sends the keys typed here to the door, which reads them
// as its local keyboard. Ctrl+] detaches; the call goes on.
//
//   velko-console [socket-path-or-node-number]
//   velko-console --help | --version
//
// Without an argument the one velko-node<N>.sock in the working directory
// is used.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/console/console_protocol.h"
#include "platform/console/console_tty.h"
#include "platform/console/renderer.h"
#include "text/text.h"

namespace {

using platform::ConsoleFrame;
using platform::ConsoleMessage;
using platform::FrameResult;

// Keys the door has not taken yet are dropped beyond this.
constexpr size_t OutLimit = 64 * 1024;
// How long the door may take to answer the attach.
constexpr int WelcomeWaitMs = 5000;
// The terminal's title while attached, kept on its title stack and given
// back at detach: pushed, set, popped (xterm's window operations).
constexpr char PushTitle[] = "\x1B[22;0t";
constexpr char PopTitle[] = "\x1B[23;0t";

constexpr char HelpText[] =
    "Usage: velko-console [NODE | SOCKET]\n"
    "       velko-console --help | --version\n"
    "\n"
    "Attaches this terminal (80 x 25 or more) to the local console of a velko door\n"
    "during a remote call: the caller's screen with the sysop status line, and the\n"
    "keys typed here reach the door as its local keyboard. NODE is a node number\n"
    "(1: velko-node1.sock in this directory), SOCKET the path of a door's socket;\n"
    "without either, the one velko-node<N>.sock here is used. Run it as the user\n"
    "who runs the door, or as root.\n"
    "\n"
    "Keys:\n"
    "  F7                       end the call: the caller goes back to the BBS\n"
    "  F8                       a shell in this terminal; the game waits for it\n"
    "  F9                       hang up on the caller\n"
    "  F10                      chat with the caller; ESC ends it\n"
    "  Ctrl+PgUp / Ctrl+PgDn    one minute more / less for the caller\n"
    "  Ctrl+Right / Ctrl+Left   the caller's security level one up / down\n"
    "  Ctrl+]                   detach; the call goes on\n"
    "\n"
    "Exit status: 0 detached or the call ended, 1 could not attach, 2 bad\n"
    "command line.\n"
    "\n"
    "The manual: man 6 velko-console\n";

volatile sig_atomic_t quitSignal = 0;
volatile sig_atomic_t resizeSignal = 0;

void OnQuit(int) { quitSignal = 1; }
void OnResize(int) { resizeSignal = 1; }

void InstallSignals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnQuit;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
  sa.sa_handler = OnResize;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
}

void Say(const std::string& text) { platform::WriteAll(2, "velko-console: " + text + "\n"); }

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && s.size() < 6;
}

// The node sockets in the working directory.
std::vector<std::string> NodeSockets() {
  std::vector<std::string> found;
  DIR* dir = opendir(".");
  if (dir == nullptr) return found;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.rfind("velko-node", 0) == 0 && name.size() > 15 && name.ends_with(".sock")) {
      found.push_back(name);
    }
  }
  closedir(dir);
  return found;
}

// The socket the argument names; empty (after saying why) when none.
std::string SocketPath(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::string(argv[1]).starts_with("-"))) {
    Say("usage: velko-console [socket-path-or-node-number] (see velko-console --help)");
    return {};
  }
  if (argc == 2) {
    std::string arg = argv[1];
    return AllDigits(arg) ? platform::ConsoleSocketName(std::stoi(arg)) : arg;
  }
  std::vector<std::string> found = NodeSockets();
  if (found.size() == 1) return found[0];
  Say(found.empty() ? "no velko-node<N>.sock here; name the node or the socket: velko-console 1"
                    : "more than one node is running here; name one: velko-console <node number>");
  return {};
}

std::string ConnectError(const std::string& path) {
  switch (errno) {
    case ENOENT: return path + ": no door offers a console there (is a call running on that node?)";
    case EACCES: return path + ": permission denied; only the user who runs the door may attach";
    case ECONNREFUSED: return path + ": no door is listening there any more";
    default: return path + ": " + strerror(errno);
  }
}

// A connection to the door; -1 (after saying why) when there is none.
int Connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    Say(path + ": path too long for a socket; run velko-console in the door's directory");
    return -1;
  }
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Say(ConnectError(path));
    if (fd >= 0) close(fd);
    return -1;
  }
  // Whoever answers sees every key typed here and can ask for a shell.
  std::optional<uid_t> uid = platform::PeerUid(fd);
  if (!uid || !platform::PeerAllowed(*uid, geteuid())) {
    Say(path + ": not a door run by you or root; not attaching");
    close(fd);
    return -1;
  }
  return fd;
}

class Session {
 public:
  explicit Session(int fd) : fd_(fd) {}
  ~Session() { Leave(); close(fd_); }
  // The door's first answer: true when it has attached this console.
  bool Welcome();
  // Until the sysop detaches or the door hangs up; the last word to show.
  std::string Run();
  const std::string& Node() const { return node_; }

 private:
  enum class State { Running, Detached, Ended, Refused };
  void Enter();
  void Leave();
  void ShowNotice();
  void Send(ConsoleMessage type, std::string_view payload);
  void FlushOut(int waitMs);
  void ReadTerminal();
  void ReadDoor();
  void HandleFrames();
  void Handle(const ConsoleFrame& frame);
  void Shell();

  int fd_;
  std::string node_ = "?";
  std::string in_;
  std::string out_;
  std::string refusal_;
  platform::TerminalMode mode_;
  bool entered_ = false;
  State state_ = State::Running;
};

bool Session::Welcome() {
  pollfd p{fd_, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WelcomeWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    ConsoleFrame frame;
    FrameResult r = platform::TakeFrame(in_, frame);
    if (r == FrameResult::Bad) break;
    if (r == FrameResult::Frame && frame.type == ConsoleMessage::Attached) {
      node_ = text::ShownText(frame.payload.starts_with("node ") ? frame.payload.substr(5) : frame.payload);
      return true;
    }
    if (r == FrameResult::Frame && frame.type == ConsoleMessage::Refused) {
      Say(frame.payload);
      return false;
    }
    if (r == FrameResult::Frame) continue;
    if (poll(&p, 1, 200) < 0 && errno != EINTR) break;
    char buf[4096];
    ssize_t n = p.revents ? recv(fd_, buf, sizeof buf, 0) : -1;
    if (n == 0) break;
    if (n > 0) in_.append(buf, static_cast<size_t>(n));
  }
  Say("the door did not answer");
  return false;
}

void Session::Enter() {
  mode_.MakeRaw(0);
  // The title names the detach key on every terminal, one of 25 rows too.
  std::string bytes = std::string(PushTitle) + "\x1B]2;Ctrl+] detaches: velko-console, node " + node_ + "\a";
  bytes += platform::EnterAltScreen;
  bytes += platform::Renderer::Setup();
  platform::WriteAll(1, bytes);
  entered_ = true;
}

void Session::Leave() {
  if (!entered_) return;
  std::string bytes(platform::Renderer::Teardown());
  bytes += platform::LeaveAltScreen;
  bytes += PopTitle;
  platform::WriteAll(1, bytes);
  mode_.Restore();
  entered_ = false;
}

// The detach key is named on the row below the door's screen too, where
// the terminal has one. A terminal of 25 rows has only the title for it:
// nothing may hold back the caller's screen.
void Session::ShowNotice() {
  std::string notice = "velko-console: node " + node_ + "  \xC2\xB7  Ctrl+] detaches, the call goes on";
  int rows = 0, cols = 0;
  platform::TerminalSize(1, rows, cols);
  if (rows > platform::TextScreen::Rows) {
    platform::WriteAll(1, "\x1B" "7\x1B[26;1H\x1B[0m\x1B[2K" + notice + "\x1B" "8");
  }
}

void Session::Send(ConsoleMessage type, std::string_view payload) {
  if (out_.size() > OutLimit && type == ConsoleMessage::Keys) return;
  platform::AppendFrames(out_, type, payload);
}

void Session::FlushOut(int waitMs) {
  while (!out_.empty()) {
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
    if (n < 0 && errno != EAGAIN) state_ = State::Ended;
    return;
  }
}

void Session::ReadTerminal() {
  char buf[4096];
  ssize_t n = read(0, buf, sizeof buf);
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) state_ = State::Detached;
    return;
  }
  std::string_view keys(buf, static_cast<size_t>(n));
  size_t stop = keys.find(platform::DetachKey);
  if (stop != 0) Send(ConsoleMessage::Keys, keys.substr(0, stop));
  if (stop == std::string_view::npos) return;
  Send(ConsoleMessage::Detach, {});
  FlushOut(1000);
  state_ = State::Detached;
}

void Session::ReadDoor() {
  char buf[16384];
  ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    state_ = State::Ended;
    return;
  }
  in_.append(buf, static_cast<size_t>(n));
  HandleFrames();
}

void Session::HandleFrames() {
  ConsoleFrame frame;
  FrameResult r = FrameResult::Incomplete;
  while (state_ == State::Running && (r = platform::TakeFrame(in_, frame)) == FrameResult::Frame) {
    Handle(frame);
  }
  if (r == FrameResult::Bad) state_ = State::Ended;
}

void Session::Handle(const ConsoleFrame& frame) {
  switch (frame.type) {
    case ConsoleMessage::Screen:
      platform::WriteAll(1, frame.payload);
      // A cleared screen took the notice with it.
      if (frame.payload.find("\x1B[2J") != std::string::npos) ShowNotice();
      break;
    case ConsoleMessage::Shell: Shell(); break;
    case ConsoleMessage::Refused:
      refusal_ = frame.payload;
      state_ = State::Refused;
      break;
    default: break;
  }
}

// The sysop's shell, in this terminal; the door waits for its end.
void Session::Shell() {
  Leave();
  platform::WriteAll(1, "velko-console: the call on node " + node_ +
                            " waits while this shell runs; leave it (exit) to go back.\r\n");
  platform::RunInteractiveShell(0, 1);
  Enter();
  Send(ConsoleMessage::ShellOver, {});
  FlushOut(1000);
}

std::string Session::Run() {
  Enter();
  ShowNotice();
  // The first picture may have come in with the welcome.
  HandleFrames();
  while (state_ == State::Running && !quitSignal) {
    if (resizeSignal) {
      resizeSignal = 0;
      Send(ConsoleMessage::Redraw, {});
    }
    FlushOut(0);
    pollfd fds[2] = {{0, POLLIN, 0}, {fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadTerminal();
    if (state_ == State::Running && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadDoor();
  }
  Leave();
  switch (state_) {
    case State::Ended: return "the door closed the console (the call has ended)";
    case State::Refused: return refusal_;
    default: return "detached; the call on node " + node_ + " goes on";
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool help = arg == "-h" || arg == "--help";
    if (help || arg == "--version") {
      platform::WriteAll(1, help ? HelpText : "velko-console " VELKO_VERSION "\n");
      return 0;
    }
  }
  std::string path = SocketPath(argc, argv);
  if (path.empty()) return 2;
  int rows = 0, cols = 0;
  if (!isatty(0) || !platform::TerminalSize(1, rows, cols)) {
    Say("the sysop console needs a terminal");
    return 1;
  }
  if (rows < platform::TextScreen::Rows || cols < platform::TextScreen::Cols) {
    Say("the sysop console needs a terminal of at least 80 x 25; this one is " + std::to_string(cols) +
        " x " + std::to_string(rows));
    return 1;
  }
  InstallSignals();
  int fd = Connect(path);
  if (fd < 0) return 1;
  Session session(fd);
  if (!session.Welcome()) return 1;
  Say("attached to node " + session.Node() + "; Ctrl+] detaches without ending the call");
  std::string last = session.Run();
  Say(last);
  return 0;
}
