// velko-console: attaches the sysop's terminal to the local console of a
// velko door during a remote call. It shows the door's local screen, status
// line included, and sends the keys typed here to the door, which reads them
// as its local keyboard. Ctrl+] detaches; the call goes on.
//
//   velko-console [NODE | SOCKET]
//   velko-console -h | --help | --version
//
// Without an argument the one velko-node<N>.sock in the working directory
// is used.
//
// Failing: why it cannot attach goes to standard error, and the exit
// status says what failed: 1 the terminal or the door (not there, or it
// said no), 2 the command line (or no one node to attach to).
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console_client.h"
#include "platform/console/console_protocol.h"
#include "platform/console/text_screen.h"
#include "platform/storage/files.h"
#include "platform/time/signals.h"
#include "text/text.h"

namespace {

using platform::ConsoleClient;
using platform::ConsoleFrame;
using platform::ConsoleMessage;
using platform::FrameResult;
using platform::SysopTerminal;

// How long the door may take to answer the attach.
constexpr int WelcomeWaitMs = 5000;

// The one usage line, in the help and in the error of a bad command line.
#define VELKO_CONSOLE_USAGE "velko-console [NODE | SOCKET]"

constexpr char HelpText[] =
    "Usage: " VELKO_CONSOLE_USAGE "\n"
    "       velko-console -h | --help | --version\n"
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
    "Options:\n"
    "  -h, --help               this text\n"
    "  --version                the version\n"
    "\n"
    "Exit status: 0 detached or the call ended, 1 could not attach, 2 bad\n"
    "command line.\n"
    "\n"
    "The manual: man 6 velko-console\n"
    "Report bugs to <" VELKO_CONTACT ">.\n";

constexpr char VersionText[] =
    "velko-console " VELKO_VERSION "\n"
    "Copyright (C) " VELKO_COPYRIGHT "\n"
    "License MIT (Expat): <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

void Say(const std::string& text) { platform::WriteAll(2, "velko-console: " + text + "\n"); }

// The socket the argument names; empty (after saying why) when none.
std::string SocketPath(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::string(argv[1]).starts_with("-"))) {
    Say("usage: " VELKO_CONSOLE_USAGE " (see velko-console --help)");
    return {};
  }
  if (argc == 2) return platform::ConsoleSocketFor(argv[1]);
  std::vector<std::string> found = platform::ConsoleSocketsHere();
  if (found.size() == 1) return found[0];
  Say(found.empty() ? "no velko-node<N>.sock here; name the node or the socket: velko-console 1"
                    : "more than one node is running here; name one: velko-console <node number>");
  return {};
}

std::string ConnectError(const std::string& path, ConsoleClient::Connected why, const std::string& reason) {
  switch (why) {
    case ConsoleClient::Connected::NameTooLong:
      return path + ": path too long for a socket; run velko-console in the door's directory";
    case ConsoleClient::Connected::NoSocket:
      return path + ": no door offers a console there (is a call running on that node?)";
    case ConsoleClient::Connected::NotPermitted:
      return path + ": permission denied; only the user who runs the door may attach";
    case ConsoleClient::Connected::NotListening: return path + ": no door is listening there any more";
    case ConsoleClient::Connected::NotOwnDoor: return path + ": not a door run by you or root; not attaching";
    default: return path + ": " + reason;
  }
}

// A connection to the door; false (after saying why) when there is none.
bool Connect(ConsoleClient& client, const std::string& path) {
  std::string reason;
  ConsoleClient::Connected result = client.Connect(path, reason);
  if (result == ConsoleClient::Connected::Yes) return true;
  Say(ConnectError(path, result, reason));
  return false;
}

class Session {
 public:
  Session(ConsoleClient& client, SysopTerminal& terminal) : client_(client), terminal_(terminal) {}
  ~Session() { terminal_.Leave(); }
  // The door's first answer: true when it has attached this console.
  bool Welcome();
  // Until the sysop detaches or the door hangs up; the last word to show.
  std::string Run();
  const std::string& Node() const { return node_; }

 private:
  enum class State { Running, Detached, Ended, Refused };
  void Enter();
  void ShowNotice();
  void FlushOut(int waitMs);
  void ReadTerminal();
  void ReadDoor();
  void HandleFrames();
  void Handle(const ConsoleFrame& frame);
  void Shell();

  ConsoleClient& client_;
  SysopTerminal& terminal_;
  std::string node_ = "?";
  std::string refusal_;
  State state_ = State::Running;
};

bool Session::Welcome() {
  ConsoleFrame frame;
  if (!client_.Welcome(frame, WelcomeWaitMs)) {
    Say("the door did not answer");
    return false;
  }
  if (frame.type == ConsoleMessage::Refused) {
    Say(frame.payload);
    return false;
  }
  node_ = text::ShownText(frame.payload.starts_with("node ") ? frame.payload.substr(5) : frame.payload);
  return true;
}

// The title names the detach key on every terminal, one of 25 rows too.
void Session::Enter() { terminal_.Enter("Ctrl+] detaches: velko-console, node " + node_); }

// The detach key is named on the row below the door's screen too, where
// the terminal has one. A terminal of 25 rows has only the title for it:
// nothing may hold back the caller's screen.
void Session::ShowNotice() {
  std::string notice = "velko-console: node " + node_ + "  \xC2\xB7  Ctrl+] detaches, the call goes on";
  int rows = 0, cols = 0;
  terminal_.Size(rows, cols);
  if (rows > platform::TextScreen::Rows) {
    terminal_.Write("\x1B" "7\x1B[26;1H\x1B[0m\x1B[2K" + notice + "\x1B" "8");
  }
}

void Session::FlushOut(int waitMs) {
  if (!client_.Flush(waitMs)) state_ = State::Ended;
}

void Session::ReadTerminal() {
  std::string typed;
  SysopTerminal::Typed read = terminal_.Read(typed);
  if (read != SysopTerminal::Typed::Keys) {
    if (read == SysopTerminal::Typed::Ended) state_ = State::Detached;
    return;
  }
  std::string_view keys(typed);
  size_t stop = keys.find(platform::DetachKey);
  if (stop != 0) client_.Send(ConsoleMessage::Keys, keys.substr(0, stop));
  if (stop == std::string_view::npos) return;
  client_.Send(ConsoleMessage::Detach, {});
  FlushOut(1000);
  state_ = State::Detached;
}

void Session::ReadDoor() {
  if (!client_.Receive()) {
    state_ = State::Ended;
    return;
  }
  HandleFrames();
}

void Session::HandleFrames() {
  ConsoleFrame frame;
  FrameResult r = FrameResult::Incomplete;
  while (state_ == State::Running && (r = client_.TakeFrame(frame)) == FrameResult::Frame) {
    Handle(frame);
  }
  if (r == FrameResult::Bad) state_ = State::Ended;
}

void Session::Handle(const ConsoleFrame& frame) {
  switch (frame.type) {
    case ConsoleMessage::Screen:
      terminal_.Write(frame.payload);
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
  terminal_.Leave();
  terminal_.Write("velko-console: the call on node " + node_ +
                  " waits while this shell runs; leave it (exit) to go back.\r\n");
  terminal_.RunShell();
  Enter();
  client_.Send(ConsoleMessage::ShellOver, {});
  FlushOut(1000);
}

std::string Session::Run() {
  Enter();
  ShowNotice();
  // The first picture may have come in with the welcome.
  HandleFrames();
  while (state_ == State::Running && !platform::HangupSignalled()) {
    if (platform::TakeResize()) client_.Send(ConsoleMessage::Redraw, {});
    FlushOut(0);
    ConsoleClient::Ready ready = client_.Wait(terminal_);
    if (ready.terminal) ReadTerminal();
    if (state_ == State::Running && ready.door) ReadDoor();
  }
  terminal_.Leave();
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
      platform::WriteAll(1, help ? HelpText : VersionText);
      return 0;
    }
  }
  std::string path = SocketPath(argc, argv);
  if (path.empty()) return 2;
  SysopTerminal terminal;
  int rows = 0, cols = 0;
  if (!terminal.IsTerminal() || !terminal.Size(rows, cols)) {
    Say("the sysop console needs a terminal");
    return 1;
  }
  if (rows < platform::TextScreen::Rows || cols < platform::TextScreen::Cols) {
    Say("the sysop console needs a terminal of at least 80 x 25; this one is " + std::to_string(cols) +
        " x " + std::to_string(rows));
    return 1;
  }
  platform::InstallSignalHandling();
  platform::WatchResize(true);
  ConsoleClient client;
  if (!Connect(client, path)) return 1;
  Session session(client, terminal);
  if (!session.Welcome()) return 1;
  Say("attached to node " + session.Node() + "; Ctrl+] detaches without ending the call");
  std::string last = session.Run();
  Say(last);
  return 0;
}
