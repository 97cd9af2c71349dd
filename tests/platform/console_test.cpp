// The local console in local mode, on a pseudo-terminal standing in for the
// sysop's terminal.
#include "platform/console/local_console.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/ioctl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// A pseudo-terminal: the console gets the slave side, the test plays the
// sysop's terminal on the master side.
class Pty {
 public:
  // If the pseudo-terminal can't be set up, the constructor returns early and slave stays -1,
  // which the destructor skips. Rows come first here, though the console's messages put columns
  // first. The default 25 by 80 is the smallest size that Open accepts.
  Pty(int rows = 25, int cols = 80) {
    // O_NOCTTY keeps the pair from becoming the controlling terminal of the test process, so
    // closing it can't hang up the test run.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    Resize(rows, cols);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void Resize(int rows, int cols) const {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master, TIOCSWINSZ, &ws);
  }
  // Everything the console wrote so far.
  std::string Output() const {
    // Reading consumes the output, so each call returns only what came since the last one; tests
    // also call it and drop the result to start from a clean slate. It ends after 30 ms of
    // silence, which is the price of every check for no output.
    std::string out;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 30) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // A failed ASSERT_EQ returns from Type only: the test is marked failed but goes on.
  void Type(std::string_view bytes) const { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  bool Echoes() const {
    // True needs both echo and line input, the terminal's normal mode; one of them switched off is
    // enough for false.
    termios t{};
    tcgetattr(slave, &t);
    return (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
  }
  int master = -1;
  int slave = -1;
};

struct Pipe {
  Pipe() {
    // The -1 marks an end that isn't open. A test that closes an end itself must store -1 there,
    // or the destructor would close that number a second time.
    if (pipe(fd) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    for (int f : fd) if (f >= 0) close(f);
  }
  std::string Drain() const {
    std::string out;
    char buf[1024];
    pollfd p{fd[0], POLLIN, 0};
    // No waiting is needed, unlike in Pty::Output: what this same process wrote into a pipe can be
    // read at once.
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(fd[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  int fd[2];
};

// What an idle wait does: poll on the console's descriptors, then service.
void IdleWait(LocalConsole& c, int ms) {
  std::vector<pollfd> fds;
  c.AddPollFds(fds);
  // A negative MaxWaitMs sets no limit. Otherwise the shorter time wins: with ms 20 and a limit of
  // 5, poll waits 5 ms.
  int wait = c.MaxWaitMs() >= 0 ? std::min(ms, c.MaxWaitMs()) : ms;
  // After a timeout Service isn't called, so a key that falls due by time alone has to come out of
  // ReadKey. With no descriptors, poll merely sleeps.
  if (poll(fds.data(), fds.size(), wait) > 0) c.Service(fds);
}

std::vector<std::string> Keys(LocalConsole& c, size_t count) {
  std::vector<std::string> keys;
  // The deadline turns a missing key into a short result instead of a hang. The inner loop takes
  // every key that is ready, so the result can also exceed count, and comparing whole vectors
  // catches surplus keys.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (keys.size() < count && std::chrono::steady_clock::now() < until) {
    IdleWait(c, 20);
    for (std::string k; !(k = c.ReadKey()).empty();) keys.push_back(k);
  }
  return keys;
}

bool Contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST(LocalConsole, OpenTakesOverTheTerminalAndCloseGivesItBack) {
  Pty pty;
  Pipe err;
  LocalConsole c(pty.slave, pty.slave, err.fd[1]);
  ASSERT_EQ(c.Open(), "");
  EXPECT_FALSE(pty.Echoes());
  std::string opened = pty.Output();
  EXPECT_TRUE(Contains(opened, "\x1B[?1049h")) << "alternate screen";
  EXPECT_TRUE(Contains(opened, "\x1B[?7l")) << "autowrap off";
  c.Close();
  EXPECT_TRUE(pty.Echoes());
  std::string closed = pty.Output();
  EXPECT_TRUE(Contains(closed, "\x1B[?1049l"));
  EXPECT_TRUE(Contains(closed, "\x1B[?7h"));
  EXPECT_TRUE(Contains(closed, "\x1B[?25h"));
  c.Close();
  EXPECT_EQ(pty.Output(), "") << "a second Close does nothing";
  EXPECT_TRUE(pty.Echoes());
}

TEST(LocalConsole, TooSmallATerminalIsABadStart) {
  struct Case {
    int rows, cols;
    // The size as the message words it, columns first: rows 25 and cols 79 give "79 x 25". The
    // first two cases miss the minimum by one in a single direction.
    const char* size;
  } cases[] = {{25, 79, "79 x 25"}, {24, 80, "80 x 24"}, {10, 40, "40 x 10"}};
  for (const Case& k : cases) {
    Pty pty(k.rows, k.cols);
    Pipe err;
    LocalConsole c(pty.slave, pty.slave, err.fd[1]);
    std::string error = c.Open();
    EXPECT_TRUE(Contains(error, "80 x 25")) << error;
    EXPECT_TRUE(Contains(error, k.size)) << error;
    EXPECT_TRUE(pty.Echoes()) << "the terminal is left as it was";
    EXPECT_EQ(pty.Output(), "");
  }
  Pty big(50, 132);
  LocalConsole c(big.slave, big.slave, 2);
  EXPECT_EQ(c.Open(), "");
}

TEST(LocalConsole, PresentDrawsWhatChangedOnly) {
  Pty pty;
  LocalConsole c(pty.slave, pty.slave, 2);
  ASSERT_EQ(c.Open(), "");
  // Drops what Open wrote, so that the checks below see the output of Present alone.
  pty.Output();
  TextScreen s;
  s.ShowCursor(false);
  s.Put(24, 2, 0xFE, 0x1F);  // "■" on the status line
  s.Put(24, 3, 'O', 0x1F);
  s.Put(24, 4, 'K', 0x1F);
  c.Present(s);
  std::string first = pty.Output();
  // Byte 0xFE is U+25A0, in UTF-8 E2 96 A0. The three cells are neighbours with the same
  // attribute, so no cursor move or colour change may come between them.
  EXPECT_TRUE(Contains(first, "\xE2\x96\xA0OK")) << "code page 437 as UTF-8";
  c.Present(s);
  EXPECT_EQ(pty.Output(), "");
  s.Put(24, 4, '!', 0x1F);
  c.Present(s);
  // The exact match allows one cursor move, to row 24 and column 4 counted from 1, and the
  // character. The attribute is still 0x1F, so no colour is sent again.
  EXPECT_EQ(pty.Output(), "\x1B[24;4H!");
}

TEST(LocalConsole, ClearAndResizeDrawTheScreenAgain) {
  Pty pty;
  LocalConsole c(pty.slave, pty.slave, 2);
  ASSERT_EQ(c.Open(), "");
  TextScreen s;
  s.Put(5, 5, 'Z', 0x07);
  c.Present(s);
  pty.Output();
  c.Clear();
  EXPECT_TRUE(Contains(pty.Output(), "\x1B[2J"));
  // The screen is the same as before, so Z comes out only because Clear made the console forget
  // what it had drawn.
  c.Present(s);
  EXPECT_TRUE(Contains(pty.Output(), "Z"));
  // The size hasn't changed; the signal alone has to bring the full redraw. raise returns only
  // after a handler has run, so the next Present already knows of it.
  raise(SIGWINCH);
  c.Present(s);
  std::string redraw = pty.Output();
  EXPECT_TRUE(Contains(redraw, "\x1B[2J") && Contains(redraw, "Z"));
}

TEST(LocalConsole, TerminalKeysComeOutDecoded) {
  Pty pty;
  LocalConsole c(pty.slave, pty.slave, 2);
  ASSERT_EQ(c.Open(), "");
  pty.Type("\x1B[21~a\x7F\x1B[5;5~\x1BOB\r");
  // Extended keys are a NUL and a scan code: ESC[21~ is F10 and gives NUL, D; ESC[5;5~ is
  // Ctrl+PgUp and gives NUL, 0x84; ESC O B is the down arrow and gives NUL, P. The explicit length
  // 2 is needed because a plain literal would end at the NUL.
  std::vector<std::string> want = {std::string("\0D", 2), "a", "\b", std::string("\0\x84", 2),
                                   std::string("\0P", 2), "\r"};
  EXPECT_EQ(Keys(c, want.size()), want);
}

// A flood's polls take ordinary keys as bytes; an extended key stops them
// and is left, whole and in its place, for ReadKey.
TEST(LocalConsole, OrdinaryKeysAreTakenAsBytesAndAnExtendedOneIsLeft) {
  Pty pty;
  LocalConsole c(pty.slave, pty.slave, 2);
  ASSERT_EQ(c.Open(), "");
  pty.Type("ab\x7F\x1B[Ac");
  // Gives the typed bytes time to reach the slave side, since the IdleWait after it polls without
  // waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  IdleWait(c, 0);
  EXPECT_EQ(c.TakeChar(), 'a');
  EXPECT_EQ(c.TakeChar(), 'b');
  EXPECT_EQ(c.TakeChar(), '\b');
  // The up arrow is next in line, so -1 here doesn't mean that the input is empty: c waits behind
  // it and may not overtake it.
  EXPECT_EQ(c.TakeChar(), -1);
  EXPECT_EQ(c.ReadKey(), std::string("\0H", 2));
  EXPECT_EQ(c.TakeChar(), 'c');
  EXPECT_EQ(c.TakeChar(), -1);
  EXPECT_EQ(c.ReadKey(), "");
}

TEST(LocalConsole, LoneEscapeWaitsForItsSequenceThenIsTheKey) {
  Pty pty;
  LocalConsole c(pty.slave, pty.slave, 2);
  ASSERT_EQ(c.Open(), "");
  pty.Type("\x1B");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  IdleWait(c, 0);
  // The escape has been read but may still begin a sequence, so it doesn't count as a key yet.
  // Meanwhile MaxWaitMs gives a limit, so that an idle wait wakes up in time to settle it.
  EXPECT_FALSE(c.InputPending());
  EXPECT_GE(c.MaxWaitMs(), 0);
  EXPECT_LE(c.MaxWaitMs(), KeyDecoder::EscWaitMs);
  EXPECT_EQ(Keys(c, 1), std::vector<std::string>{"\x1B"});
  // With nothing held back, waits are unlimited again.
  EXPECT_EQ(c.MaxWaitMs(), -1);
}

TEST(LocalConsole, KeysAreReadEvenWithoutAnIdleWait) {
  Pty pty;
  LocalConsole c(pty.slave, pty.slave, 2);
  ASSERT_EQ(c.Open(), "");
  pty.Type("q");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Service was never called, so ReadKey has to fetch the byte from the descriptor itself.
  EXPECT_EQ(c.ReadKey(), "q");
}

TEST(LocalConsole, EndedInputIsNoLongerWaitedOn) {
  Pipe in;
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  LocalConsole c(in.fd[0], devNull, 2);
  ASSERT_EQ(c.Open(), "") << "no terminal: nothing to measure";
  // The byte is written before the end is closed: input that came before the end must still be
  // delivered.
  ASSERT_EQ(write(in.fd[1], "x", 1), 1);
  close(in.fd[1]);
  in.fd[1] = -1;
  EXPECT_EQ(Keys(c, 1), std::vector<std::string>{"x"});
  // One more wait lets the console meet the end of input, which it may not have seen when it read
  // the x.
  IdleWait(c, 10);
  std::vector<pollfd> fds;
  c.AddPollFds(fds);
  EXPECT_TRUE(fds.empty()) << "a closed input would wake every poll at once";
  c.Close();
  close(devNull);
}

TEST(LocalConsole, StartFailureGoesToStandardError) {
  Pipe err;
  LocalConsole c(-1, -1, err.fd[1]);
  c.StartFailure({"VELKO.CFG not found...", "second line"});
  EXPECT_EQ(err.Drain(), "VELKO.CFG not found...\nsecond line\n") << "no clear where stderr is no terminal";

  Pty pty;
  // Only standard error is given: a start failure must be shown even without a usable input or
  // output.
  LocalConsole t(-1, -1, pty.slave);
  t.StartFailure({"No config file specified..."});
  std::string shown = pty.Output();
  EXPECT_TRUE(Contains(shown, "\x1B[2J"));
  EXPECT_TRUE(Contains(shown, "No config file specified..."));
}

// A connected TCP socket on 127.0.0.1: the door's end in fd[1].
struct TcpPair {
  TcpPair() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the kernel picks a free one; getsockname then writes it into
    // address, which connect uses.
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    fd[1] = socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection through the listen backlog before accept is called, so
    // one thread can play both ends.
    connect(fd[1], reinterpret_cast<sockaddr*>(&address), sizeof address);
    fd[0] = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~TcpPair() {
    close(fd[0]);
    close(fd[1]);
  }
  int fd[2] = {-1, -1};
};

// Whether anything waits to be read on fd.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// In a remote start standard error may be the caller's line: one
// pseudo-terminal for all three streams, the same terminal opened again,
// the socket of standard input and output, the caller's TCP connection, or
// a pipe that the BBS relays to the caller (Synchronet). Nothing of a bad
// start or a warning is written to it, whatever it is: the log has them.
TEST(LocalConsole, InARemoteStartNothingGoesToStandardError) {
  Pty pty;
  // A second descriptor with its own number for the same terminal, so comparing descriptor numbers
  // wouldn't reveal that they are one line.
  int again = open(ptsname(pty.master), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  TcpPair tcp;
  const struct {
    const char* name;
    int in, out, err;
  } callersLine[] = {
      {"one pty for all three", pty.slave, pty.slave, pty.slave},
      {"the pty opened again", pty.slave, pty.slave, again},
      {"output only on the pty", -1, pty.slave, again},
      {"the socket of the line", pair[1], pair[1], pair[1]},
      {"the caller's TCP connection", -1, -1, tcp.fd[1]},
  };
  for (const auto& c : callersLine) {
    LocalConsole console(c.in, c.out, c.err);
    console.SetRemote(true);
    console.StartFailure({"DOOR.SYS not found..."});
    console.Warning("a short drop file");
    // Every row checks all three far ends, not just the one its standard error leads to.
    EXPECT_EQ(pty.Output(), "") << c.name;
    EXPECT_FALSE(Readable(pair[0])) << c.name;
    EXPECT_FALSE(Readable(tcp.fd[0])) << c.name;
  }

  Pipe err;
  LocalConsole relayed(pty.slave, pty.slave, err.fd[1]);
  relayed.SetRemote(true);
  relayed.StartFailure({"DOOR.SYS not found..."});
  relayed.Warning("a short drop file");
  EXPECT_EQ(err.Drain(), "");
  EXPECT_EQ(pty.Output(), "");

  LocalConsole journal(pty.slave, pty.slave, pair[1]);
  journal.SetRemote(true);
  journal.StartFailure({"DOOR.SYS not found..."});
  EXPECT_FALSE(Readable(pair[0]));

  // Local mode: the one terminal is the sysop's.
  LocalConsole local(pty.slave, pty.slave, pty.slave);
  local.StartFailure({"No config file specified..."});
  EXPECT_TRUE(Contains(pty.Output(), "No config file specified..."));
  close(again);
  close(pair[0]);
  close(pair[1]);
}

TEST(LocalConsole, StartFailureAfterOpenGivesTheTerminalBackFirst) {
  Pty pty;
  LocalConsole c(pty.slave, pty.slave, pty.slave);
  ASSERT_EQ(c.Open(), "");
  c.StartFailure({"bad"});
  EXPECT_TRUE(pty.Echoes());
  std::string out = pty.Output();
  // The order matters because text written to the alternate screen disappears when the terminal
  // leaves it.
  EXPECT_LT(out.find("\x1B[?1049l"), out.find("bad"));
}

TEST(LocalConsole, WarningsWaitWhileTheScreenIsShown) {
  Pipe err;
  LocalConsole logged(-1, -1, err.fd[1]);
  logged.Warning("short drop file");
  EXPECT_EQ(err.Drain(), "short drop file\n");

  Pty pty;
  LocalConsole c(pty.slave, pty.slave, pty.slave);
  ASSERT_EQ(c.Open(), "");
  pty.Output();
  // The alternate screen is up, so a warning written now would land in the middle of the drawn
  // screen.
  c.Warning("held");
  EXPECT_FALSE(Contains(pty.Output(), "held"));
  c.Close();
  std::string out = pty.Output();
  EXPECT_LT(out.find("\x1B[?1049l"), out.find("held\n"));
}

TEST(LocalConsole, BellRingsOnTheTerminalTonesAreSilent) {
  Pty pty;
  LocalConsole c(pty.slave, pty.slave, 2);
  ASSERT_EQ(c.Open(), "");
  pty.Output();
  c.Tone(440, 100);
  EXPECT_EQ(pty.Output(), "");
  c.Bell();
  EXPECT_EQ(pty.Output(), "\a");
}

// A stand-in for $SHELL: notes its arguments and the terminal mode it got,
// and sends the door an interrupt as a Ctrl+C in the shell would.
class ShellScript {
 public:
  ShellScript() {
    path_ = dir_ + "/shell.sh";
    log_ = dir_ + "/log";
    std::ofstream(path_) << "#!/bin/sh\n"
                         << "echo \"args: $*\" > " << log_ << "\n"
                         << "stty -a >> " << log_ << " 2>&1\n"
                         << "kill -INT $PPID\n";
    // The script is run by its path, so it needs the execute bit. The temporary stream above is
    // already closed here, so the file is complete.
    chmod(path_.c_str(), 0700);
    const char* old = getenv("SHELL");
    // The old value is copied because setenv may invalidate the pointer from getenv. hadShell_
    // tells an unset SHELL from an empty one, so the destructor can restore either.
    oldShell_ = old ? old : "";
    hadShell_ = old != nullptr;
    setenv("SHELL", path_.c_str(), 1);
  }
  ~ShellScript() {
    if (hadShell_) setenv("SHELL", oldShell_.c_str(), 1);
    else unsetenv("SHELL");
  }
  // Returns an empty string if the script never ran, since the log doesn't exist then.
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  // Must stay declared before dir_, which is initialised from it: members are initialised in the
  // order of declaration.
  testing_support::TempDir temp_{testing_support::TempDir::Stay, "shell"};
  std::string dir_ = temp_.Path(), path_, log_, oldShell_;
  bool hadShell_ = false;
};

TEST(LocalConsole, ShellRunsOnTheTerminalInItsNormalMode) {
  ShellScript shell;
  Pty pty;
  LocalConsole c(pty.slave, pty.slave, 2);
  ASSERT_EQ(c.Open(), "");
  TextScreen s;
  s.Put(1, 1, 'G', 0x07);
  c.Present(s);
  pty.Output();
  c.RunShell();  // survives the shell's interrupt: the door is not the shell
  std::string log = shell.Log();
  EXPECT_TRUE(Contains(log, "args: -i")) << log;
  // The leading spaces matter: stty prints a mode that is off as "-icanon", which " icanon"
  // doesn't match.
  EXPECT_TRUE(Contains(log, " icanon") && Contains(log, " echo")) << "cooked mode in the shell:\n" << log;
  EXPECT_FALSE(pty.Echoes()) << "raw again afterwards";
  std::string around = pty.Output();
  EXPECT_LT(around.find("\x1B[?1049l"), around.find("\x1B[?1049h"));
  // The same unchanged screen is presented, so any drawing shows that RunShell made the console
  // forget what was on the terminal.
  c.Present(s);
  std::string redraw = pty.Output();
  EXPECT_TRUE(Contains(redraw, "\x1B[2J") && Contains(redraw, "G")) << "a full redraw after the shell";
}

TEST(LocalConsole, WithoutATerminalOrConsoleTheShellDoesNothing) {
  ShellScript shell;
  LocalConsole c(-1, -1, 2);
  c.RunShell();
  // The script writes its log first thing, so an empty log means that no shell was started.
  EXPECT_EQ(shell.Log(), "");
}

}  // namespace
}  // namespace platform
