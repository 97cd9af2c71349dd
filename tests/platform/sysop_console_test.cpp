// The sysop console of a remote call: the node's socket, one console at a
// time, keys and screen over it, the shell in the console, and a console
// that stalls or dies never holding up the call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/console/console_client.h"
#include "platform/console/console_protocol.h"
#include "platform/time/linux_idle.h"
#include "platform/line/linux_line.h"
#include "platform/console/local_console.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Idle waits of the door until cond holds (or a few seconds pass); each
// round also runs step, for whatever else the test must keep going.
bool PumpUntil(LocalConsole& c, const std::function<bool()>& cond, const std::function<void()>& step = {}) {
  // The condition is tested before the clock, so one that already holds returns true without
  // servicing the door at all. After five seconds the answer is false, which keeps a broken test
  // from hanging.
  auto until = Clock::now() + std::chrono::seconds(5);
  while (!cond()) {
    if (Clock::now() > until) return false;
    // The set is built anew each round because it changes as consoles attach and leave. The short
    // poll lets step run about every 10 ms even when nothing arrives.
    std::vector<pollfd> fds;
    c.AddPollFds(fds);
    if (poll(fds.data(), fds.size(), 10) > 0) c.Service(fds);
    if (step) step();
  }
  return true;
}

// Idle waits of the door for about ms.
void Pump(LocalConsole& c, int ms) {
  // Unlike PumpUntil this runs its full time, for cases where the door shows no change that a
  // condition could wait for.
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    std::vector<pollfd> fds;
    c.AddPollFds(fds);
    if (poll(fds.data(), fds.size(), 10) > 0) c.Service(fds);
  }
}

// A console at the other end of the socket, speaking the protocol by hand.
class Client {
 public:
  // A failed connection leaves fd at -1, which tests use to tell that the door could not be
  // reached.
  explicit Client(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~Client() { Close(); }
  // May be called more than once: fd becomes -1 after the first time, so the destructor closes
  // nothing twice after a deliberate hang-up.
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void Send(ConsoleMessage type, std::string_view payload) { SendRaw(EncodeFrames(type, payload)); }
  // Sends bytes without framing them, so a test can also send broken frames. MSG_NOSIGNAL turns a
  // vanished peer into a failed check instead of a SIGPIPE that would end the whole test program.
  void SendRaw(std::string_view bytes) { ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
  // Reads what is there (waiting up to ms for the first bytes).
  void Receive(int ms = 0) {
    char buf[65536];
    pollfd p{fd, POLLIN, 0};
    while (!eof && poll(&p, 1, ms) > 0) {
      ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) {
        // Zero bytes is an orderly hang-up. Any error but EAGAIN counts as the end too, such as a
        // reset by a door that dropped the connection.
        eof = n == 0 || errno != EAGAIN;
        break;
      }
      in.append(buf, static_cast<size_t>(n));
      // Just the first wait may last ms; after that the loop takes what has already arrived and
      // stops.
      ms = 0;
    }
    // Takes whole frames off the front of the buffer. A frame that is still incomplete stays in it
    // and is finished by a later call.
    ConsoleFrame f;
    FrameResult r;
    while ((r = TakeFrame(in, f)) == FrameResult::Frame) {
      if (f.type == ConsoleMessage::Screen) screen += f.payload;
      frames.push_back(f);
    }
    if (r == FrameResult::Bad) bad = true;
  }
  // Frames are kept for the client's whole life, so this also finds one that arrived several calls
  // ago.
  bool Got(ConsoleMessage type) const {
    for (const ConsoleFrame& f : frames) if (f.type == type) return true;
    return false;
  }
  // Gives the payload of the first frame of that type, or an empty string when none has come.
  std::string Text(ConsoleMessage type) const {
    for (const ConsoleFrame& f : frames) if (f.type == type) return f.payload;
    return {};
  }

  int fd = -1;
  // Bytes received that do not make up a whole frame yet.
  std::string in;
  std::vector<ConsoleFrame> frames;
  std::string screen;  // every Screen payload, in order
  bool eof = false;
  // Set once the byte stream no longer parses as frames, and not cleared again.
  bool bad = false;
};

// Runs each test inside a fresh directory, so the bare socket name and the full one from Path mean
// the same file. Consoles under test write their warnings to a pipe, which Warnings reads back.
class SysopConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    // The pipe does not block: reading it when there are no warnings fails at once, which Warnings
    // turns into an empty string.
    ASSERT_EQ(pipe2(err_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  // Runs even when SetUp was skipped or failed. The descriptors are then still -1, and closing
  // them merely fails.
  void TearDown() override {
    close(err_[0]);
    close(err_[1]);
  }
  std::string Path(int node) const { return dir_ + "/" + ConsoleSocketName(node); }
  // Reading empties the pipe, so each call gives what was written since the one before, up to 4096
  // bytes.
  std::string Warnings() const {
    char buf[4096];
    ssize_t n = read(err_[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // Connects a client and lets the door attach it.
  std::unique_ptr<Client> Attach(LocalConsole& c, int node) {
    // The kernel completes the connection while it waits in the listening queue, so connecting
    // first and servicing the door afterwards works on one thread. The Receive below collects the
    // welcome.
    auto client = std::make_unique<Client>(Path(node));
    EXPECT_GE(client->fd, 0);
    EXPECT_TRUE(PumpUntil(c, [&] { return c.Remote().Attached(); }));
    client->Receive(100);
    return client;
  }

  testing_support::TempDir temp_{testing_support::TempDir::Enter, "sysop"};
  // Initialised from temp_, so it must stay declared after it.
  std::string dir_ = temp_.Path();
  int err_[2] = {-1, -1};
};

TEST_F(SysopConsole, SocketIsPrivateToTheDoorsUserAndGoesAtClose) {
  LocalConsole c(-1, -1, err_[1]);
  // An empty string means the socket is offered; otherwise the string says why not.
  EXPECT_EQ(c.OfferRemote(3), "");
  struct stat st {};
  ASSERT_EQ(lstat(ConsoleSocketName(3).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(c.Remote().SocketPath(), Path(3));
  c.Close();
  EXPECT_NE(lstat(ConsoleSocketName(3).c_str(), &st), 0);
  // A second Close must do nothing, and not complain that the socket is gone already.
  c.Close();
  EXPECT_EQ(Warnings(), "");
}

TEST_F(SysopConsole, StaleSocketIsReplaced) {
  {
    // A door that died leaves its socket behind.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the socket's file and closing the descriptor leaves it there, just as a
    // killed process would.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", ConsoleSocketName(2).c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(2);
  // Binding to a path that exists fails, so listening here means the dead file was removed first.
  EXPECT_TRUE(c.Remote().Listening());
  EXPECT_EQ(Warnings(), "");
  Client client(Path(2));
  EXPECT_TRUE(PumpUntil(c, [&] { return c.Remote().Attached(); }));
}

TEST_F(SysopConsole, NeitherAForeignFileNorAnotherDoorsSocketIsTaken) {
  std::ofstream(ConsoleSocketName(5)) << "not ours";
  LocalConsole c(-1, -1, err_[1]);
  EXPECT_TRUE(Contains(c.OfferRemote(5), "not a socket"));
  EXPECT_FALSE(c.Remote().Listening());
  c.Close();
  // Close may remove only a socket this console made, so a file it refused to take must outlive
  // it.
  EXPECT_TRUE(std::filesystem::exists(ConsoleSocketName(5)));

  LocalConsole first(-1, -1, err_[1]);
  first.OfferRemote(6);
  {
    // The inner scope makes the second console's destructor run before the checks below, which
    // show that it left the first one's socket alone.
    LocalConsole second(-1, -1, err_[1]);
    EXPECT_TRUE(Contains(second.OfferRemote(6), "in use by another door"));
    EXPECT_FALSE(second.Remote().Listening());
  }
  EXPECT_TRUE(std::filesystem::exists(ConsoleSocketName(6))) << "the second door must not remove it";
  EXPECT_TRUE(first.Remote().Listening());
}

TEST_F(SysopConsole, AttachedConsoleSeesTheLocalScreen) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(3);
  auto client = Attach(c, 3);
  EXPECT_EQ(client->Text(ConsoleMessage::Attached), "node 3");
  TextScreen s;
  const std::string status = "Time left: 42";
  // Put takes row, column, character and colour. The thirteen characters fill columns 2 to 14 of
  // row 24.
  for (size_t i = 0; i < status.size(); ++i) s.Put(24, static_cast<int>(2 + i), static_cast<uint8_t>(status[i]), 0x70);
  // 0xC4 is the horizontal line of code page 437. The console must receive it as U+2500, in UTF-8
  // the bytes E2 94 80.
  s.Put(1, 1, 0xC4, 0x09);
  c.Present(s);
  client->Receive(500);
  EXPECT_TRUE(Contains(client->screen, "\x1B[2J")) << "the first picture is a whole one";
  EXPECT_TRUE(Contains(client->screen, status));
  EXPECT_TRUE(Contains(client->screen, "\xE2\x94\x80")) << "the frame character as UTF-8";
  c.Bell();
  c.Present(s);
  client->Receive(500);
  // The screen has not changed since the first Present, so the bell is the last thing sent, in a
  // frame of its own.
  EXPECT_EQ(client->frames.back().payload, "\a");
}

// A pause lasts its whole time, yet a console that attaches during it is
// shown the screen before the pause is over.
TEST_F(SysopConsole, AConsoleAttachingDuringAPauseSeesTheScreen) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(4);
  LinuxLine line(-1, -1);
  LinuxIdle idle(line, &c);
  TextScreen s;
  const std::string status = "PAUSED";
  for (size_t i = 0; i < status.size(); ++i) s.Put(24, static_cast<int>(1 + i), static_cast<uint8_t>(status[i]), 0x70);
  std::atomic<bool> pauseOver{false};
  bool seenDuringPause = false;
  // Connects 100 ms into the pause and then looks for the text for up to 40 times 50 ms, about two
  // seconds. That ends well before the three seconds of the pause are over.
  std::thread sysop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Client client(Path(4));
    for (int i = 0; i < 40 && !Contains(client.screen, status); ++i) client.Receive(50);
    // pauseOver is atomic because the main thread sets it while this one runs. The result is a
    // plain bool, read only after the join.
    seenDuringPause = Contains(client.screen, status) && !pauseOver;
  });
  auto start = std::chrono::steady_clock::now();
  // The callback is the one place that draws, so the picture can reach the new console only if
  // Pause calls it again after the attachment.
  idle.Pause(3000, [&] { c.Present(s); });
  auto paused = std::chrono::steady_clock::now() - start;
  pauseOver = true;
  sysop.join();
  // Serving the console must not cut the pause short either.
  EXPECT_GE(paused, std::chrono::milliseconds(3000));
  EXPECT_TRUE(seenDuringPause);
}

TEST_F(SysopConsole, SecondConsoleIsRefusedAndTheFirstStays) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(3);
  auto first = Attach(c, 3);
  Client second(Path(3));
  ASSERT_GE(second.fd, 0);
  // Reads each round and waits for the hang-up, so the refusal sent before it is complete when
  // checked.
  EXPECT_TRUE(PumpUntil(c, [&] { return second.Receive(), second.eof; }));
  EXPECT_EQ(second.Text(ConsoleMessage::Refused), "Another sysop console is already attached to node 3.");
  EXPECT_FALSE(second.Got(ConsoleMessage::Attached));
  EXPECT_TRUE(c.Remote().Attached());
  TextScreen s;
  s.Put(2, 2, 'k', 0x07);
  c.Present(s);
  first->Receive(500);
  EXPECT_TRUE(Contains(first->screen, "k"));
}

TEST(SysopConsolePeer, OnlyTheDoorsUserOrRootMayAttach) {
  struct Case {
    uid_t peer, self;
    bool allowed;
  } cases[] = {{1000, 1000, true}, {0, 1000, true}, {0, 0, true}, {1001, 1000, false}, {1000, 0, false},
               {65534, 1000, false}};
  for (const Case& k : cases) {
    // The peer must have the door's own user ID or be root. It does not work the other way round:
    // user 1000 may not attach to a door run by root.
    EXPECT_EQ(PeerAllowed(k.peer, k.self), k.allowed) << k.peer << " to " << k.self;
  }
}

// Runs body in a child process as the user "nobody"; true when it exits 0.
// The door is serviced meanwhile, so that it can accept and refuse.
bool AsOtherUser(LocalConsole& c, const std::function<bool()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    // The group has to change first, because once the user ID is given up the process may no
    // longer set it. _exit leaves without destroying the child's copies of the parent's objects,
    // the console among them.
    bool ok = setgid(65534) == 0 && setuid(65534) == 0 && body();
    _exit(ok ? 0 : 1);
  }
  // Stays -1 when the child does not end in time. WIFEXITED is false for that value, so the result
  // is then false.
  int status = -1;
  PumpUntil(c, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SysopConsole, AnotherUsersConnectionIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  // Lets other users pass through the directory, so that the refusal tested next is the socket's
  // and not the directory's.
  chmod(dir_.c_str(), 0711);
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(7);
  const std::string path = Path(7);
  // The socket's mode keeps the other user out...
  EXPECT_TRUE(AsOtherUser(c, [&] {
    Client other(path);
    // Connecting to a socket file needs write permission on it, which mode 0600 denies to the
    // other user.
    return other.fd < 0 && errno == EACCES;
  }));
  // ...and were it opened up, the peer check would still refuse.
  chmod(path.c_str(), 0666);
  EXPECT_TRUE(AsOtherUser(c, [&] {
    Client other(path);
    if (other.fd < 0) return false;
    // Waits at most 50 times 100 ms for the hang-up, so a door that answers nothing fails the test
    // instead of blocking it.
    for (int i = 0; i < 50 && !other.eof; ++i) other.Receive(100);
    return other.eof && !other.Got(ConsoleMessage::Attached) &&
           Contains(other.Text(ConsoleMessage::Refused), "belongs to the user who runs the door");
  }));
  EXPECT_FALSE(c.Remote().Attached());
  // The door's own user still gets in.
  auto own = Attach(c, 7);
  EXPECT_TRUE(own->Got(ConsoleMessage::Attached));
}

TEST_F(SysopConsole, KeysFromTheConsoleComeOutDecoded) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(3);
  auto client = Attach(c, 3);
  // A sequence split across frames is still one key.
  client->Send(ConsoleMessage::Keys, "\x1B[2");
  // The first bytes complete ESC [ 21 ~, which is F10. After it come a plain x, DEL and
  // Ctrl+Right.
  client->Send(ConsoleMessage::Keys, "1~x\x7F\x1B[1;5C");
  std::vector<std::string> keys;
  EXPECT_TRUE(PumpUntil(c, [&] {
    for (std::string k; !(k = c.ReadKey()).empty();) keys.push_back(k);
    return keys.size() >= 4;
  }));
  // Special keys come out in the DOS form, a NUL followed by a scan code. The strings need
  // explicit lengths because of that NUL. DEL arrives as a backspace.
  EXPECT_EQ(keys, (std::vector<std::string>{std::string("\0D", 2), "x", "\b", std::string("\0t", 2)}));

  client->Send(ConsoleMessage::Keys, "\x1B");
  // A lone ESC might be the start of a longer sequence, so the door has to wait a moment before
  // calling it a key. Until then MaxWaitMs gives a limit of zero or more for its next wait.
  PumpUntil(c, [&] { return c.MaxWaitMs() >= 0 || c.InputPending(); });
  std::string esc;
  EXPECT_TRUE(PumpUntil(c, [&] { return !(esc = c.ReadKey()).empty(); }));
  EXPECT_EQ(esc, "\x1B");
}

TEST_F(SysopConsole, DetachEndsOnlyTheConsole) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(3);
  auto client = Attach(c, 3);
  client->Send(ConsoleMessage::Detach, {});
  EXPECT_TRUE(PumpUntil(c, [&] { return !c.Remote().Attached(); }));
  EXPECT_TRUE(c.Remote().Listening());
  auto again = Attach(c, 3);
  EXPECT_TRUE(again->Got(ConsoleMessage::Attached));
}

TEST_F(SysopConsole, GarbageFromTheConsoleDropsIt) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(3);
  auto client = Attach(c, 3);
  // No payload follows, so the header alone must be enough for the door to give up; waiting for
  // the rest would leave it attached.
  client->SendRaw("K\xFF\xFF");  // longer than any frame may be
  EXPECT_TRUE(PumpUntil(c, [&] { return !c.Remote().Attached(); }));
  EXPECT_TRUE(c.Remote().Listening());
}

// Changes all 2000 cells from one round to the next, so an update that sends just the differences
// still has to send everything. In round 0 the cell at row 1, column 1 is C with colour 1; in
// round 1 it is D with colour 2.
void Scribble(TextScreen& s, int round) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      s.Put(row, col, static_cast<uint8_t>('A' + (row + col + round) % 26), static_cast<uint8_t>((row * col + round) & 0xFF));
    }
  }
}

TEST_F(SysopConsole, ConsoleThatStopsReadingNeverHoldsUpPresent) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(3);
  auto client = Attach(c, 3);
  TextScreen s;
  // Far more than the socket and the queue hold; none of it may wait.
  for (int round = 0; round < 1500; ++round) {
    Scribble(s, round);
    c.Present(s);
    // The queue may pass its limit by a margin of 64 KiB but must not grow with the number of
    // rounds.
    ASSERT_LE(c.Remote().Queued(), ConsoleServer::QueueLimit + 64 * 1024) << round;
  }
  // A slow console loses updates, not its connection.
  ASSERT_TRUE(c.Remote().Attached());
  const std::string last = "LAST PICTURE";
  for (size_t i = 0; i < last.size(); ++i) s.Put(12, static_cast<int>(30 + i), static_cast<uint8_t>(last[i]), 0x0E);
  // Reading again, the console gets what was in flight and then one whole
  // picture of the screen as it is now.
  EXPECT_TRUE(PumpUntil(c, [&] {
    c.Present(s);
    client->Receive(10);
    // Looks from the last clearing of the screen onwards. The text has to be part of that whole
    // picture, not of some older update.
    size_t clear = client->screen.rfind("\x1B[2J");
    return clear != std::string::npos && Contains(std::string_view(client->screen).substr(clear), last);
  }));
  EXPECT_FALSE(client->bad) << "the framing survived the dropped updates";
}

TEST_F(SysopConsole, KilledConsoleLeavesTheCallRunning) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(3);
  const std::string path = Path(3);
  // The child connects and then sleeps without reading, so the kill below strikes a console that
  // has output waiting for it.
  pid_t pid = fork();
  if (pid == 0) {
    Client doomed(path);
    pause();
    _exit(0);
  }
  ASSERT_TRUE(PumpUntil(c, [&] { return c.Remote().Attached(); }));
  TextScreen s;
  for (int round = 0; round < 50; ++round) {
    Scribble(s, round);
    c.Present(s);
  }
  kill(pid, SIGKILL);
  // Once the child is reaped its end of the socket is closed, so the door can notice it.
  waitpid(pid, nullptr, 0);
  int round = 50;
  // The screen keeps changing while the door finds out. It may thus write to the dead connection,
  // and a SIGPIPE from that would end the call, here the test program.
  EXPECT_TRUE(PumpUntil(c, [&] { return !c.Remote().Attached(); }, [&] {
    Scribble(s, ++round);
    c.Present(s);
  }));
  c.Present(s);
  EXPECT_TRUE(c.Remote().Listening());
  auto next = Attach(c, 3);
  EXPECT_TRUE(next->Got(ConsoleMessage::Attached));
}

// The console's end of a shell request, on a thread of its own while the
// door waits in RunShell.
void AnswerShell(Client& client, const std::function<void()>& answer) {
  // Waits up to 100 times 50 ms for the request. The answer is given even when none came, so a
  // door waiting in RunShell is still released.
  for (int i = 0; i < 100 && !client.Got(ConsoleMessage::Shell); ++i) client.Receive(50);
  answer();
}

TEST_F(SysopConsole, ShellRunsInTheConsoleAndTheDoorWaitsForItsEnd) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(3);
  auto client = Attach(c, 3);
  TextScreen s;
  s.Put(3, 3, 'Q', 0x07);
  c.Present(s);
  bool answered = false;
  std::thread console([&] {
    AnswerShell(*client, [&] {
      // Sent ahead of ShellOver, so the door receives these bytes while it is still waiting. It
      // has to discard them and not queue them as its own keys.
      client->Send(ConsoleMessage::Keys, "typed in the shell");
      answered = true;
      client->Send(ConsoleMessage::ShellOver, {});
    });
  });
  // Blocks this thread until the other one answers. The client belongs to that thread until the
  // join.
  c.RunShell();
  console.join();
  EXPECT_TRUE(answered) << "RunShell returned before the console reported";
  EXPECT_TRUE(c.Remote().Attached());
  // Gives the door time to decode whatever might be left over before the check that no key comes
  // out.
  Pump(c, 100);
  EXPECT_EQ(c.ReadKey(), "") << "what the shell got is not a key of the door";
  // Just what arrives after this point counts, since the first picture also began by clearing the
  // screen.
  size_t before = client->screen.size();
  c.Present(s);
  client->Receive(500);
  std::string after = client->screen.substr(before);
  // The screen has not changed since the last Present, but the shell has written over the
  // terminal, so sending the differences would leave its output standing.
  EXPECT_TRUE(Contains(after, "\x1B[2J") && Contains(after, "Q")) << "a whole picture after the shell";
}

TEST_F(SysopConsole, ConsoleVanishingDuringTheShellEndsTheWait) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(3);
  auto client = Attach(c, 3);
  // Hangs up without sending ShellOver. RunShell has to take the lost connection as the end, or it
  // would wait for good.
  std::thread console([&] { AnswerShell(*client, [&] { client->Close(); }); });
  c.RunShell();
  console.join();
  EXPECT_FALSE(c.Remote().Attached());
  EXPECT_TRUE(c.Remote().Listening());
}

TEST_F(SysopConsole, WithoutAConsoleTheCallIsAsBefore) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(3);
  TextScreen s;
  c.Present(s);
  c.Clear();
  c.Bell();
  c.RunShell();  // nothing to run it in: returns at once
  EXPECT_EQ(c.ReadKey(), "");
  EXPECT_FALSE(c.InputPending());
  // For poll, -1 means no time limit: with no console and no half-read key there is nothing to
  // wake up for.
  EXPECT_EQ(c.MaxWaitMs(), -1);
  std::vector<pollfd> fds;
  c.AddPollFds(fds);
  ASSERT_EQ(fds.size(), 1u) << "only the listening socket";
}

// velko-console's side: the socket an argument names, and its client.
TEST(ConsoleSocketNames, WhatAnArgumentNamesAndTheSocketsHere) {
  const struct {
    const char* argument;
    const char* socket;
  } cases[] = {
      {"4", "velko-node4.sock"},
      {"00012", "velko-node12.sock"},
      {"99999", "velko-node99999.sock"},
      {"123456", "123456"},  // six digits: a name
      {"4a", "4a"},
      {"./velko-node4.sock", "./velko-node4.sock"},
      {"", ""},
  };
  // One to five digits are a node number, and leading zeros drop out: 00012 becomes node 12.
  // Whatever else is given is taken as the socket's name unchanged, the empty string included.
  for (const auto& c : cases) EXPECT_EQ(ConsoleSocketFor(c.argument), c.socket) << c.argument;

  testing_support::TempDir dir(testing_support::TempDir::Enter, "sockets");
  // One name of these fits. The others have no number, a longer suffix, capitals or a different
  // stem. They are plain files, so the search goes by name and not by type.
  for (const char* name : {"velko-node3.sock", "velko-node.sock", "velko-node3.socket", "VELKO-NODE4.SOCK", "x.sock"}) {
    testing_support::TempDir::Write(name, "");
  }
  EXPECT_EQ(ConsoleSocketsHere(), std::vector<std::string>{"velko-node3.sock"});
}

TEST_F(SysopConsole, ClientAttachesSendsKeysAndSeesTheScreen) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(4);
  ConsoleClient client;
  std::string reason;
  ASSERT_EQ(client.Connect(Path(4), reason), ConsoleClient::Connected::Yes);
  // Connecting succeeds before the door has accepted, and both ends share this thread. The door
  // must be serviced before Welcome can find an answer.
  ASSERT_TRUE(PumpUntil(c, [&] { return c.Remote().Attached(); }));
  ConsoleFrame answer;
  ASSERT_TRUE(client.Welcome(answer, 1000));
  EXPECT_EQ(answer.type, ConsoleMessage::Attached);
  EXPECT_EQ(answer.payload, "node 4");

  client.Send(ConsoleMessage::Keys, "\x1B[21~");
  EXPECT_TRUE(client.Flush(0));
  std::string key;
  EXPECT_TRUE(PumpUntil(c, [&] { return !(key = c.ReadKey()).empty(); }));
  EXPECT_EQ(key, std::string("\0D", 2));

  TextScreen s;
  s.Put(3, 3, 'Q', 0x07);
  std::string screen;
  // Receive fetches bytes and TakeFrame cuts them into frames, so the inner loop runs until no
  // whole frame is left.
  EXPECT_TRUE(PumpUntil(c, [&] { return Contains(screen, "Q"); }, [&] {
    c.Present(s);
    EXPECT_TRUE(client.Receive());
    ConsoleFrame f;
    while (client.TakeFrame(f) == FrameResult::Frame) {
      if (f.type == ConsoleMessage::Screen) screen += f.payload;
    }
  }));

  // A second console is told why it may not attach.
  ConsoleClient second;
  ASSERT_EQ(second.Connect(Path(4), reason), ConsoleClient::Connected::Yes);
  // A fixed time, as Attached is already true for the first console and would not show that the
  // second has been dealt with.
  Pump(c, 100);
  ASSERT_TRUE(second.Welcome(answer, 1000));
  EXPECT_EQ(answer.type, ConsoleMessage::Refused);
  EXPECT_EQ(answer.payload, "Another sysop console is already attached to node 4.");

  // The end of the call reaches the client, after what was sent before it.
  c.Close();
  int reads = 0;
  // Receive returns false once the door has hung up and what it sent before has been read. The
  // limit of 100 keeps a missing end from looping for ever.
  while (client.Receive() && ++reads < 100) {
  }
  EXPECT_LT(reads, 100);
  client.Send(ConsoleMessage::Keys, "x");
  // With the door gone, Flush must report the failure and not leave the key waiting unnoticed.
  EXPECT_FALSE(client.Flush(0));
}

TEST_F(SysopConsole, ClientSaysWhyItCannotConnect) {
  int stale = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", Path(5).c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(stale);  // its file stays, nobody listens on it
  testing_support::TempDir::Write(dir_ + "/plain", "");
  // No file at all is told apart from one that nobody listens on, be it a dead socket or a plain
  // file. The 120 characters exceed the 108 bytes that Linux allows a socket address.
  const struct {
    std::string path;
    ConsoleClient::Connected result;
  } cases[] = {
      {Path(9), ConsoleClient::Connected::NoSocket},
      {Path(5), ConsoleClient::Connected::NotListening},
      {dir_ + "/plain", ConsoleClient::Connected::NotListening},
      {std::string(120, 'x'), ConsoleClient::Connected::NameTooLong},
  };
  for (const auto& c : cases) {
    ConsoleClient client;
    std::string reason;
    EXPECT_EQ(client.Connect(c.path, reason), c.result) << c.path;
  }
}

// What a door says first: a welcome or a refusal, after anything else;
// nothing, no frame or a hang-up is no answer.
TEST_F(SysopConsole, ClientWaitsForTheWelcomeOnly) {
  const struct {
    const char* name;
    std::string said;
    bool hangUp;
    bool answered;
    ConsoleMessage type;
  } cases[] = {
      {"a welcome after a picture", EncodeFrames(ConsoleMessage::Screen, "x") + EncodeFrames(ConsoleMessage::Attached, "node 8"),
       false, true, ConsoleMessage::Attached},
      {"a refusal", EncodeFrames(ConsoleMessage::Refused, "no"), true, true, ConsoleMessage::Refused},
      {"nothing", "", false, false, {}},
      {"no frame", "A\xFF\xFF", false, false, {}},
      {"a hang-up", "", true, false, {}},
  };
  for (const auto& c : cases) {
    std::string path = Path(8);
    // Each round binds the same path, and the file left by the round before would make that fail.
    unlink(path.c_str());
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ConsoleClient client;
    std::string reason;
    ASSERT_EQ(client.Connect(path, reason), ConsoleClient::Connected::Yes) << c.name;
    // Does not block, because the client's connection is already waiting in the queue.
    int door = accept(listener, nullptr, nullptr);
    ASSERT_GE(door, 0);
    if (!c.said.empty()) {
      ASSERT_EQ(send(door, c.said.data(), c.said.size(), MSG_NOSIGNAL), ssize_t(c.said.size()));
    }
    // Bytes sent before the close can still be read, so the refusal must arrive despite the
    // hang-up.
    if (c.hangUp) close(door);
    ConsoleFrame answer;
    // The case that says nothing uses up the whole 300 ms; a hang-up can be answered at once.
    EXPECT_EQ(client.Welcome(answer, 300), c.answered) << c.name;
    if (c.answered) {
      EXPECT_EQ(answer.type, c.type) << c.name;
    }
    if (!c.hangUp) close(door);
    close(listener);
  }
}

// velko-console itself, on a pseudo-terminal of its own.
class Companion {
 public:
  // Members are initialised in the order they are declared, so slaveName must stay below pty_,
  // from which it gets its value.
  Companion(const std::string& binary, const std::vector<std::string>& args, int rows)
      : pty_(Options(binary, args, rows)), slaveName(pty_.SlaveName()) {}
  // Takes what is there without waiting. Tests call it regularly, because a terminal nobody reads
  // fills up and would then block the program on its next write.
  void Drain() {
    char buf[8192];
    pollfd p{pty_.Master(), POLLIN, 0};
    // Once the program has closed its side, poll may report just a hang-up. Asking for POLLIN ends
    // the loop in that case.
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(pty_.Master(), buf, sizeof buf);
      if (n <= 0) break;
      output.append(buf, static_cast<size_t>(n));
    }
  }
  void Type(std::string_view keys) {
    ASSERT_EQ(write(pty_.Master(), keys.data(), keys.size()), ssize_t(keys.size()));
  }
  // A program that was not started does not count as ended, so waiting for this cannot succeed by
  // accident.
  bool Exited() { return pty_.Started() && !pty_.Program().Running(); }
  int ExitCode() const {
    const testing_support::ExitStatus& end = pty_.Program().Status();
    // -1 stands for a program that did not exit by itself, for instance because a signal ended it.
    return end.exited ? end.code : -1;
  }
  void Kill() { pty_.Program().Kill(); }

 private:
  static testing_support::PtyProcess::Options Options(const std::string& binary, const std::vector<std::string>& args,
                                                      int rows) {
    testing_support::PtyProcess::Options options;
    options.launch = {binary, args, "", std::nullopt};
    options.errors = testing_support::PtyProcess::Errors::Line;
    options.rows = rows;
    return options;
  }
  testing_support::PtyProcess pty_;

 public:
  std::string slaveName;
  std::string output;
};

// Looks beside the running test program: /build/tests gives /build/velko-console. readlink adds no
// terminating NUL, so the string is made from the length it returns. Empty when there is no such
// program or it may not be run.
std::string CompanionBinary() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string self(buf, static_cast<size_t>(n));
  std::string path = self.substr(0, self.rfind('/') + 1) + "velko-console";
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

class CompanionTest : public SysopConsole {
 protected:
  void SetUp() override {
    binary_ = CompanionBinary();
    // The skip returns before the base class opens its pipe, which TearDown allows for.
    if (binary_.empty()) GTEST_SKIP() << "velko-console is not built beside the tests";
    SysopConsole::SetUp();
  }
  std::string binary_;
};

void PutText(TextScreen& s, int row, int col, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) s.Put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), 0x1F);
}

TEST_F(CompanionTest, SysopSeesTheScreenTypesKeysRunsTheShellAndDetaches) {
  const std::string log = dir_ + "/shell.log";
  const std::string script = dir_ + "/shell.sh";
  std::ofstream(script) << "#!/bin/sh\ntty > " << log << "\n";
  chmod(script.c_str(), 0700);
  const char* oldShell = getenv("SHELL");
  // Copied because setenv may invalidate the pointer that getenv gave.
  std::string savedShell = oldShell ? oldShell : "";
  // Must be set before the companion starts, since it takes its environment over at that moment.
  setenv("SHELL", script.c_str(), 1);

  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(4);
  // 26 rows are one more than the door's screen needs, which leaves a line for the companion's own
  // notice.
  Companion comp(binary_, {"4"}, 26);
  auto drain = [&] { comp.Drain(); };
  ASSERT_TRUE(PumpUntil(c, [&] { return c.Remote().Attached(); }, drain));

  TextScreen s;
  s.ShowCursor(false);
  PutText(s, 24, 1, "Status: 59 minutes left");
  EXPECT_TRUE(PumpUntil(c, [&] { return Contains(comp.output, "Status: 59 minutes left"); }, [&] {
    c.Present(s);
    drain();
  }));
  EXPECT_TRUE(Contains(comp.output, "\x1B[26;1H")) << "the row below the door's screen";
  EXPECT_TRUE(Contains(comp.output, "Ctrl+] detaches, the call goes on")) << "the detach key is named on screen";

  comp.Type("\x1B[21~");
  std::string key;
  EXPECT_TRUE(PumpUntil(c, [&] { return !(key = c.ReadKey()).empty(); }, drain));
  EXPECT_EQ(key, std::string("\0D", 2)) << "F10, as the local keyboard gives it";

  // F8: the shell runs in the sysop's terminal, and the door waits for it.
  c.RunShell();
  std::ifstream in(log);
  std::string tty;
  std::getline(in, tty);
  // The log is complete here, as RunShell returns after the script's end. The same terminal name
  // shows that the shell ran on the companion's terminal and not on the door's.
  EXPECT_EQ(tty, comp.slaveName);
  // Output up to here is left out, so the text must have been drawn after the shell.
  size_t mark = comp.output.size();
  PutText(s, 10, 10, "after the shell");
  EXPECT_TRUE(PumpUntil(c, [&] { return Contains(std::string_view(comp.output).substr(mark), "after the shell"); }, [&] {
    c.Present(s);
    drain();
  }));

  comp.Type("\x1D");  // Ctrl+]
  EXPECT_TRUE(PumpUntil(c, [&] { return !c.Remote().Attached() && comp.Exited(); }, drain));
  EXPECT_EQ(comp.ExitCode(), 0);
  // The last words may still sit in the terminal when the exit is noticed, so they are fetched
  // once more.
  drain();
  EXPECT_TRUE(Contains(comp.output, "detached; the call on node 4 goes on"));
  EXPECT_TRUE(c.Remote().Listening());
  // The environment belongs to the whole test program, so later tests must find SHELL as it was,
  // or unset if it was unset.
  if (oldShell) setenv("SHELL", savedShell.c_str(), 1);
  else unsetenv("SHELL");
}

// A terminal of exactly 25 rows has no row below the door's screen: the
// caller's screen comes as it is, nothing in its place or over it, and
// the terminal's title names the detach key until the sysop detaches.
TEST_F(CompanionTest, OnTwentyFiveRowsTheTitleNamesTheDetachKey) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(4);
  Companion comp(binary_, {"4"}, 25);
  auto drain = [&] { comp.Drain(); };
  ASSERT_TRUE(PumpUntil(c, [&] { return c.Remote().Attached(); }, drain));
  TextScreen s;
  PutText(s, 1, 1, "TOP OF THE SCREEN");
  PutText(s, 24, 1, "Status: 59 minutes left");
  PutText(s, 25, 1, "[F7-Exit]");
  EXPECT_TRUE(PumpUntil(c, [&] { return Contains(comp.output, "[F7-Exit]"); }, [&] {
    c.Present(s);
    drain();
  }));
  // The terminal sequence for setting a window title: ESC ] 2 ; then the text, ended by BEL.
  const std::string title = "\x1B]2;Ctrl+] detaches: velko-console, node 4\a";
  size_t titled = comp.output.find(title);
  ASSERT_NE(titled, std::string::npos) << comp.output;
  EXPECT_LT(titled, comp.output.find("TOP OF THE SCREEN"));
  // The search starts behind the title itself, so it finds any second mention of the key drawn on
  // the screen.
  EXPECT_EQ(comp.output.find("Ctrl+] detaches", titled + title.size()), std::string::npos)
      << "no notice in place of the caller's screen or over its status line";
  comp.Type("\x1D");
  EXPECT_TRUE(PumpUntil(c, [&] { return comp.Exited(); }, drain));
  drain();
  // ESC [ 23 ; 0 t asks the terminal to restore the title it saved earlier. It has to come after
  // the last picture, when the companion is leaving.
  EXPECT_GT(comp.output.rfind("\x1B[23;0t"), comp.output.rfind("[F7-Exit]")) << "the sysop's own title back";
}

TEST_F(CompanionTest, KilledCompanionLeavesTheCallRunning) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(4);
  TextScreen s;
  {
    Companion comp(binary_, {}, 25);  // finds the one socket here by itself
    ASSERT_TRUE(PumpUntil(c, [&] { return c.Remote().Attached(); }, [&] { comp.Drain(); }));
    c.Present(s);
    comp.Kill();
    int round = 0;
    // Keeps drawing to the killed companion, so the door meets the loss while sending as well as
    // while waiting.
    EXPECT_TRUE(PumpUntil(c, [&] { return !c.Remote().Attached(); }, [&] {
      Scribble(s, ++round);
      c.Present(s);
    }));
  }
  EXPECT_TRUE(c.Remote().Listening());
  Companion again(binary_, {"4"}, 25);
  EXPECT_TRUE(PumpUntil(c, [&] { return c.Remote().Attached(); }, [&] { again.Drain(); }));
}

TEST_F(CompanionTest, SecondCompanionIsToldWhyItIsRefused) {
  LocalConsole c(-1, -1, err_[1]);
  c.OfferRemote(4);
  // A client driven by hand holds the one place, so the companion has to be the second.
  auto first = Attach(c, 4);
  Companion comp(binary_, {"4"}, 25);
  // The companion must end by itself after the refusal, without a key being typed.
  EXPECT_TRUE(PumpUntil(c, [&] { return comp.Exited(); }, [&] { comp.Drain(); }));
  comp.Drain();
  EXPECT_EQ(comp.ExitCode(), 1);
  EXPECT_TRUE(Contains(comp.output, "Another sysop console is already attached to node 4.")) << comp.output;
  EXPECT_TRUE(c.Remote().Attached());
}

TEST_F(CompanionTest, EndOfTheCallEndsTheCompanion) {
  auto c = std::make_unique<LocalConsole>(-1, -1, err_[1]);
  c->OfferRemote(4);
  Companion comp(binary_, {"4"}, 26);
  ASSERT_TRUE(PumpUntil(*c, [&] { return c->Remote().Attached(); }, [&] { comp.Drain(); }));
  c->Close();
  // The door is closed and has nothing more to service, so this loop just keeps the terminal
  // drained until the companion ends.
  auto until = Clock::now() + std::chrono::seconds(5);
  while (!comp.Exited() && Clock::now() < until) {
    comp.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  comp.Drain();
  // The end of a call is a normal way out, unlike a refusal or a missing socket, which give 1.
  EXPECT_EQ(comp.ExitCode(), 0);
  EXPECT_TRUE(Contains(comp.output, "the call has ended"));
}

// The door's welcome and its first picture arriving in one piece: the
// picture is shown at once, not when the door next sends something.
TEST_F(CompanionTest, PictureThatCameWithTheWelcomeIsShown) {
  // A door made by hand, because the test needs to decide exactly which bytes travel together. It
  // must listen before the companion starts.
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", ConsoleSocketName(8).c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  Companion comp(binary_, {"8"}, 26);
  int door = accept(listener, nullptr, nullptr);
  ASSERT_GE(door, 0);
  std::string hello = EncodeFrames(ConsoleMessage::Attached, "node 8") +
                      EncodeFrames(ConsoleMessage::Screen, "\x1B[2J\x1B[5;5HFIRST PICTURE");
  // One send for both frames, so the companion is likely to read the picture together with the
  // welcome and must not drop or hold back what follows the first frame.
  ASSERT_EQ(send(door, hello.data(), hello.size(), MSG_NOSIGNAL), ssize_t(hello.size()));
  auto until = Clock::now() + std::chrono::seconds(5);
  // Nothing more is sent and the connection stays open, so neither new data nor a hang-up can
  // prompt the companion to show the picture.
  while (!Contains(comp.output, "FIRST PICTURE") && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    comp.Drain();
  }
  EXPECT_TRUE(Contains(comp.output, "FIRST PICTURE"));
  close(door);
  close(listener);
}

TEST_F(CompanionTest, NoDoorNoAttach) {
  // The test's directory is new and holds no socket, so the companion has nothing to connect to.
  Companion comp(binary_, {"9"}, 25);
  auto until = Clock::now() + std::chrono::seconds(5);
  while (!comp.Exited() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // What the program wrote before it ended is still held by the terminal and is read here in one
  // go.
  comp.Drain();
  EXPECT_EQ(comp.ExitCode(), 1);
  EXPECT_TRUE(Contains(comp.output, "velko-node9.sock: no door offers a console there")) << comp.output;
}

}  // namespace
}  // namespace platform
