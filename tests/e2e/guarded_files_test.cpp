// The game's files against other users. A user outside the door's user and
// group cannot open the data files, and one who held a lock on them from
// before ends the call cleanly after the lock's deadline, with the reason
// in VELKO.LOG and a word to the caller; a member of a group that shares
// the door directory cannot make the door show a secret through a link of
// his own in the place of the art, the drop file, the configuration, the
// lockout list or LEAGUE.CFG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/call.h"
#include "tests/support/other_user.h"
#include "tests/support/process.h"

namespace {

using e2e::Node;
using e2e::ScreenCaller;
using testing_support::DoorUser;
using testing_support::SharedGroup;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The data files of a new door directory are the door's user's and
// group's alone; the bulletins are for the board's users to read.
TEST(GuardedFiles, ANewDirectorysDataFilesAreNotForOthers) {
  Node node;
  node.Ready("DOOR.SYS", e2e::DoorSys("COM1:"));
  mode_t before = umask(022);
  auto caller = std::make_shared<ScreenCaller>(e2e::ShortCall("Q\r"));
  testing_support::RunResult result = testing_support::RunDoor(e2e::CallerRun(node.dir.Path(), caller));
  umask(before);
  ASSERT_EQ(caller->StepsDone(), 6u) << result.errors;
  for (const char* name : {"PLAYERS.DAT", "BANK.DAT", "TAVROWIN.DAT", "NUMONTH.DAT", "LMNTHWIN.DAT"}) {
    EXPECT_EQ(ModeOf(node.dir.File(name)), 0640u) << name;
  }
  for (const char* name : {"SCORES.TXT", "SCORES.ANS", "SCORES.HTM"}) {
    EXPECT_EQ(ModeOf(node.dir.File(name)), 0644u) << name;
  }
  EXPECT_FALSE(node.dir.Exists("VELKO.LOG")) << node.dir.Read("VELKO.LOG");
  if (!testing_support::CanSwitchUsers()) return;
  ASSERT_EQ(chmod(node.dir.Path().c_str(), 0755), 0);
  int opened = testing_support::RunAs(testing_support::OutsideUser, testing_support::OutsideGroup, [&] {
    return open(node.dir.File("PLAYERS.DAT").c_str(), O_RDONLY) >= 0 ? 1 : 0;
  });
  EXPECT_EQ(opened, 0) << "an outsider cannot open PLAYERS.DAT, so cannot lock it";
}

// An outsider who opened PLAYERS.DAT while it was still 0644 holds a
// shared lock on it: the call waits out the lock's deadline and ends with
// the reason logged and the word on the caller's screen; the record on
// disk keeps its money, and the file is no longer for others.
TEST(GuardedFiles, AnOutsidersLockOnPlayersDatEndsTheCallWithItsReason) {
  if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to hold a lock as another user";
  Node node;
  node.Ready("DOOR.SYS", e2e::DoorSys("COM1:"));
  std::string record = "JANE DOE               ";
  double bank = 12345;
  record.append(reinterpret_cast<const char*>(&bank), 8);
  record += "01-01-1990";
  record += std::string("\x05\x00", 2);
  node.dir.Write("PLAYERS.DAT", record);
  ASSERT_EQ(chmod(node.dir.File("PLAYERS.DAT").c_str(), 0644), 0);
  ASSERT_EQ(chmod(node.dir.Path().c_str(), 0755), 0);
  testing_support::LockHolder holder(node.dir.File("PLAYERS.DAT"), testing_support::OutsideUser,
                                     testing_support::OutsideGroup);
  ASSERT_TRUE(holder.Holding()) << holder.Error();

  testing_support::RunOptions options;
  options.directory = node.dir.Path();
  options.args = {"VELKO.CFG"};
  options.wiring = testing_support::Wiring::Pty;
  options.closeAfterInput = false;
  options.timeoutMs = 30000;
  testing_support::RunResult result = testing_support::RunDoor(options);
  EXPECT_EQ(result.status, 0) << "ended by itself, not killed";
  e2e::CallerScreen screen;
  screen.Sync(result.output);
  EXPECT_TRUE(screen.Shows(11, 18, " The Game's Files Are Busy!  Try Again Later! ")) << screen.Row(11);
  EXPECT_TRUE(screen.RowHas(13, "The Gamblers Den"));
  const std::string log = node.dir.Read("VELKO.LOG");
  EXPECT_NE(log.find(" node 1: PLAYERS.DAT: is locked by another process; the call ends\n"), std::string::npos)
      << log;
  EXPECT_EQ(node.dir.Read("PLAYERS.DAT"), record) << "the player's money stays as it was";
  EXPECT_EQ(ModeOf(node.dir.File("PLAYERS.DAT")), 0640u);
  EXPECT_NE(log.find("PLAYERS.DAT: others than the door's user and group could open it (mode 0644); made 0640\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(node.dir.Rewritten("DOOR.SYS")) << "the drop file goes back to the BBS";
}

// A member of the group links a file of the door's in a directory the
// group shares to LEAGUE.CFG, the board's secret key: the door reads none
// of them through such a link, says why in VELKO.LOG, and shows the
// caller nothing of the key. The sysop's own links keep working.
class PlantedSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to run the door and a planter as two users";
    node_.Ready("DOOR.SYS", e2e::DoorSys("COM1:"));
    node_.dir.Write("LEAGUE.CFG", Secret);
    node_.dir.Write("LOCKOUT.USR", "NOBODY\r\n");
    for (const std::string& name : node_.dir.Names()) {
      ASSERT_EQ(lchown(node_.dir.File(name).c_str(), DoorUser, SharedGroup), 0) << name;
    }
    ASSERT_EQ(chmod(node_.dir.File("LEAGUE.CFG").c_str(), 0600), 0);
    testing_support::ShareWithGroup(node_.dir.Path(), DoorUser);
  }

  // A call of JANE DOE as the BBS's user.
  testing_support::RunResult Call(std::shared_ptr<ScreenCaller> caller) {
    testing_support::RunOptions options = e2e::CallerRun(node_.dir.Path(), caller);
    options.user = std::pair{DoorUser, SharedGroup};
    return testing_support::RunDoor(options);
  }

  void Plant(const std::string& name) {
    ASSERT_TRUE(testing_support::PlantLinkOver(node_.dir.Path(), name, node_.dir.File("LEAGUE.CFG")));
  }

  // The board's key in its LEAGUE.CFG; the file's second line is no
  // address, so the league is off and the calls are the short ones.
  static constexpr char Key[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string Secret = std::string("TAVRO's League\r\nnowhere\r\nThe Gamblers Den\r\n1:100/1\r\n/tmp/out\r\n") +
                             "/tmp/in\r\n" + Key + "\r\n";
  Node node_;
};

TEST_F(PlantedSecrets, TheArtAndTheListThroughAMembersLinkAreRefusedAndTheCallGoesOn) {
  struct Case {
    const char* file;
    const char* logged;  // the line's end in VELKO.LOG
  } cases[] = {
      {"TAVVOL.ANS", "TAVVOL.ANS: is a symbolic link of another user\n"},
      {"LOCKOUT.USR", "LOCKOUT.USR: is a symbolic link of another user\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Plant(c.file);
    auto caller = std::make_shared<ScreenCaller>(e2e::ShortCall("Q\r"));
    testing_support::RunResult result = Call(caller);
    EXPECT_EQ(caller->StepsDone(), 6u) << "the call plays to its goodbye: " << result.errors;
    EXPECT_EQ(result.output.find(Key), std::string::npos) << "the key reached the caller";
    EXPECT_EQ(result.output.find("TAVRO's League\r\nnowhere"), std::string::npos);
    const std::string log = node_.dir.Read("VELKO.LOG");
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find(Key), std::string::npos);
    ASSERT_EQ(unlink(node_.dir.File("VELKO.LOG").c_str()), 0);
  }
}

TEST_F(PlantedSecrets, TheLeaguesFileThroughAMembersLinkLeavesTheLeagueOff) {
  // A LEAGUE.CFG the league would run on, of the BBS's user, mode 600:
  // through the member's link it is not read.
  node_.dir.Write("KEY.CFG", std::string("TAVRO's League\r\n1:100/2\r\nThe Gamblers Den\r\n1:100/1\r\n") +
                                 node_.dir.File("out") + "\r\n" + node_.dir.File("in") + "\r\n" + Key + "\r\n");
  ASSERT_EQ(lchown(node_.dir.File("KEY.CFG").c_str(), DoorUser, SharedGroup), 0);
  ASSERT_EQ(chmod(node_.dir.File("KEY.CFG").c_str(), 0600), 0);
  ASSERT_EQ(unlink(node_.dir.File("LEAGUE.CFG").c_str()), 0);
  ASSERT_TRUE(testing_support::PlantLinkOver(node_.dir.Path(), "LEAGUE.CFG", node_.dir.File("KEY.CFG")));
  auto caller = std::make_shared<ScreenCaller>(e2e::ShortCall("Q\r"));
  testing_support::RunResult result = Call(caller);
  EXPECT_EQ(caller->StepsDone(), 6u) << result.errors;
  const std::string log = node_.dir.Read("VELKO.LOG");
  EXPECT_NE(log.find("LEAGUE.CFG: is a symbolic link of another user; the league is off\n"), std::string::npos) << log;
  EXPECT_FALSE(node_.dir.Exists("LEAGUE.OUT"));
}

// The drop file and the configuration are a bad start: silent to the
// caller as every bad start is, the reason in VELKO.LOG.
TEST_F(PlantedSecrets, TheDropFileAndTheConfigurationThroughAMembersLinkAreABadStart) {
  for (const char* file : {"DOOR.SYS", "VELKO.CFG"}) {
    SCOPED_TRACE(file);
    std::string kept = node_.dir.Read(file);
    Plant(file);
    auto caller = std::make_shared<ScreenCaller>(e2e::ShortCall("Q\r"));
    testing_support::RunResult result = Call(caller);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(caller->StepsDone(), 0u);
    EXPECT_EQ(result.output.find(Key), std::string::npos);
    EXPECT_EQ(result.errors.find(Key), std::string::npos);
    const std::string log = node_.dir.Read("VELKO.LOG");
    EXPECT_NE(log.find(std::string(" node 1: ") + file + ": is a symbolic link of another user...\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(Key), std::string::npos);
    ASSERT_EQ(unlink(node_.dir.File("VELKO.LOG").c_str()), 0);
    ASSERT_EQ(unlink(node_.dir.File(file).c_str()), 0);
    node_.dir.Write(file, kept);
    ASSERT_EQ(lchown(node_.dir.File(file).c_str(), DoorUser, SharedGroup), 0);
  }
}

// The BBS's user's own link (and root's) to the art is followed.
TEST_F(PlantedSecrets, TheSysopsOwnLinkToTheArtIsShown) {
  ASSERT_EQ(unlink(node_.dir.File("LEAGUE.CFG").c_str()), 0);
  node_.dir.Write("ART.ANS", "\x1b[2JTHE SYSOP'S OWN TITLE\r\n");
  ASSERT_EQ(lchown(node_.dir.File("ART.ANS").c_str(), DoorUser, SharedGroup), 0);
  for (uid_t owner : {DoorUser, uid_t{0}}) {
    SCOPED_TRACE(owner == 0 ? "root's link" : "the BBS user's link");
    unlink(node_.dir.File("TAVVOL.ANS").c_str());
    ASSERT_EQ(symlink("ART.ANS", node_.dir.File("TAVVOL.ANS").c_str()), 0);
    ASSERT_EQ(lchown(node_.dir.File("TAVVOL.ANS").c_str(), owner, SharedGroup), 0);
    auto caller = std::make_shared<ScreenCaller>(e2e::ShortCall("Q\r"));
    testing_support::RunResult result = Call(caller);
    EXPECT_EQ(caller->StepsDone(), 6u) << result.errors;
    EXPECT_NE(result.output.find("THE SYSOP'S OWN TITLE"), std::string::npos);
    EXPECT_FALSE(node_.dir.Exists("VELKO.LOG")) << node_.dir.Read("VELKO.LOG");
  }
}

}  // namespace
