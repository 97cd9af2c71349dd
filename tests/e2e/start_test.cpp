// The built door, started as a BBS starts it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/call.h"

#include "tests/support/process.h"
#include "tests/support/door_sys.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::RunDoor;
using testing_support::RunOptions;
using testing_support::DoorSys;
using testing_support::TempDir;


TEST(Start, CallerWithoutAnsiIsTurnedAway) {
  TempDir dir;
  TempDir::Write("VELKO.CFG", "Test BBS\r\nSam Sysop\r\n\r\n2\r\n");
  TempDir::Write("DOOR.SYS", DoorSys("NG", 45, 10));
  RunOptions options;
  options.directory = dir.Path();
  options.args = {"VELKO.CFG"};
  options.closeAfterInput = false;
  auto result = RunDoor(options);
  EXPECT_EQ(result.status, 0);
  std::string expected = "\r\n\r\n\r\n\r\n\r\n" + std::string(35, ' ') + "JOHN SMITH" + "\r\n\r\n" +
                         "                   You MUST HAVE ANSI enabled to play this door!" + "\r\n\r\n" +
                         "                   .....Aborting - Now returning you to the BBS!";
  EXPECT_EQ(result.output, expected);
  EXPECT_GE(result.seconds, 4.0);
  EXPECT_LT(result.seconds, 6.0);
  // Written back: time left and security as they were, graphics as NG.
  EXPECT_EQ(TempDir::Read("DOOR.SYS"), DoorSys("NG", 45, 10));
}

// A line of VELKO.LOG: today's date, the time of day, then the rest.
bool IsLogLine(const std::string& line, const std::string& rest) {
  const std::string date = e2e::Today() + " ";
  if (line.size() != date.size() + 8 + rest.size() || !line.starts_with(date) || !line.ends_with(rest)) return false;
  const std::string time = line.substr(date.size(), 8);
  for (size_t i = 0; i < time.size(); ++i) {
    if (i == 2 || i == 5 ? time[i] != ':' : !std::isdigit(static_cast<unsigned char>(time[i]))) return false;
  }
  return true;
}

// However a BBS wires standard error (a pipe it logs, or relays to the
// caller as Synchronet's stdio doors do), a remote start writes nothing to
// it nor to the caller: the reason, with the node of -N, is in VELKO.LOG.
TEST(Start, ABadStartWritesNothingButTheLog) {
  const struct {
    const char* name;
    testing_support::Wiring wiring;
    std::vector<std::string> args;
    bool config;
    std::string logged;
  } cases[] = {
      {"no configuration, pipes", testing_support::Wiring::Pipes, {"VELKO.CFG", "-N4"}, false,
       " node 4: VELKO.CFG not found...\n"},
      {"no configuration, stdio on a pty", testing_support::Wiring::Pty, {"VELKO.CFG", "-N7"}, false,
       " node 7: VELKO.CFG not found...\n"},
      {"no drop file, stdio on a pty", testing_support::Wiring::Pty, {"VELKO.CFG", "-N12"}, true,
       " node 12: DOOR.SYS not found...\n"},
      {"no configuration named", testing_support::Wiring::Pty, {"-N2"}, false, " node 2: No config file specified...\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.config) TempDir::Write("VELKO.CFG", "Test BBS\r\nSam Sysop\r\n\r\n2\r\n");
    RunOptions options;
    options.directory = dir.Path();
    options.args = c.args;
    options.wiring = c.wiring;
    options.closeAfterInput = false;  // the door ends by itself
    auto result = RunDoor(options);
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.output, "") << c.name;
    EXPECT_EQ(result.errors, "") << c.name;
    const std::string log = TempDir::Read("VELKO.LOG");
    EXPECT_TRUE(IsLogLine(log, c.logged)) << c.name << ": " << log;
  }
}

// ENiGMA½ and WWIV give the door one pseudo-terminal for all three streams
// and log nothing: a bad start says nothing to the caller and leaves its
// reason, with the date and time, in VELKO.LOG.
TEST(Start, ABadStartOnTheCallersTerminalGoesOnlyToTheLog) {
  TempDir dir;
  TempDir::Write("VELKO.CFG", "Test BBS\r\nSam Sysop\r\n\r\n2\r\n");
  RunOptions options;
  options.directory = dir.Path();
  options.args = {"VELKO.CFG", "-N3"};
  options.wiring = testing_support::Wiring::Pty;
  options.errorsOnLine = true;
  options.closeAfterInput = false;  // the door ends by itself
  auto result = RunDoor(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "") << "no byte on the caller's terminal";
  const std::string log = TempDir::Read("VELKO.LOG");
  EXPECT_TRUE(IsLogLine(log, " node 3: DOOR.SYS not found...\n")) << log;

  // A second bad start adds its line to the same log.
  options.args = {"NOPE.CFG"};
  result = RunDoor(options);
  EXPECT_EQ(result.output, "");
  const std::string both = TempDir::Read("VELKO.LOG");
  EXPECT_EQ(both.substr(0, log.size()), log);
  EXPECT_NE(both.find(" node 1: NOPE.CFG not found...\n", log.size()), std::string::npos) << both;
}

// A data file that cannot be used ends the call cleanly; the reason goes to
// the log and never to the caller.
TEST(Start, ADataFileErrorIsLoggedNotShown) {
  TempDir dir;
  TempDir::Write("VELKO.CFG", "Test BBS\r\nSam Sysop\r\n\r\n2\r\n");
  TempDir::Write("DOOR.SYS", DoorSys("GR", 45, 10));
  std::filesystem::create_directory("PLAYERS.DAT");
  RunOptions options;
  options.directory = dir.Path();
  options.args = {"VELKO.CFG"};
  options.wiring = testing_support::Wiring::Pty;
  options.errorsOnLine = true;
  options.closeAfterInput = false;  // the door ends by itself
  auto result = RunDoor(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output.find("PLAYERS.DAT"), std::string::npos) << result.output;
  const std::string log = TempDir::Read("VELKO.LOG");
  EXPECT_TRUE(IsLogLine(log, " node 1: PLAYERS.DAT: cannot be opened: Is a directory\n")) << log;
}

TEST(Start, HangingUpEndsTheCallWithinAPoll) {
  TempDir dir;
  TempDir::Write("VELKO.CFG", "Test BBS\r\nSam Sysop\r\n\r\n2\r\n");
  TempDir::Write("DOOR.SYS", DoorSys("GR", 45, 10));
  RunOptions options;
  options.directory = dir.Path();
  options.args = {"VELKO.CFG"};
  options.inputDelayMs = 300;
  auto result = RunDoor(options);  // sends nothing, then hangs up
  EXPECT_EQ(result.status, 0);
  EXPECT_LT(result.seconds, 2.0);
  EXPECT_EQ(TempDir::Read("DOOR.SYS"), DoorSys("GR", 45, 10));
}

}  // namespace
