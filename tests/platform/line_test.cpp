#include "platform/line/linux_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/signals.h"

namespace {

using platform::LinuxLine;
using Clock = std::chrono::steady_clock;

// Takes the descriptor by reference and sets it to -1, so a second call on the same variable does
// nothing.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Writes until the view is empty, since one write may take only part of it. The ASSERT leaves this
// helper alone; the calling test goes on after a failure.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A full descriptor is given up to a second to make room, then the write is tried again,
      // with no limit on the number of tries.
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    ASSERT_GT(n, 0) << "write failed";
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// What the caller's side can read, until nothing more comes for quietMs.
std::string ReadQuiet(int fd, int quietMs) {
  std::string got;
  char buffer[65536];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // Each arrival starts the quiet period anew, so the total wait can be far longer than quietMs.
    // A timeout and a poll error both end the loop.
    if (poll(&p, 1, quietMs) <= 0) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Exactly count bytes from the caller's side, waiting up to five seconds.
std::string ReadCount(int fd, size_t count) {
  std::string got;
  char buffer[65536];
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (got.size() < count && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short waits of 100 ms let the loop look at the deadline again; a timeout here is not a
    // failure.
    if (poll(&p, 1, 100) <= 0) continue;
    // Never asks for more than is still missing, so surplus bytes stay in the descriptor, where a
    // following ReadQuiet can find them.
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Bytes the door receives, as GetKey takes them: one ReadByte at a time.
std::string DoorReads(LinuxLine& line, size_t count) {
  std::string got;
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (got.size() < count && Clock::now() < deadline) {
    // Empties what the line already holds before polling: bytes in its buffer no longer make the
    // descriptor readable, so polling first would wait for nothing.
    if (line.ByteWaiting()) {
      got += static_cast<char>(line.ReadByte());
      continue;
    }
    pollfd p{line.PollFd(), POLLIN, 0};
    poll(&p, 1, 50);
    // Called after a timeout too, so it must return without blocking when there is nothing to
    // read.
    line.Receive();
  }
  return got;
}

// What the door receives until the line has been quiet for quietMs.
std::string ReadQuietFromLine(LinuxLine& line, int quietMs) {
  // Alternates between draining the line's buffer and receiving more. Tests that can't give an
  // expected count use it, because surplus bytes then show up in the comparison.
  std::string got;
  for (;;) {
    while (line.ByteWaiting()) got += static_cast<char>(line.ReadByte());
    pollfd p{line.PollFd(), POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) break;
    line.Receive();
  }
  return got;
}

// The values 0 to 255 in order, so the string includes NUL and has to be compared by length, as
// std::string does.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// One way a BBS hands the caller to the door: the door's two descriptors
// and the caller's two.
struct Wiring {
  std::string name;
  // -1 means no descriptor. A pseudo-terminal or socket has the same number in both fields of a
  // side, while pipes need a different one for each direction.
  int doorIn = -1, doorOut = -1;
  int callerWrite = -1, callerRead = -1;
  bool pty = false;

  ~Wiring() {
    CloseFd(doorIn);
    if (doorOut != doorIn) CloseFd(doorOut);
    doorOut = -1;
    CloseFd(callerWrite);
    if (callerRead != callerWrite) CloseFd(callerRead);
    callerRead = -1;
  }
  // The caller hangs up (closes every end of theirs).
  void CallerHangsUp() {
    CloseFd(callerWrite);
    if (callerRead != callerWrite) CloseFd(callerRead);
    callerRead = -1;
  }
};

// A pseudo-terminal in the cooked mode a BBS's stdio door gets.
std::unique_ptr<Wiring> PtyWiring() {
  auto w = std::make_unique<Wiring>();
  w->name = "cooked pty";
  int master, slave;
  // The null termios argument leaves the terminal at the system's default modes. The door gets the
  // slave end and the caller the master.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return nullptr;
  w->doorIn = w->doorOut = slave;
  w->callerWrite = w->callerRead = master;
  w->pty = true;
  return w;
}

// The same terminal as standard input and output, as most BBSes hand it
// over: one open file on two descriptors, or the terminal opened twice.
std::unique_ptr<Wiring> PtyOnTwoDescriptors(bool openedTwice) {
  auto w = PtyWiring();
  if (!w) return nullptr;
  w->name = openedTwice ? "pty opened twice" : "pty on two descriptors";
  w->doorOut = openedTwice ? open(ttyname(w->doorIn), O_RDWR | O_NOCTTY | O_CLOEXEC) : dup(w->doorIn);
  if (w->doorOut < 0) return nullptr;
  return w;
}

// Two one-way pipes. The caller can therefore close its writing end and still read the door's
// output, which the end-of-input tests depend on.
std::unique_ptr<Wiring> PipeWiring() {
  auto w = std::make_unique<Wiring>();
  w->name = "pipes";
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return nullptr;
  w->doorIn = in[0];
  w->callerWrite = in[1];
  w->doorOut = out[1];
  w->callerRead = out[0];
  return w;
}

// One descriptor a side, carrying both directions; shutdown can end one direction and leave the
// other working.
std::unique_ptr<Wiring> SocketWiring() {
  auto w = std::make_unique<Wiring>();
  w->name = "socket pair";
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return nullptr;
  w->doorIn = w->doorOut = pair[0];
  w->callerWrite = w->callerRead = pair[1];
  return w;
}

using MakeWiring = std::function<std::unique_ptr<Wiring>()>;
const std::vector<MakeWiring> AllWirings = {PtyWiring, [] { return PtyOnTwoDescriptors(false); },
                                            [] { return PtyOnTwoDescriptors(true); }, PipeWiring, SocketWiring};

// The door's line on a new wiring, opened as the door opens it.
struct Call {
  // Uses w and not the parameter for the descriptors, because the parameter is already empty once
  // it has been moved into w.
  explicit Call(std::unique_ptr<Wiring> wiring) : w(std::move(wiring)), line(w->doorIn, w->doorOut) {}
  // Must stay declared before line: members are destroyed in reverse order, so the line can
  // restore modes and flags while the descriptors are still open.
  std::unique_ptr<Wiring> w;
  LinuxLine line;
};

// Null when the wiring could not be made. sendWaitLimitMs (when not 0) is
// set before the port opens.
std::unique_ptr<Call> OpenLine(const MakeWiring& make, int flowControl, int sendWaitLimitMs = 0) {
  auto wiring = make();
  if (!wiring) return nullptr;
  auto call = std::make_unique<Call>(std::move(wiring));
  if (sendWaitLimitMs != 0) call->line.SetSendWaitLimit(sendWaitLimitMs);
  call->line.OpenPort(flowControl);
  return call;
}

class LinuxLineTest : public ::testing::Test {
 protected:
  // A SIGHUP raised by one test would otherwise count as a lost carrier in the next one.
  void SetUp() override {
    platform::InstallSignalHandling();
    platform::ClearHangupSignal();
  }
  void TearDown() override { platform::ClearHangupSignal(); }
};

TEST_F(LinuxLineTest, EveryByteArrivesUnchangedAndIsNeverEchoed) {
  for (const auto& make : AllWirings) {
    auto call = OpenLine(make, 0);
    ASSERT_TRUE(call);
    // Binds w and line by reference to the members of Call in their declaration order; swapping
    // those members would swap the names here and in the other tests.
    auto& [w, line] = *call;
    // Ctrl+C, Ctrl+Z, Ctrl+\, CR, LF, DEL and the line-editing keys of a
    // cooked terminal are all among them.
    WriteAll(w->callerWrite, AllBytes());
    EXPECT_EQ(DoorReads(line, 256), AllBytes()) << w->name;
    // A terminal left in cooked mode would send the typed bytes back to the caller, and they would
    // be found here.
    EXPECT_EQ(ReadQuiet(w->callerRead, 50), "") << w->name << ": echoed";
    EXPECT_FALSE(line.CarrierLost()) << w->name;
  }
}

TEST_F(LinuxLineTest, EveryByteSentArrivesUnchanged) {
  for (const auto& make : AllWirings) {
    auto call = OpenLine(make, 0);
    ASSERT_TRUE(call);
    auto& [w, line] = *call;
    // The four bytes in the middle are what a terminal's output processing would change, for
    // instance LF into CR LF. The whole is 256 + 4 + 256 = 516 bytes.
    std::string bytes = AllBytes() + "\r\n\n\r" + AllBytes();
    line.Send(bytes);
    EXPECT_EQ(ReadQuiet(w->callerRead, 50), "") << w->name << ": sent before the flush";
    line.Flush();
    EXPECT_EQ(ReadCount(w->callerRead, bytes.size()), bytes) << w->name;
    EXPECT_EQ(ReadQuiet(w->callerRead, 20), "") << w->name << ": bytes added";
  }
}

// On one descriptor, on two that share one open file and on a terminal
// opened twice (each with flags of its own): raw while the port is open,
// and every mode and flag as it was after.
TEST_F(LinuxLineTest, RawModeOnThePtyAndTheOldModesBackAfterClosePort) {
  for (const MakeWiring& make : std::vector<MakeWiring>{PtyWiring, [] { return PtyOnTwoDescriptors(false); },
                                                        [] { return PtyOnTwoDescriptors(true); }}) {
    auto w = make();
    ASSERT_TRUE(w);
    SCOPED_TRACE(w->name);
    termios before{};
    ASSERT_EQ(tcgetattr(w->doorIn, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO) << "openpty should give a cooked terminal";
    const int flagsBefore = fcntl(w->doorIn, F_GETFL);
    const int outFlagsBefore = fcntl(w->doorOut, F_GETFL);
    {
      LinuxLine line(w->doorIn, w->doorOut);
      line.OpenPort(3);
      termios raw{};
      ASSERT_EQ(tcgetattr(w->doorOut, &raw), 0);
      EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
      EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
      EXPECT_EQ(raw.c_oflag & OPOST, 0u);
      EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
      EXPECT_EQ(raw.c_cflag & CRTSCTS, 0u) << "a pseudo-terminal has no RTS/CTS";
      EXPECT_NE(fcntl(w->doorIn, F_GETFL) & O_NONBLOCK, 0);
      EXPECT_NE(fcntl(w->doorOut, F_GETFL) & O_NONBLOCK, 0);
      line.ClosePort();
      termios after{};
      ASSERT_EQ(tcgetattr(w->doorIn, &after), 0);
      EXPECT_EQ(after.c_iflag, before.c_iflag);
      EXPECT_EQ(after.c_oflag, before.c_oflag);
      EXPECT_EQ(after.c_lflag, before.c_lflag);
      EXPECT_EQ(after.c_cflag, before.c_cflag);
      EXPECT_EQ(0, memcmp(after.c_cc, before.c_cc, sizeof before.c_cc));
      EXPECT_EQ(fcntl(w->doorIn, F_GETFL), flagsBefore);
      EXPECT_EQ(fcntl(w->doorOut, F_GETFL), outFlagsBefore);
      // Opened again and left by the destructor alone.
      line.OpenPort(3);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(w->doorIn, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(fcntl(w->doorIn, F_GETFL), flagsBefore);
    EXPECT_EQ(fcntl(w->doorOut, F_GETFL), outFlagsBefore);
  }
}

TEST_F(LinuxLineTest, DescriptorsUntouchedBeforeOpenPort) {
  auto w = PipeWiring();
  ASSERT_TRUE(w);
  LinuxLine line(w->doorIn, w->doorOut);
  WriteAll(w->callerWrite, "key");
  EXPECT_FALSE(line.ByteWaiting());
  EXPECT_EQ(line.ReadByte(), 0);
  EXPECT_FALSE(line.CarrierLost());
  // poll ignores a negative descriptor, so code that waits on an unopened line simply sleeps for
  // its timeout.
  EXPECT_EQ(line.PollFd(), -1);
  line.Send("lost");
  line.Flush();
  EXPECT_EQ(ReadQuiet(w->callerRead, 20), "");
  char buffer[8];
  // All three bytes are still in the pipe, which shows that ByteWaiting and ReadByte above took
  // none of them.
  EXPECT_EQ(read(w->doorIn, buffer, sizeof buffer), 3) << "the keys stay for the local console";
}

struct FlowCase {
  const char* name;
  int flowControl;
  std::string wire;
  std::string expected;
};

TEST_F(LinuxLineTest, XonAndXoffAreConsumedOnlyWithSoftwareFlowControl) {
  // Modes 1 and 3 consume both bytes while 0 and 2 pass them on as keys. The literals are split
  // because a hex escape runs on over hex digits: \x13 followed directly by b would be read as
  // \x13b. The mode 1 case ends with XON, and of its five bytes only x is left.
  const FlowCase cases[] = {
      {"flow 3", 3, "a\x13" "b\x11" "c", "abc"},
      {"flow 1", 1, "\x11\x11x\x13\x11", "x"},
      {"flow 2", 2, "a\x13" "b\x11" "c", "a\x13" "b\x11" "c"},
      {"flow 0", 0, "a\x13" "b\x11" "c", "a\x13" "b\x11" "c"},
  };
  for (const FlowCase& c : cases) {
    auto call = OpenLine(PipeWiring, c.flowControl);
    ASSERT_TRUE(call);
    auto& [w, line] = *call;
    WriteAll(w->callerWrite, c.wire);
    EXPECT_EQ(DoorReads(line, c.expected.size()), c.expected) << c.name;
    // Flow control bytes that were consumed must not be reported as a waiting key.
    EXPECT_FALSE(line.ByteWaiting()) << c.name;
  }
}

TEST_F(LinuxLineTest, OutputWaitsAfterXoffUntilXon) {
  auto call = OpenLine(PipeWiring, 3);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  WriteAll(w->callerWrite, "k\x13");
  // The XOFF is written together with k, so waiting for k lets the line receive the stop before
  // Flush is called.
  EXPECT_EQ(DoorReads(line, 1), "k");
  line.Send("hello");
  // Flush blocks while output is stopped, so it runs on its own thread and this one stays free to
  // send the XON.
  std::thread flusher([&] { line.Flush(); });
  EXPECT_EQ(ReadQuiet(w->callerRead, 150), "") << "sent while stopped";
  WriteAll(w->callerWrite, "\x11");
  // Flush has to keep reading input while it waits, or the XON would go unnoticed and this join
  // would never return. Five bytes fit in the pipe, so no reader is needed yet.
  flusher.join();
  EXPECT_EQ(ReadCount(w->callerRead, 5), "hello");
  EXPECT_FALSE(line.CarrierLost());
}

TEST_F(LinuxLineTest, ASendStoppedTooLongLosesTheCarrier) {
  auto call = OpenLine(PipeWiring, 3, 200);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  WriteAll(w->callerWrite, "\x13");
  // Nothing has read the XOFF so far; Flush must look at the input before it writes, or the text
  // would already be out.
  line.Send("never");
  line.Flush();
  EXPECT_TRUE(line.CarrierLost());
  EXPECT_EQ(ReadQuiet(w->callerRead, 20), "");
}

TEST_F(LinuxLineTest, AStoppedSendEndsWhenTheCallerIsGone) {
  // The limit is 60 seconds and the check below allows 30, so an early return can only come from
  // noticing the end of input. The caller's reading end stays open, so a write would not fail.
  auto call = OpenLine(PipeWiring, 3, 60 * 1000);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  WriteAll(w->callerWrite, "\x13");
  CloseFd(w->callerWrite);  // no XON can come any more
  line.Send("never");
  auto start = Clock::now();
  line.Flush();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(line.CarrierLost());
}

TEST_F(LinuxLineTest, AWriteThatNobodyTakesLosesTheCarrierAfterTheLimit) {
  auto call = OpenLine(PipeWiring, 3, 200);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  // No XOFF is involved: the pipe fills up because nobody reads it, and the 200 ms limit must
  // cover that wait too.
  line.Send(std::string(1 << 20, 'x'));  // far more than a pipe holds
  line.Flush();
  EXPECT_TRUE(line.CarrierLost());
}

TEST_F(LinuxLineTest, LargeOutputThroughPartialWritesArrivesWholeAndInOrder) {
  for (const auto& make : {PipeWiring, SocketWiring, PtyWiring}) {
    auto call = OpenLine(make, 0);
    ASSERT_TRUE(call);
    auto& [w, line] = *call;
    std::string bytes;
    // Each block of 256 is shifted by one against the block before: byte 0 is 0, byte 1 is 7, and
    // byte 256 is (1792 + 1) & 0xFF = 1. A lost, repeated or swapped block therefore changes the
    // result.
    for (int i = 0; i < (1 << 20); ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
    std::string got;
    // Without a reader at work during Flush, the megabyte would fill the descriptor and stall.
    // Only this thread touches got until the join.
    std::thread reader([&] {
      char buffer[3000];
      while (got.size() < bytes.size()) {
        pollfd p{w->callerRead, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        ssize_t n = read(w->callerRead, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
      }
    });
    line.Send(bytes);
    line.Flush();
    reader.join();
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two megabyte strings.
    EXPECT_TRUE(got == bytes) << w->name << ": " << got.size() << " bytes of " << bytes.size();
    EXPECT_FALSE(line.CarrierLost()) << w->name;
  }
}

// A caller that sends its keys and then closes its end is still served.
TEST_F(LinuxLineTest, EndOfInputCountsOnceTheKeysAreRead) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Wiring>()> make;
    std::function<void(Wiring&)> close;
  };
  // The ways differ in what remains for the door: the first and third still leave the caller able
  // to read output, the second closes the caller's socket altogether.
  const Case cases[] = {
      {"pipe closed", PipeWiring, [](Wiring& w) { CloseFd(w.callerWrite); }},
      {"socket closed", SocketWiring, [](Wiring& w) { w.CallerHangsUp(); }},
      {"socket half-closed", SocketWiring, [](Wiring& w) { shutdown(w.callerWrite, SHUT_WR); }},
  };
  for (const Case& c : cases) {
    auto call = OpenLine(c.make, 3);
    ASSERT_TRUE(call);
    auto& [w, line] = *call;
    WriteAll(w->callerWrite, "ab");
    c.close(*w);
    // The end of input is already there, but two keys are unread, so the carrier holds. It still
    // holds after a and is lost once b has been taken.
    EXPECT_FALSE(line.CarrierLost()) << c.name;
    EXPECT_EQ(line.ReadByte(), 'a') << c.name;
    EXPECT_FALSE(line.CarrierLost()) << c.name;
    EXPECT_EQ(line.ReadByte(), 'b') << c.name;
    EXPECT_TRUE(line.CarrierLost()) << c.name;
    // No key is left, yet the line must report something pending, or a loop that sleeps until
    // input comes would not notice the hangup.
    EXPECT_TRUE(line.InputPending()) << c.name << ": the next poll must not wait";
  }
}

TEST_F(LinuxLineTest, HalfClosedCallerStillGetsTheOutput) {
  auto call = OpenLine(SocketWiring, 3);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  // Ends only the caller's sending direction; the line must not take the end of input as a reason
  // to discard output.
  shutdown(w->callerWrite, SHUT_WR);
  line.Send("goodbye");
  line.Flush();
  EXPECT_EQ(ReadCount(w->callerRead, 7), "goodbye");
}

TEST_F(LinuxLineTest, PtyHangUpLosesTheCarrier) {
  auto call = OpenLine(PtyWiring, 3);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  EXPECT_FALSE(line.CarrierLost());
  w->CallerHangsUp();
  // Nothing calls Receive after the hangup, so CarrierLost has to find it out by itself. No keys
  // are waiting that could hold it back.
  EXPECT_TRUE(line.CarrierLost());
}

TEST_F(LinuxLineTest, AFailedWriteLosesTheCarrier) {
  for (const auto& make : {PipeWiring, SocketWiring}) {
    auto call = OpenLine(make, 3);
    ASSERT_TRUE(call);
    auto& [w, line] = *call;
    // The unread keys matter: the end of input alone does not count while they wait, so the loss
    // reported below must come from the failed write.
    WriteAll(w->callerWrite, "queued");
    EXPECT_TRUE(line.ByteWaiting());
    w->CallerHangsUp();  // nobody reads the door's output any more
    line.Send("hello");
    line.Flush();  // SIGPIPE is ignored: the write fails instead
    EXPECT_TRUE(line.CarrierLost()) << w->name;
  }
}

TEST_F(LinuxLineTest, SighupLosesTheCarrierAtTheNextPoll) {
  auto call = OpenLine(PipeWiring, 3);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  WriteAll(w->callerWrite, "waiting keys");
  EXPECT_FALSE(line.CarrierLost());
  // raise returns after the handler has run, so the next call can already see the signal. Unlike
  // an end of input, it counts although twelve keys are unread.
  raise(SIGHUP);
  EXPECT_TRUE(line.CarrierLost());
  EXPECT_TRUE(line.InputPending());
}

TEST_F(LinuxLineTest, LoweringDtrHangsUp) {
  for (const auto& make : AllWirings) {
    auto call = OpenLine(make, 3);
    ASSERT_TRUE(call);
    auto& [w, line] = *call;
    // Still buffered when DTR drops, so it must be discarded and not flushed on the way out.
    line.Send("dropped");
    line.SetDTR(false);
    EXPECT_TRUE(line.CarrierLost()) << w->name;
    line.Send("after");
    line.Flush();
    line.ClosePort();
    // The caller's side sees the end of the line and none of the output.
    char buffer[64];
    // A hangup or end of file also makes poll return 1. The Wiring has not closed its door ends at
    // this point, so the end seen here comes from what the line did.
    pollfd p{w->callerRead, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1) << w->name;
    ssize_t n = read(w->callerRead, buffer, sizeof buffer);
    // read gives 0 at end of file or -1 on an error. The max keeps -1 from becoming an enormous
    // string length in the message.
    EXPECT_LE(n, 0) << w->name << ": read " << std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  }
}

TEST_F(LinuxLineTest, UseSocketTakesOnlyASocket) {
  auto pipes = PipeWiring();
  auto sockets = SocketWiring();
  ASSERT_TRUE(pipes && sockets);
  LinuxLine line(pipes->doorIn, pipes->doorOut);
  // The descriptor is open but is a pipe, so being open is not enough. After the three refusals
  // the line must still accept a real socket.
  EXPECT_FALSE(line.UseSocket(pipes->doorIn));
  EXPECT_FALSE(line.UseSocket(-1));
  EXPECT_FALSE(line.UseSocket(987));  // not open
  EXPECT_TRUE(line.UseSocket(sockets->doorIn));
  line.OpenPort(3);
  line.Send("on the socket");
  line.Flush();
  // The accepted socket replaces the pipes given to the constructor, for which the next check
  // expects silence.
  EXPECT_EQ(ReadCount(sockets->callerRead, 13), "on the socket");
  EXPECT_EQ(ReadQuiet(pipes->callerRead, 20), "");
}

struct TelnetCase {
  const char* name;
  std::string wire;
  std::string expected;
};

// Each case is sent in two pieces, split at every position, so every
// command is also seen split across two reads.
TEST_F(LinuxLineTest, TelnetCommandsOnTheDoor32SocketAreConsumed) {
  // A std::string and not a literal, so that + joins the pieces.
  const std::string iac = "\xFF";
  // In the option byte 255 case, FF FD FF z, the second FF is the option of the command and does
  // not start a new one, so z is left. Wires and results holding a NUL are built with an explicit
  // length, because a plain literal would end there.
  const TelnetCase cases[] = {
      {"plain text", "hello", "hello"},
      {"IAC IAC is a data 255", "a" + iac + iac + "b", "a\xFF" "b"},
      {"WILL ECHO", "a" + iac + "\xFB\x01" "b", "ab"},
      {"WONT, DO, DONT", iac + "\xFC\x03" + iac + "\xFD\x18" + iac + "\xFE\x1F" "x", "x"},
      {"option byte 255", iac + "\xFD" + iac + "z", "z"},
      {"subnegotiation", "a" + iac + "\xFA\x18\x00" "ANSI" + iac + "\xF0" "b", "ab"},
      {"IAC IAC inside a subnegotiation", iac + "\xFA\x18" + iac + iac + "x" + iac + "\xF0" "y", "y"},
      {"two-byte commands", iac + "\xF1" "a" + iac + "\xF9" "b" + iac + "\xF0" "c", "abc"},
      {"CR NUL is a CR", std::string("1\r\0" "2", 4), "1\r2"},
      {"CR LF is a CR", "1\r\n2", "1\r2"},
      {"a lone LF and NUL stay", std::string("\n\0", 2), std::string("\n\0", 2)},
      {"XON and XOFF consumed", "a\x13\x11" "b", "ab"},
  };
  for (const TelnetCase& c : cases) {
    // Both ends are included, so hello gives six splits, two of them with an empty piece. With an
    // empty piece, Receive has to return though nothing has come.
    for (size_t split = 0; split <= c.wire.size(); ++split) {
      auto w = SocketWiring();
      ASSERT_TRUE(w);
      // A new line for each split, since a command left half read would carry over into the next
      // round.
      LinuxLine line;
      ASSERT_TRUE(line.UseSocket(w->doorIn));
      line.OpenPort(3);
      std::string got;
      for (const std::string& piece : {c.wire.substr(0, split), c.wire.substr(split)}) {
        WriteAll(w->callerWrite, piece);
        line.Receive();
        while (line.ByteWaiting()) got += static_cast<char>(line.ReadByte());
      }
      EXPECT_EQ(got, c.expected) << c.name << ", split at " << split;
    }
  }
}

// A telnet end of line, CR LF or CR NUL, reaches the door as its CR alone
// whatever the wiring, also when the pair is split across two reads.
TEST_F(LinuxLineTest, TheByteAfterACrIsDroppedOnEveryWiring) {
  // A second CR is kept and starts a pair of its own: CR CR LF gives CR CR. Only one byte is
  // dropped for a CR, so CR LF LF gives CR LF.
  const TelnetCase cases[] = {
      {"CR LF", "1\r\n2", "1\r2"},
      {"CR NUL", std::string("1\r\0" "2", 4), "1\r2"},
      {"CR LF twice", "\r\n\r\n", "\r\r"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"only the first LF after a CR", "\r\n\n", "\r\n"},
      {"a lone LF and NUL stay", std::string("a\n\0" "b", 4), std::string("a\n\0" "b", 4)},
      {"LF CR stays LF CR", "\n\r", "\n\r"},
  };
  for (const auto& make : AllWirings) {
    for (const TelnetCase& c : cases) {
      for (size_t split = 0; split <= c.wire.size(); ++split) {
        auto call = OpenLine(make, 3);
        ASSERT_TRUE(call);
        auto& [w, line] = *call;
        std::string got;
        for (const std::string& piece : {c.wire.substr(0, split), c.wire.substr(split)}) {
          WriteAll(w->callerWrite, piece);
          // Draining between the pieces puts the halves of a split pair in separate reads, so the
          // line must remember the CR even after the door has taken it.
          got += ReadQuietFromLine(line, 10);
        }
        EXPECT_EQ(got, c.expected) << w->name << ": " << c.name << ", split at " << split;
      }
    }
  }
}

TEST_F(LinuxLineTest, Door32SocketSendsAData255AsIacIac) {
  auto w = SocketWiring();
  ASSERT_TRUE(w);
  LinuxLine line;
  ASSERT_TRUE(line.UseSocket(w->doorIn));
  line.OpenPort(3);
  line.Send("a\xFF" "b\xFF\xFF");
  line.Flush();
  // Three of the five bytes are 255 and go out doubled: 2 + 3 * 2 = 8.
  EXPECT_EQ(ReadCount(w->callerRead, 8), "a\xFF\xFF" "b\xFF\xFF\xFF\xFF");
}

// A relay socket (-RAW): the BBS has done the telnet work, so a caller's
// 255 is one key and the door's 255 goes out once, whichever comes first,
// SetRaw or the socket.
TEST_F(LinuxLineTest, ARawSocketHasNoTelnetLayer) {
  for (bool rawFirst : {true, false}) {
    auto w = SocketWiring();
    ASSERT_TRUE(w);
    LinuxLine line;
    if (rawFirst) line.SetRaw(true);
    ASSERT_TRUE(line.UseSocket(w->doorIn));
    if (!rawFirst) line.SetRaw(true);
    line.OpenPort(3);
    // The same bytes on a line with the telnet layer would lose the command FF FB 01; here all
    // five are keys.
    WriteAll(w->callerWrite, "\xFF" "1\xFF\xFB\x01");
    EXPECT_EQ(DoorReads(line, 5), "\xFF" "1\xFF\xFB\x01") << rawFirst;
    line.Send("a\xFF" "b");
    line.Flush();
    // Reads until quiet and not for a count, so a doubled 255 would be seen.
    EXPECT_EQ(ReadQuiet(w->callerRead, 50), "a\xFF" "b") << rawFirst;
  }
}

TEST_F(LinuxLineTest, PlainSocketIsUsedAsItIs) {
  auto call = OpenLine(SocketWiring, 0);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  WriteAll(w->callerWrite, "\xFF\xFB\x01\r");
  // A socket given to the constructor gets no telnet handling, unlike one given to UseSocket
  // without SetRaw.
  EXPECT_EQ(DoorReads(line, 4), "\xFF\xFB\x01\r");
  line.Send("\xFF");
  line.Flush();
  EXPECT_EQ(ReadQuiet(w->callerRead, 50), "\xFF");
}

// The bytes before the one wanted go without a read of their own; when it
// has not come yet, what waits goes and the rest is read at the next poll.
TEST_F(LinuxLineTest, DropUntilTakesTheBytesBeforeTheOneWanted) {
  auto call = OpenLine(PipeWiring, 3);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  WriteAll(w->callerWrite, "abc\rdef");
  ASSERT_TRUE(line.ByteWaiting());
  // The three bytes before the CR go and the CR stays, so the second call finds it in front and
  // drops nothing.
  EXPECT_EQ(line.DropUntil('\r'), 3u);
  EXPECT_EQ(line.DropUntil('\r'), 0u);
  EXPECT_EQ(DoorReads(line, 4), "\rdef");
  WriteAll(w->callerWrite, std::string(20000, 'k') + "\r");  // more than the ring holds
  ASSERT_TRUE(line.ByteWaiting());
  size_t dropped = 0;
  // ByteWaiting refills the buffer for each round. n starts at 1 to enter the loop, and 0 ends it
  // once the CR is in front.
  for (size_t n = 1; n > 0 && line.ByteWaiting();) dropped += n = line.DropUntil('\r');
  EXPECT_EQ(dropped, 20000u);
  EXPECT_EQ(line.ReadByte(), '\r');
}

TEST_F(LinuxLineTest, FlushInputDropsEverythingReceived) {
  auto call = OpenLine(PipeWiring, 3);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  WriteAll(w->callerWrite, std::string(20000, 'k'));  // more than the ring holds
  EXPECT_TRUE(line.ByteWaiting());
  // Has to empty the pipe as well as the buffer; otherwise the remaining keys would show up at the
  // next ByteWaiting.
  line.FlushInput();
  EXPECT_FALSE(line.ByteWaiting());
  WriteAll(w->callerWrite, "n");
  EXPECT_EQ(DoorReads(line, 1), "n");
}

TEST_F(LinuxLineTest, AFullReceiveBufferLosesNothing) {
  auto call = OpenLine(PipeWiring, 0);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  std::string bytes;
  for (int i = 0; i < 30000; ++i) bytes += static_cast<char>('a' + i % 26);
  // All 30000 bytes are written before anything is read, so they must fit in the pipe. What the
  // line has no room for must stay there until ReadByte frees space.
  WriteAll(w->callerWrite, bytes);
  EXPECT_TRUE(DoorReads(line, bytes.size()) == bytes);
}

// A flood fills the receive buffer; taking a key and writing its echo, as
// a key poll does, never reads the line for the room that one key freed:
// the buffer is filled again in blocks once it runs below half, and every
// byte still arrives in order.
TEST_F(LinuxLineTest, AFloodIsReadInBlocksNeverAByteForAKey) {
  auto call = OpenLine(PipeWiring, 3);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  fcntl(w->callerWrite, F_SETPIPE_SZ, 1 << 16);
  std::string bytes;
  for (int i = 0; i < 40000; ++i) bytes += static_cast<char>('a' + i % 26);
  std::thread caller([&] { WriteAll(w->callerWrite, bytes); });
  auto pending = [&] {
    int n = 0;
    ioctl(w->doorIn, FIONREAD, &n);
    return n;
  };
  std::string got;
  std::vector<int> reads;  // how much each refill took from the line
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (got.size() < bytes.size() && Clock::now() < deadline) {
    int before = pending();
    if (!line.ByteWaiting()) {
      pollfd p{w->doorIn, POLLIN, 0};
      poll(&p, 1, 50);
      line.AfterPoll(p.revents);
      continue;
    }
    got += static_cast<char>(line.ReadByte());
    line.Send("x");
    line.Flush();
    int after = pending();
    if (after < before) reads.push_back(before - after);
    ReadQuiet(w->callerRead, 0);
  }
  caller.join();
  EXPECT_TRUE(got == bytes);
  ASSERT_FALSE(reads.empty());
  // Only the last refill may be short: the flood's tail.
  for (size_t i = 0; i + 1 < reads.size(); ++i) EXPECT_GE(reads[i], 4096) << "refill " << i;
}

// Waiting to write while the caller's bytes keep coming: the wait sleeps
// until the line takes more, instead of waking for the input it will not
// read yet (the buffer holds keys enough).
TEST_F(LinuxLineTest, AWaitToWriteDoesNotSpinOnWaitingInput) {
  auto call = OpenLine(PipeWiring, 0, 300);
  ASSERT_TRUE(call);
  auto& [w, line] = *call;
  WriteAll(w->callerWrite, std::string(20000, 'k'));
  ASSERT_TRUE(line.ByteWaiting());
  // Nobody reads the output: it fills the pipe, then the send waits.
  auto syscalls = [] {
    std::ifstream io("/proc/self/io");
    std::string field;
    long reads = 0, writes = 0;
    while (io >> field) {
      if (field == "syscr:") io >> reads;
      if (field == "syscw:") io >> writes;
    }
    return reads + writes;
  };
  long before = syscalls();
  line.Send(std::string(1 << 20, 'o'));
  line.Flush();
  long calls = syscalls() - before;
  EXPECT_TRUE(line.CarrierLost());  // given up after the limit
  EXPECT_LT(calls, 100) << "reads and writes while waiting";
}

}  // namespace
