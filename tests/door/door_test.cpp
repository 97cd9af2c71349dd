// Start-up, keys, line input, the call clock and the status line, against
// the fake platform.
#include "door/door.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/line/linux_line.h"
#include "platform/time/linux_idle.h"
#include "text/text.h"
#include "tests/support/fake_platform.h"
#include "tests/support/door_sys.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"

namespace door {
namespace {
using text::RoundTo32;

using testing_support::DoorSys;
using testing_support::TempDir;

// Runs fn; true when it ended the program instead of returning.
template <typename F>
bool Ends(F fn) {
  try {
    fn();
  } catch (const ProgramEnd&) {
    return true;
  }
  return false;
}

class DoorTest : public ::testing::Test {
 protected:
  // Runs DoorStart; true when it ended the program.
  bool Start(const std::string& tail) { return Ends([&] { door.DoorStart(tail); }); }
  void WriteConfig(const std::string& type = "2") {
    TempDir::Write("VELKO.CFG", "The Board\r\nSam Sysop\r\n\r\n" + type + "\r\n");
  }

  TempDir dir;
  platform::FakePlatform fake;
  Door door{fake.platform};
};

// Every bad start is shown to the sysop and leaves one line in the error
// log: the date and time (the fake clock's), the node, the reason.
TEST_F(DoorTest, BadStartsPrintTheirMessageLogItAndEnd) {
  struct Case {
    const char* name;
    std::string config;  // written as VELKO.CFG when not empty
    std::string tail;
    std::vector<std::string> message;
    std::string logged;
    bool remote;
  } cases[] = {
      {"no config word", "", "LOCAL", {"No config file specified..."},
       "06-15-1995 12:00:00 node 1: No config file specified...", false},
      {"config missing", "", "NOPE.CFG", {"NOPE.CFG not found..."},
       "06-15-1995 12:00:00 node 1: NOPE.CFG not found...", true},
      {"drop file missing", "B\r\nS\r\n\r\n2\r\n", "VELKO.CFG -N5", {"DOOR.SYS not found..."},
       "06-15-1995 12:00:00 node 5: DOOR.SYS not found...", true},
      {"gtuser without port", "B\r\nS\r\n\r\n6\r\n", "VELKO.CFG",
       {"Using the GTUSER.BBS door file you must declare what port you are using.",
        "Example:  VELKO VELKO.CFG -P(port number)"},
       "06-15-1995 12:00:00 node 1: Using the GTUSER.BBS door file you must declare what port you are using. "
       "Example:  VELKO VELKO.CFG -P(port number)",
       true},
  };
  for (const Case& c : cases) {
    platform::FakePlatform f;
    Door d(f.platform);
    if (!c.config.empty()) TempDir::Write("VELKO.CFG", c.config);
    EXPECT_TRUE(Ends([&] { d.DoorStart(c.tail); })) << c.name;
    EXPECT_EQ(f.console.failure, c.message) << c.name;
    EXPECT_EQ(f.console.logged, std::vector<std::string>{c.logged}) << c.name;
    EXPECT_EQ(f.console.remote, c.remote) << c.name;
    EXPECT_FALSE(f.line.open) << c.name;
    EXPECT_TRUE(f.line.sent.empty()) << c.name;
  }
}

// Only bad starts are logged: a call that starts and ends logs nothing.
TEST_F(DoorTest, AGoodStartLogsNothing) {
  WriteConfig();
  TempDir::Write("DOOR.SYS", DoorSys("GR"));
  EXPECT_FALSE(Start("VELKO.CFG"));
  door.DoorExit();
  EXPECT_TRUE(fake.console.logged.empty());
  EXPECT_TRUE(fake.console.remote);
}

// A drop file that cannot be written back ends the call as any other, and
// the sysop learns why from the log (never standard error in a remote start).
TEST_F(DoorTest, AWriteBackThatFailsIsLoggedWithItsReason) {
  WriteConfig();
  TempDir::Write("DOOR.SYS", DoorSys("GR"));
  EXPECT_FALSE(Start("VELKO.CFG -N4"));  // the drop file's node (1) wins
  std::filesystem::remove("DOOR.SYS");
  std::filesystem::create_directory("DOOR.SYS");
  door.DoorExit();
  ASSERT_EQ(fake.console.logged.size(), 1u);
  EXPECT_NE(fake.console.logged[0].find(" node 1: "), std::string::npos) << fake.console.logged[0];
  EXPECT_NE(fake.console.logged[0].find("DOOR.SYS: the drop file could not be written back: "), std::string::npos)
      << fake.console.logged[0];
  EXPECT_TRUE(fake.console.warnings.empty());
}

// Line 7 of the configuration turns the sysop's trace on; without it (or
// with anything else there) the door logs as it always did.
TEST_F(DoorTest, LineSevenOfTheConfigurationTurnsTheTraceOn) {
  struct Case {
    const char* name;
    std::string lines;  // after line 4
    bool trace;
  } cases[] = {
      {"four lines", "", false},
      {"TRACE", "\r\n\r\nTRACE\r\n", true},
      {"any letter case, blanks around", "A\r\nB\r\n  trace \r\n", true},
      {"another word", "\r\n\r\nTRACE ON\r\n", false},
      {"line 5 is an exempt name", "TRACE\r\n", false},
      {"line 8 is not read", "\r\n\r\n\r\nTRACE\r\n", false},
  };
  TempDir::Write("DOOR.SYS", DoorSys("GR"));
  for (const Case& c : cases) {
    platform::FakePlatform f;
    Door d(f.platform);
    TempDir::Write("VELKO.CFG", "The Board\r\nSam Sysop\r\n\r\n2\r\n" + c.lines);
    EXPECT_FALSE(Ends([&] { d.DoorStart("VELKO.CFG"); })) << c.name;
    EXPECT_EQ(d.Tracing(), c.trace) << c.name;
    EXPECT_EQ(f.console.logged.empty(), !c.trace) << c.name;
    d.Trace("a decision");
    bool traced = !f.console.logged.empty() && f.console.logged.back().ends_with("trace: a decision");
    EXPECT_EQ(traced, c.trace) << c.name;
  }
}

// A traced start says which configuration and drop file it read, who calls
// and on what line: lines of the log as the errors are, marked as a trace.
TEST_F(DoorTest, ATracedStartLogsEachDecision) {
  TempDir::Write("VELKO.CFG", "The Board\r\nSam Sysop\r\n\r\n2\r\n\r\n\r\nTRACE\r\n");
  TempDir::Write("DOOR.SYS", DoorSys("GR"));
  EXPECT_FALSE(Start("VELKO.CFG -N3 -RAW"));
  const std::string at = "06-15-1995 12:00:00 node ";
  EXPECT_EQ(fake.console.logged,
            (std::vector<std::string>{
                at + "3: trace: VELKO.CFG: the configuration, drop-file type 2 in the working directory",
                at + "3: trace: the command line: node 3, -RAW",
                at + "3: trace: DOOR.SYS: the drop file, found as DOOR.SYS",
                at + "1: trace: the caller: JOHN SMITH of SPRINGFIELD, IL, node 1, ANSI at 38400, 45 minutes left, "
                     "security 10",
                at + "1: trace: the caller's line: standard input and output (-RAW: no telnet on it)",
            }));
}

// A flood of decisions (a toss of thousands of packets, say) cannot flood
// the log: a run's trace stops after its last line says so.
TEST_F(DoorTest, ARunsTraceIsBounded) {
  TempDir::Write("VELKO.CFG", "The Board\r\nSam Sysop\r\n\r\n2\r\n\r\n\r\nTRACE\r\n");
  EXPECT_FALSE(Start("VELKO.CFG LOCAL"));
  for (int i = 0; i < 3000; ++i) door.Trace(std::string(100000, 'x'));
  ASSERT_EQ(fake.console.logged.size(), platform::MaxTraceLines + 1);
  EXPECT_TRUE(fake.console.logged.back().ends_with(" node 1: trace: 1000 lines; the rest of this run is not traced"))
      << fake.console.logged.back();
  for (const std::string& line : fake.console.logged) EXPECT_LE(line.size(), 40 + platform::MaxTraceLineBytes);
}

TEST_F(DoorTest, UnknownDropTypeNamesTheFileAndTheValue) {
  WriteConfig("9");
  EXPECT_TRUE(Start("velko.cfg"));
  ASSERT_EQ(fake.console.failure.size(), 1u);
  EXPECT_NE(fake.console.failure[0].find("VELKO.CFG"), std::string::npos);
  EXPECT_NE(fake.console.failure[0].find(" 9;"), std::string::npos);
}

TEST_F(DoorTest, LocalModeUsesFixedValuesWithoutADropFile) {
  WriteConfig();
  EXPECT_FALSE(Start("velko.cfg local -P2 -N3"));
  EXPECT_TRUE(door.info.LocalMode);
  EXPECT_EQ(door.info.UserName, "Sam Sysop");
  EXPECT_EQ(door.info.BbsName, "The Board");
  EXPECT_EQ(door.info.TimeLeft, 999);
  EXPECT_EQ(door.info.Security, 100);
  EXPECT_EQ(door.info.BaudText, "LOCAL");
  EXPECT_EQ(door.info.ComPort, 0);
  EXPECT_EQ(door.info.Node, 3);
  EXPECT_EQ(door.info.GraphicsMode, terminal::GraphicsMode::Ansi);
  EXPECT_EQ(door.info.Location, "N/A");
  EXPECT_FALSE(door.info.LineOpen);
  EXPECT_TRUE(fake.console.opened);
  // The window leaves rows 24 and 25 to the status line.
  EXPECT_EQ(door.Screen().WindowBottom(), 23);
  EXPECT_EQ(fake.screen.Char(24, 1), 'S');
  EXPECT_EQ(fake.screen.Attr(24, 1), 0x70);
}

TEST_F(DoorTest, ConsoleTooSmallIsABadStart) {
  WriteConfig();
  fake.console.openError = "The local console needs 80 x 25.";
  EXPECT_TRUE(Start("VELKO.CFG LOCAL"));
  EXPECT_EQ(fake.console.failure, std::vector<std::string>{"The local console needs 80 x 25."});
}

TEST_F(DoorTest, RemoteStartReadsTheDropFileAndOpensTheLine) {
  WriteConfig();
  TempDir::Write("DOOR.SYS", DoorSys("GR"));
  EXPECT_FALSE(Start("VELKO.CFG"));
  EXPECT_EQ(door.info.UserName, "JOHN SMITH");
  EXPECT_EQ(door.info.TimeLeft, 45);
  EXPECT_TRUE(door.info.LineOpen);
  EXPECT_TRUE(fake.line.open);
  EXPECT_TRUE(fake.line.xonXoff);
  // The first clear sends only ESC[2J: the remembered colour starts at 0/0.
  EXPECT_EQ(fake.line.sent, "");  // the line opens after the clear
}

// -S<port>: the BBS listens on a port of this machine. Only a word that is
// -S and digits is the switch; a path with "-S" in it is not.
TEST_F(DoorTest, ServerPortSwitchConnectsTheLine) {
  const struct {
    const char* name;
    std::string tail;
    int port;  // asked of the line; 0 for none
  } cases[] = {
      {"the switch", "VELKO.CFG -S4711", 4711},
      {"lower case", "velko.cfg -s4711", 4711},
      {"anywhere on the line", "-S4711 VELKO.CFG -N2", 4711},
      {"the last one counts", "VELKO.CFG -S1 -S65535", 65535},
      {"a path with -S in it", "MY-STUFF/VELKO.CFG", 0},
      {"letters after -S", "VELKO.CFG -SETUP", 0},
      {"-S inside a word", "VELKO.CFG X-S4711", 0},
      {"no number", "VELKO.CFG -S", 0},
  };
  WriteConfig();
  std::filesystem::create_directory("my-stuff");
  std::filesystem::copy_file("VELKO.CFG", "my-stuff/velko.cfg");
  TempDir::Write("DOOR.SYS", DoorSys("GR"));
  for (const auto& c : cases) {
    platform::FakePlatform f;
    Door d(f.platform);
    EXPECT_FALSE(Ends([&] { d.DoorStart(c.tail); })) << c.name;
    EXPECT_EQ(f.line.connectedPort, c.port) << c.name;
    EXPECT_TRUE(d.info.LineOpen) << c.name;
  }
}

// -RAW: the BBS relays the caller with the telnet work done. Like -S it is
// a word of its own, never found inside another.
TEST_F(DoorTest, RawSwitchIsAWholeWord) {
  const struct {
    const char* name;
    std::string tail;
    bool raw;
  } cases[] = {
      {"the switch", "VELKO.CFG -RAW", true},
      {"lower case, before the file", "-raw velko.cfg -S4711", true},
      {"none", "VELKO.CFG -N2", false},
      {"letters after it", "VELKO.CFG -RAWX", false},
      {"inside a word", "VELKO.CFG X-RAW", false},
  };
  WriteConfig("8");
  TempDir::Write("DOOR32.SYS", "2\r\n5\r\n38400\r\nVelko\r\n1\r\nJOHN\r\nJOHN\r\n10\r\n45\r\n1\r\n1\r\n");
  for (const auto& c : cases) {
    platform::FakePlatform f;
    Door d(f.platform);
    EXPECT_NO_THROW(d.DoorStart(c.tail)) << c.name;
    EXPECT_EQ(f.line.raw, c.raw) << c.name;
    EXPECT_TRUE(d.info.LineOpen) << c.name;
  }
}

TEST_F(DoorTest, ServerPortSwitchTakesPrecedenceOverTheDoor32Handle) {
  WriteConfig("8");
  TempDir::Write("DOOR32.SYS", "2\r\n5\r\n38400\r\nVelko\r\n1\r\nJOHN\r\nJOHN\r\n10\r\n45\r\n1\r\n1\r\n");
  EXPECT_FALSE(Start("VELKO.CFG -S4711"));
  EXPECT_EQ(fake.line.connectedPort, 4711);
  EXPECT_TRUE(door.info.LineOpen);
}

TEST_F(DoorTest, ServerPortSwitchIsIgnoredInLocalMode) {
  WriteConfig();
  EXPECT_FALSE(Start("VELKO.CFG LOCAL -S4711"));
  EXPECT_EQ(fake.line.connectedPort, 0);
}

TEST_F(DoorTest, ServerPortThatCannotBeReachedIsABadStart) {
  const struct {
    const char* name;
    std::string tail;
    std::string refusal;  // what the line answers
    std::string message;
  } cases[] = {
      {"refused", "VELKO.CFG -S4711", "Connection refused",
       "Cannot connect to 127.0.0.1:4711 (-S4711): Connection refused..."},
      {"port 0", "VELKO.CFG -S0", "", "-S0: the port must be 1 to 65535..."},
      {"past the last port", "VELKO.CFG -S65536", "", "-S65536: the port must be 1 to 65535..."},
      {"a run of digits", "VELKO.CFG -S99999999999999999999", "",
       "-S99999999999999999999: the port must be 1 to 65535..."},
  };
  WriteConfig();
  TempDir::Write("DOOR.SYS", DoorSys("GR"));
  for (const auto& c : cases) {
    platform::FakePlatform f;
    f.line.connectError = c.refusal;
    Door d(f.platform);
    EXPECT_TRUE(Ends([&] { d.DoorStart(c.tail); })) << c.name;
    EXPECT_EQ(f.console.failure, std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(f.console.logged, std::vector<std::string>{"06-15-1995 12:00:00 node 1: " + c.message}) << c.name;
    EXPECT_FALSE(f.line.open) << c.name;
    EXPECT_EQ(f.line.sent, "") << c.name;
    EXPECT_EQ(TempDir::Read("DOOR.SYS"), DoorSys("GR")) << c.name;
  }
}

TEST_F(DoorTest, CarrierLossEndsThePollAndWritesTheDropFileBack) {
  WriteConfig();
  TempDir::Write("DOOR.SYS", DoorSys("GR", 45, 10, "\n"));
  ASSERT_FALSE(Start("VELKO.CFG"));
  door.info.TimeLeft = 30;
  int16_t source = 7;
  EXPECT_TRUE(Ends([&] { door.GetKey(source); }));
  EXPECT_FALSE(fake.line.open);
  EXPECT_EQ(TempDir::Read("DOOR.SYS"), DoorSys("GR", 30, 10, "\n"));
}

// A door with a caller on the line, started by hand.
class PollTest : public ::testing::Test {
 protected:
  PollTest() {
    door.info.GraphicsMode = terminal::GraphicsMode::Ansi;
    door.info.LineOpen = true;
    door.info.TimeLeft = 45;
    door.Screen().LocalScreenInit();
    door.Screen().SetWindow(1, 1, 80, 23);
    door.LastActivityTime = door.LastTickTime = static_cast<int32_t>(door.ClockSeconds());
    fake.line.dropWhenEmpty = false;
  }

  platform::FakePlatform fake;
  Door door{fake.platform};
};

TEST_F(PollTest, NoKeyLeavesTheSourceAlone) {
  int16_t source = 7;
  EXPECT_EQ(door.GetKey(source), "");
  EXPECT_EQ(source, 7);
}

TEST_F(PollTest, ALocalKeyWinsOverAWaitingByte) {
  fake.keyboard.Press("a");
  fake.line.Type("b");
  int16_t source = 7;
  EXPECT_EQ(door.GetKey(source), "a");
  EXPECT_EQ(source, 1);
  EXPECT_EQ(door.GetKey(source), "b");
  EXPECT_EQ(source, 0);
}

TEST_F(PollTest, CallerBytesComeUnchangedOneAtATime) {
  fake.line.Type(std::string("\0\x1b[A", 4));
  int16_t source = 7;
  EXPECT_EQ(door.GetKey(source), std::string(1, '\0'));
  EXPECT_EQ(door.GetKey(source), "\x1b");
  EXPECT_EQ(door.GetKey(source), "[");
}

struct LineCase {
  const char* name;
  int maxLength;
  std::string initial;
  std::string echo;
  std::string autoReturn;
  std::vector<std::string> keys;
  std::string result;
  std::string sent;  // what the caller receives
};

TEST_F(PollTest, InputLineEditsAsTheCallerTypes) {
  const std::string red = "\x1b[1;31;40m";
  const std::string black = "\x1b[0;30;40m";
  LineCase cases[] = {
      {"initial text then enter", 5, "ABC  ", "", "N", {"\r"}, "ABC", red + "ABC  \x1b[2D" + black},
      {"one key returns at once", 1, "", "", "Y", {" ", "7"}, "7", red + " \x1b[D7"},
      {"enter on an empty one-key field", 1, "", "", "Y", {"\r"}, "", red + " \x1b[D" + black},
      {"backspace on empty sends nothing", 3, "", "", "N", {"\b", "\r"}, "", red + "   \x1b[3D" + black},
      {"no typing beyond the field", 2, "", "", "N", {"1", "2", "3", "\r"}, "12", red + "  \x1b[2D12" + black},
      {"echo mask", 5, "", "*", "N", {"a", "b", "\r"}, "ab", red + "     \x1b[5D**" + black},
      {"backspace erases", 5, "", "", "N", {"1", "2", "\b", "\r"}, "1",
       red + "     \x1b[5D12\x1b[D \x1b[D" + black},
      {"DEL is backspace", 5, "", "", "N", {"1", "\x7f", "\r"}, "", red + "     \x1b[5D1\x1b[D \x1b[D" + black},
      {"ESC and extended keys ignored", 5, "", "", "N", {"\x1b", std::string("\0H", 2), "x", "\r"}, "x",
       red + "     \x1b[5Dx" + black},
      {"tab is stored, NUL is not", 5, "", "", "N", {"\t", std::string(1, '\0'), "7", "\r"}, "\t7",
       red + "     \x1b[5D\t7" + black},
      {"initial longer than the field", 2, "ABCD", "", "N", {"\r"}, "AB", red + "AB\x1b[0D" + black},
  };
  for (const LineCase& c : cases) {
    platform::FakePlatform f;
    Door d(f.platform);
    d.info.GraphicsMode = terminal::GraphicsMode::Ansi;
    d.info.LineOpen = true;
    d.Screen().LocalScreenInit();
    d.Screen().SetWindow(1, 1, 80, 23);
    f.line.dropWhenEmpty = false;
    for (const std::string& k : c.keys) {
      if (k.size() == 2) {
        f.keyboard.Press(k);
      } else {
        f.line.Type(k);
      }
    }
    std::string got = d.InputLine(c.maxLength, 12, 0, c.initial, c.echo, c.autoReturn);
    EXPECT_EQ(got, c.result) << c.name;
    EXPECT_EQ(f.line.sent, c.sent) << c.name;
    EXPECT_FALSE(f.screen.CursorShown()) << c.name;
  }
}

TEST_F(PollTest, IdleCallerIsDroppedAtTheTickBeforeAMinuteIsTaken) {
  // Nothing typed or sent: each idle wait lasts until the next tick.
  EXPECT_TRUE(Ends([&] { door.WaitKey(); }));
  EXPECT_EQ(door.info.TimeLeft, 45 - 2);  // ticks at ~61 s and ~122 s; dropped at ~183 s
  EXPECT_FALSE(fake.line.open);
  EXPECT_EQ(fake.idle.waits, 3);  // one wake-up a minute
  EXPECT_GE(fake.clock.elapsedMs, 180000);
  EXPECT_LT(fake.clock.elapsedMs, 184000);
}

TEST_F(PollTest, TheLastMinuteEndsTheCall) {
  door.info.TimeLeft = 1;
  EXPECT_TRUE(Ends([&] { door.WaitKey(); }));
  EXPECT_EQ(door.info.TimeLeft, 0);
  // In the second the tick is due, after one wait.
  EXPECT_EQ(fake.idle.waits, 1);
  EXPECT_GE(fake.clock.elapsedMs, 60000);
  EXPECT_LE(fake.clock.elapsedMs, 61000);
}

// The tick comes in the poll that ends the wait for it, whatever part of a
// second the call started in, and counts across midnight: the last minute
// ends the call after one wait.
TEST_F(PollTest, TheTickComesInTheSecondItIsDue) {
  constexpr int64_t Noon = 12 * 3600 * 1000;
  constexpr int64_t Midnight = 24 * 3600 * 1000;
  struct Case {
    const char* name;
    int64_t startMs;  // time of day of the start
  } cases[] = {
      {"on the second", Noon},
      {"at .49", Noon + 490},
      {"at .50", Noon + 500},
      {"at .51", Noon + 510},
      {"at .99", Noon + 990},
      {"at 1.50", Noon + 1500},
      {"30 s before midnight", Midnight - 30000},
      {"0.3 s before midnight", Midnight - 300},
      {"60.4 s before midnight", Midnight - 60400},
  };
  for (const Case& c : cases) {
    platform::FakePlatform f;
    Door d(f.platform);
    d.info.LineOpen = true;
    d.info.TimeLeft = 1;
    f.line.dropWhenEmpty = false;
    f.clock.msSinceMidnight = c.startMs;
    d.LastActivityTime = d.LastTickTime = RoundTo32(d.ClockSeconds());
    EXPECT_TRUE(Ends([&] { d.WaitKey(); })) << c.name;
    EXPECT_EQ(d.info.TimeLeft, 0) << c.name;
    EXPECT_GE(f.clock.elapsedMs, 60000) << c.name;
    EXPECT_LE(f.clock.elapsedMs, 61100) << c.name;
    EXPECT_EQ(f.idle.waits, 1) << c.name;
  }
}

// The last activity is stored rounded to the nearest second, so at a tick
// it may lie up to half a second ahead of the clock: that is no idle time,
// not a passed midnight. Each case: output at one time, then a key poll at
// another in which the tick is due.
TEST_F(PollTest, ActivityRoundedAheadOfTheClockIsNotIdle) {
  constexpr int64_t Noon = 12 * 3600 * 1000;
  constexpr int64_t Midnight = 24 * 3600 * 1000;
  struct Case {
    const char* name;
    int64_t activityMs;  // time of day of the output
    int64_t tickMs;      // time of day of the poll that ticks
    bool ends;
  } cases[] = {
      {"activity at .49", Noon + 60490, Noon + 60490, false},
      {"activity at .50 of an even second", Noon + 60500, Noon + 60500, false},
      {"activity at .50 of an odd second", Noon + 61500, Noon + 61500, false},
      {"activity at .51", Noon + 60510, Noon + 60510, false},
      {"activity at .99", Noon + 60990, Noon + 60990, false},
      {"activity at .51, tick at .99", Noon + 60510, Noon + 60990, false},
      {"across midnight 23:59:59.7 to 00:00:00.2", Midnight - 300, 200, false},
      {"across midnight 23:59:59.7 to 00:00:01.2", Midnight - 300, 1200, false},
      {"00:00:00.6 to 00:00:00.9", 600, 900, false},
      {"00:00:00.6 to 00:00:01.05", 600, 1050, false},
      {"a true 180 s idle", Noon + 700, Noon + 181000, true},
      {"179.99 s idle", Noon + 700, Noon + 180990, false},
      {"180 s idle across midnight", Midnight - 100000, 80000, true},
  };
  for (const Case& c : cases) {
    platform::FakePlatform f;
    Door d(f.platform);
    d.info.GraphicsMode = terminal::GraphicsMode::Ansi;
    d.info.LineOpen = true;
    d.info.TimeLeft = 45;
    f.line.open = true;
    f.line.dropWhenEmpty = false;
    f.clock.msSinceMidnight = c.activityMs;
    d.SendRaw("x");
    f.clock.msSinceMidnight = c.tickMs;
    // The tick is due at this poll.
    int32_t tickSecond = RoundTo32(static_cast<double>(c.tickMs) / 1000.0);
    d.LastTickTime = (tickSecond - 61 + 86400) % 86400;
    int16_t source = 0;
    EXPECT_EQ(Ends([&] { d.GetKey(source); }), c.ends) << c.name;
    EXPECT_EQ(d.info.TimeLeft, c.ends ? 45 : 44) << c.name;
    EXPECT_EQ(f.line.open, !c.ends) << c.name;
  }
}

// A caller who types 1 and backspace every tenth of a second for five
// minutes is never taken for idle: the minutes go, the call stays.
TEST_F(PollTest, KeysEveryTenthOfASecondKeepTheCallForFiveMinutes) {
  fake.line.open = true;
  for (int64_t at = 100; at < 300000; at += 100) fake.idle.ArriveAt(at, (at / 100) % 2 ? "1" : "\b");
  fake.idle.ArriveAt(300000, "\r");
  std::string line;
  EXPECT_FALSE(Ends([&] { line = door.InputLine(5, 15, 0, "", "", "N"); }));
  EXPECT_EQ(line, "1");
  EXPECT_EQ(fake.clock.elapsedMs, 300000);
  EXPECT_EQ(door.info.TimeLeft, 45 - 4);  // ticks at ~61, ~122, ~183 and ~244 s
  EXPECT_TRUE(fake.line.open);
}

TEST_F(PollTest, ZeroMinutesRunUntilTheFirstTick) {
  door.info.TimeLeft = 0;
  EXPECT_TRUE(Ends([&] { door.WaitKey(); }));
  EXPECT_EQ(door.info.TimeLeft, -1);
}

TEST_F(PollTest, ClockSecondsAfterMidnightIsPastTheDay) {
  fake.clock.msSinceMidnight = 500;
  EXPECT_FLOAT_EQ(door.ClockSeconds(), 86400.5f);
  fake.clock.msSinceMidnight = 3600 * 1000 + 250;
  EXPECT_FLOAT_EQ(door.ClockSeconds(), 3600.25f);
}

// At a wait for ENTER the bytes before the CR change nothing: a flood of
// them is taken in a poll or two, and the caller sees the same bytes.
TEST_F(PollTest, AWaitForEnterTakesAFloodInBulk) {
  struct Waited {
    std::string sent, left;
    int waits = 0;
    bool activity = false;
  };
  auto wait = [](const std::string& typed) {
    platform::FakePlatform f;
    Door d(f.platform);
    d.info.GraphicsMode = terminal::GraphicsMode::Ansi;
    d.info.LineOpen = true;
    d.info.TimeLeft = 45;
    d.Screen().LocalScreenInit();
    f.line.open = true;
    f.line.dropWhenEmpty = false;
    f.line.Type(typed);
    f.clock.Advance(5000);
    d.WaitEnter("|WHit ENTER", 15, 0, 22, 30);
    return Waited{f.line.sent, std::string(f.line.input.begin(), f.line.input.end()), f.idle.waits,
                  d.LastActivityTime == RoundTo32(d.ClockSeconds())};
  };
  Waited quiet = wait("\rafter");
  Waited flooded = wait(std::string(100000, 'x') + "\rafter");
  EXPECT_LE(flooded.waits, 3);
  EXPECT_EQ(flooded.left, "after");
  EXPECT_EQ(flooded.sent, quiet.sent);
  EXPECT_TRUE(flooded.activity);
}

TEST_F(PollTest, StatusLineLayout) {
  door.info.UserName = "JOHN SMITH";
  door.info.Location = "SPRINGFIELD, IL";
  door.info.Security = 10;
  door.info.Node = 1;
  door.info.BaudText = "2400";
  door.DrawStatusLine();
  auto row = [&](int r) { return testing_support::ScreenRow(fake.screen, r); };
  EXPECT_EQ(row(24), "JOHN SMITH" + std::string(20, ' ') + " TL:[45]    SL:[10]    NN:[1]    BR:[2400]" +
                         std::string(8, ' '));
  EXPECT_EQ(row(25), "SPRINGFIELD, IL" + std::string(15, ' ') +
                         " [F7-Exit]   [F8-Dos]   [F9-Hangup]   [F10-Chat]  ");
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(fake.screen.Attr(24, c), 0x70);

  door.info.UserName = std::string(35, 'N');
  door.info.BaudText = "A VERY LONG SPEED TEXT";
  door.DrawStatusLine();
  EXPECT_EQ(row(24).substr(0, 31), std::string(30, 'N') + " ");
  EXPECT_EQ(row(24).size(), 80u);
}

// ---- A flood of keys ------------------------------------------------------

// What a line input leaves: the line, every byte sent and what the local
// screen shows.
struct Typed {
  std::string line, sent;
  std::array<uint16_t, 80 * 25> cells;
  int cursorRow = 0, cursorCol = 0;
  int flushes = 0;
};

// The keys waiting all at once (a paste, a flood), or each typed while the
// door waits for it; from the caller or from the sysop's keyboard.
Typed TypeIntoALine(terminal::GraphicsMode mode, const std::string& echo, const std::string& keys, bool flood,
                    bool fromSysop) {
  platform::FakePlatform f;
  Door d(f.platform);
  d.info.GraphicsMode = mode;
  d.SetGraphicsMode(mode);
  d.info.LineOpen = true;
  d.info.TimeLeft = 45;
  d.Screen().LocalScreenInit();
  d.Screen().SetWindow(1, 1, 80, 23);
  d.LastActivityTime = d.LastTickTime = RoundTo32(d.ClockSeconds());
  f.line.dropWhenEmpty = false;
  auto type = [&](std::string_view k) {
    if (fromSysop) {
      f.keyboard.Type(k);
    } else {
      f.line.Type(k);
    }
  };
  size_t next = 0;
  if (flood) {
    type(keys);
  } else {
    f.idle.onIdle = [&] {
      if (f.line.input.empty() && f.keyboard.keys.empty() && next < keys.size()) type(keys.substr(next++, 1));
    };
  }
  Typed t;
  t.line = d.InputLine(5, 12, 0, "", echo, "N");
  d.FlushAll();
  t.sent = f.line.sent;
  t.cells = f.screen.Cells();
  t.cursorRow = f.screen.CursorRow();
  t.cursorCol = f.screen.CursorCol();
  t.flushes = f.line.flushes;
  return t;
}

// Keys that wait already are taken first and their echoes go out together
// before the next wait, yet the caller receives the same bytes in the same
// order, and the local screen ends the same, as when each key comes on its
// own; from either side, in each terminal type.
TEST(Flood, WaitingKeysAreEchoedTogetherAsTypedOneByOne) {
  std::string pairs;
  for (int i = 0; i < 300; ++i) pairs += "5\b";
  const std::string keys = pairs + "1234567\b\b\x7F" + std::string("\x1B\0\t", 3) + "89\b" + pairs + "12\r";
  struct Case {
    const char* name;
    terminal::GraphicsMode mode;
    std::string echo;
    bool fromSysop;
  } cases[] = {
      {"ANSI", terminal::GraphicsMode::Ansi, "", false},
      {"AVATAR", terminal::GraphicsMode::Avatar, "", false},
      {"plain text", terminal::GraphicsMode::Plain, "", false},
      {"a mask", terminal::GraphicsMode::Ansi, "*", false},
      {"the sysop's keys", terminal::GraphicsMode::Ansi, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Typed flood = TypeIntoALine(c.mode, c.echo, keys, true, c.fromSysop);
    Typed one = TypeIntoALine(c.mode, c.echo, keys, false, c.fromSysop);
    EXPECT_EQ(flood.line, "12\t81");
    EXPECT_EQ(flood.line, one.line);
    EXPECT_TRUE(flood.sent == one.sent);
    EXPECT_TRUE(flood.cells == one.cells);
    EXPECT_EQ(flood.cursorRow, one.cursorRow);
    EXPECT_EQ(flood.cursorCol, one.cursorCol);
    // One flush when the door is done, not one for each key.
    EXPECT_LE(flood.flushes, 2);
    EXPECT_GT(one.flushes, static_cast<int>(keys.size()) / 2);
  }
}

// The door on the real line: the caller's bytes on a pipe, the door's
// output on a socket that keeps each write a message of its own, so the
// caller can count the door's writes.
struct WrittenLine {
  WrittenLine() {
    if (pipe(in) != 0 || socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out) != 0) return;
    fcntl(in[1], F_SETPIPE_SZ, 1 << 16);
    line = std::make_unique<platform::LinuxLine>(in[0], out[0]);
    idle = std::make_unique<platform::LinuxIdle>(*line, nullptr);
    platform = std::make_unique<platform::Platform>(platform::Platform{
        *line, fake.keyboard, fake.clock, fake.console, fake.speaker, fake.shell, *idle, fake.screen, fake.entropy,
        fake.files, fake.background});
    door = std::make_unique<Door>(*platform);
    door->info.GraphicsMode = terminal::GraphicsMode::Ansi;
    door->SetGraphicsMode(terminal::GraphicsMode::Ansi);
    door->info.TimeLeft = 45;
    door->Screen().LocalScreenInit();
    door->Screen().SetWindow(1, 1, 80, 23);
    door->LastActivityTime = door->LastTickTime = RoundTo32(door->ClockSeconds());
    line->OpenPort(3);
    door->info.LineOpen = true;
  }
  ~WrittenLine() {
    door.reset();
    line.reset();
    for (int fd : {in[0], in[1], out[0], out[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  // The door's writes that have arrived, each one message.
  std::vector<std::string> Writes(int waitMs = 0) {
    std::vector<std::string> writes;
    char buffer[1 << 16];
    for (;;) {
      pollfd p{out[1], POLLIN, 0};
      if (poll(&p, 1, writes.empty() ? waitMs : 0) <= 0) break;
      ssize_t n = recv(out[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      writes.emplace_back(buffer, static_cast<size_t>(n));
    }
    return writes;
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  platform::FakePlatform fake;
  std::unique_ptr<platform::LinuxLine> line;
  std::unique_ptr<platform::LinuxIdle> idle;
  std::unique_ptr<platform::Platform> platform;
  std::unique_ptr<Door> door;
};

// Keys pasted at a prompt: the field is drawn, then the echoes of all the
// keys that were waiting leave in one write, not one write a key.
TEST(Flood, TheEchoesOfWaitingKeysLeaveInOneWrite) {
  WrittenLine w;
  ASSERT_TRUE(w.door);
  std::string keys;
  for (int i = 0; i < 500; ++i) keys += "5\b";
  ASSERT_EQ(write(w.in[1], (keys + "12\r").data(), keys.size() + 3), static_cast<ssize_t>(keys.size() + 3));
  EXPECT_EQ(w.door->InputLine(5, 12, 0, "", "", "N"), "12");
  w.door->FlushAll();
  std::vector<std::string> writes = w.Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], "\x1b[1;31;40m     \x1b[5D");  // the field
  std::string echoes;
  for (int i = 0; i < 500; ++i) echoes += "5\x1b[D \x1b[D";
  EXPECT_TRUE(writes[1] == echoes + "12\x1b[0;30;40m");
}

// Keys typed one at a time: each echo is on its way before the door waits
// for the next key (the caller types a key only once he sees the last one).
TEST(Flood, EachEchoLeavesBeforeTheNextWait) {
  WrittenLine w;
  ASSERT_TRUE(w.door);
  std::vector<std::string> seen;
  std::thread caller([&] {
    w.Writes(5000);  // the field
    for (char key : std::string("1234")) {
      ASSERT_EQ(write(w.in[1], &key, 1), 1);
      std::vector<std::string> writes = w.Writes(5000);
      seen.push_back(writes.empty() ? "" : writes[0]);
    }
    ASSERT_EQ(write(w.in[1], "\r", 1), 1);
  });
  EXPECT_EQ(w.door->InputLine(5, 12, 0, "", "", "N"), "1234");
  caller.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "4"}));
}

}  // namespace
}  // namespace door
