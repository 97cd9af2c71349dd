#include "platform/time/linux_idle.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/line/linux_line.h"
#include "platform/console/local_console.h"
#include "platform/time/signals.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  void Put(std::string_view bytes) const {
    ASSERT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

// The caller on a pair of pipes, the line open as a BBS start leaves it.
struct Caller {
  Pipe in, out;
  platform::LinuxLine line{in.read, out.write};
  Caller() { line.OpenPort(3); }
};

Clock::duration TimeOf(const std::function<void()>& action) {
  auto start = Clock::now();
  action();
  return Clock::now() - start;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

class LinuxIdleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InstallSignalHandling();
    platform::ClearHangupSignal();
  }
};

TEST_F(LinuxIdleTest, ReturnsAtOnceWhenTheCallerHasSentSomething) {
  Caller caller;
  platform::LinuxIdle idle(caller.line, nullptr);
  caller.in.Put("ab");
  // Waiting in the kernel, then waiting in the receive buffer.
  EXPECT_LT(TimeOf([&] { idle.IdleWait(10000); }), milliseconds(5000));
  EXPECT_EQ(caller.line.ReadByte(), 'a');
  EXPECT_LT(TimeOf([&] { idle.IdleWait(10000); }), milliseconds(5000));
  EXPECT_EQ(caller.line.ReadByte(), 'b');
}

TEST_F(LinuxIdleTest, ReturnsWhenAByteArrivesDuringTheWait) {
  Caller caller;
  platform::LinuxIdle idle(caller.line, nullptr);
  std::thread typist([&] {
    std::this_thread::sleep_for(milliseconds(50));
    caller.in.Put("k");
  });
  EXPECT_LT(TimeOf([&] { idle.IdleWait(20000); }), milliseconds(10000));
  typist.join();
  EXPECT_TRUE(caller.line.InputPending()) << "the byte is read by the wait itself";
  EXPECT_EQ(caller.line.ReadByte(), 'k');
}

TEST_F(LinuxIdleTest, WaitsItsTimeWithoutUsingTheProcessor) {
  Caller caller;
  platform::LinuxIdle idle(caller.line, nullptr);
  double cpuBefore = ThreadCpuMs();
  auto waited = TimeOf([&] {
    for (int i = 0; i < 5; ++i) idle.IdleWait(100);
  });
  double cpuUsed = ThreadCpuMs() - cpuBefore;
  EXPECT_GE(waited, milliseconds(490));
  EXPECT_LT(cpuUsed, 100.0) << "busy waiting";
}

TEST_F(LinuxIdleTest, TheEndOfTheCallersInputEndsTheWait) {
  Caller caller;
  platform::LinuxIdle idle(caller.line, nullptr);
  caller.in.CloseWrite();
  EXPECT_LT(TimeOf([&] {
              for (int i = 0; i < 3; ++i) idle.IdleWait(10000);
            }),
            milliseconds(5000));
  EXPECT_TRUE(caller.line.CarrierLost());
}

TEST_F(LinuxIdleTest, ALineNotYetOpenIsNotRead) {
  Pipe in, out;
  platform::LinuxLine line(in.read, out.write);
  platform::LinuxIdle idle(line, nullptr);
  in.Put("x");
  EXPECT_GE(TimeOf([&] { idle.IdleWait(30); }), milliseconds(30));
  char byte = 0;
  EXPECT_EQ(read(in.read, &byte, 1), 1);  // left for the local console
}

// The local console on pipes: no terminal to measure, keys decoded as on
// one.
struct Local {
  Pipe keys, screen, errors;
  platform::LocalConsole console{keys.read, screen.write, errors.write};
  Local() { EXPECT_EQ(console.Open(), ""); }
  ~Local() { console.Close(); }
};

TEST_F(LinuxIdleTest, ReturnsAtOnceForALocalKey) {
  Caller caller;
  Local local;
  platform::LinuxIdle idle(caller.line, &local.console);
  local.keys.Put("y");
  EXPECT_LT(TimeOf([&] { idle.IdleWait(10000); }), milliseconds(5000));
  EXPECT_TRUE(local.console.InputPending());
  EXPECT_LT(TimeOf([&] { idle.IdleWait(10000); }), milliseconds(5000)) << "a decoded key waits";
  EXPECT_EQ(local.console.ReadKey(), "y");
}

TEST_F(LinuxIdleTest, AnEscapeAloneIsTheEscapeKeyAfterAShortWait) {
  Caller caller;
  Local local;
  platform::LinuxIdle idle(caller.line, &local.console);
  local.keys.Put("\x1B");
  auto waited = TimeOf([&] {
    for (int i = 0; i < 5 && !local.console.InputPending(); ++i) idle.IdleWait(10000);
  });
  EXPECT_LT(waited, milliseconds(5000));
  EXPECT_EQ(local.console.ReadKey(), "\x1B");
}

TEST_F(LinuxIdleTest, WatchesTheLineAndTheLocalKeyboardTogether) {
  Caller caller;
  Local local;
  platform::LinuxIdle idle(caller.line, &local.console);
  std::thread typist([&] {
    std::this_thread::sleep_for(milliseconds(50));
    caller.in.Put("c");
  });
  EXPECT_LT(TimeOf([&] { idle.IdleWait(20000); }), milliseconds(10000));
  typist.join();
  EXPECT_EQ(caller.line.ReadByte(), 'c');
  EXPECT_EQ(local.console.ReadKey(), "");
}

// A signal that comes before the wait begins (not during its poll) still
// ends it at once: the door must not sleep through a hang-up until the tick.
TEST_F(LinuxIdleTest, ASignalJustBeforeTheWaitEndsIt) {
  // Caught only when not ignored from the start (a job in the background).
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  platform::InstallSignalHandling();
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    Caller caller;
    platform::LinuxIdle idle(caller.line, nullptr);
    raise(sig);
    EXPECT_TRUE(platform::HangupSignalled()) << sig;
    EXPECT_LT(TimeOf([&] { idle.IdleWait(20000); }), milliseconds(5000)) << sig;
    platform::ClearHangupSignal();
    EXPECT_GE(TimeOf([&] { idle.IdleWait(30); }), milliseconds(30)) << sig << ": the wake pipe was not emptied";
  }
}

// The caller floods the line, so the idle wait never has to wait: a local
// key is still taken within a few dozen key polls, not after the flood.
TEST_F(LinuxIdleTest, ALocalKeyIsSeenDuringAFlood) {
  Caller caller;
  Local local;
  platform::LinuxIdle idle(caller.line, &local.console);
  caller.in.Put(std::string(60000, 'f'));  // within what a pipe holds
  idle.IdleWait(1000);
  ASSERT_TRUE(caller.line.InputPending());
  local.keys.Put("y");
  std::this_thread::sleep_for(milliseconds(20));
  int polls = 0;
  std::string key;
  for (; polls < 1000 && key.empty(); ++polls) {
    idle.IdleWait(1000);
    key = local.console.ReadKey();
    if (key.empty()) caller.line.ReadByte();
  }
  EXPECT_EQ(key, "y");
  EXPECT_LE(polls, 70);
  EXPECT_TRUE(caller.line.InputPending()) << "the flood is not over yet";
}

}  // namespace
