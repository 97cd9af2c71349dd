// What the door keeps beside the game (the node file for the sysop's
// tools, the bulletins for the board) never stops a call: what cannot be
// written is logged, and the caller plays to his goodbye.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/call.h"
#include "tests/support/process.h"

namespace {

using e2e::Node;
using e2e::ScreenCaller;

TEST(Extras, ANodeFileOrABulletinThatCannotBeWrittenIsLogged) {
  Node node;
  node.Ready("DOOR.SYS", e2e::DoorSys("COM1:", "JANE DOE"));
  // A directory in the way of the node file and of the web bulletin.
  ASSERT_EQ(mkdir(node.dir.File("VELKO.N1").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(node.dir.File("SCORES.HTM").c_str(), 0755), 0);
  auto caller = std::make_shared<ScreenCaller>(e2e::ShortCall("Q\r"));
  testing_support::RunResult result = testing_support::RunDoor(e2e::CallerRun(node.dir.Path(), caller));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(caller->StepsDone(), 6u) << "the call reaches its goodbye";
  const std::string log = node.dir.Read("VELKO.LOG");
  EXPECT_NE(log.find(" node 1: VELKO.N1: cannot be replaced: Is a directory; the call goes on, but velko-admin "
                     "cannot see it\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" node 1: SCORES.HTM: cannot be replaced: Is a directory\n"), std::string::npos) << log;
  EXPECT_EQ(e2e::Count(log, "\n"), 2u) << "each logged once: " << log;
  EXPECT_NE(node.dir.Read("SCORES.TXT").find("JANE DOE"), std::string::npos);
  EXPECT_NE(node.dir.Read("SCORES.ANS").find("JANE DOE"), std::string::npos);
  EXPECT_EQ(e2e::Players(node.dir.Read("PLAYERS.DAT")).size(), 1u);
}

}  // namespace
