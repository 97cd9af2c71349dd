// The built door, started as a BBS starts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(Start, BadStartsEndWithStatusZeroAndAMessage) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.Path();
  options.args = {"VELKO.CFG"};
  auto result = RunDoor(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.errors.find("VELKO.CFG not found..."), std::string::npos);
  EXPECT_EQ(result.output, "");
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
