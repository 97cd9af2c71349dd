// The node files a call keeps, and what the tool refuses while a call is
// on a player. A NodeFile held by this test process stands for a door.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "records/node_file.h"
#include "text/text.h"
#include "tests/admin/admin_fixture.h"

namespace admin_test {
namespace {

bool IsPlainFile(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A door's clock: the time of day as the tool reads it, so that the tool
// counts the minutes from what the door wrote.
class NodeFileTest : public AdminTest {
 protected:
  NodeFileTest() { clock_.unixStart = static_cast<int64_t>(std::time(nullptr)); }
  platform::FakeClock clock_;
};

TEST_F(NodeFileTest, ACallIsListedWhileItsFileIsHeld) {
  GameFilesWith(ThreePlayers());
  {
    NodeFile node{clock_};
    node.Publish(5, "JOHN SMITH", 44, 9999);
    EXPECT_EQ(node.Name(), "VELKO.N5");
    Ran ran = Admin({"--json", "nodes"});
    // The bank is read from the player's record, as it stands now.
    EXPECT_EQ(ran.out, "{\"nodes\":[{\"node\":5,\"caller\":\"JOHN SMITH\",\"minutesLeft\":44,\"bank\":10000}]}\n");
    node.Publish(5, "JOHN SMITH", 43, 9999);
    EXPECT_EQ(Admin({"nodes"}).out,
              "  Node  Caller                   Minutes left             Bank\n"
              "     5  JOHN SMITH                         43          $10,000\n");
    // A new file each time, renamed into place: no temporary is left.
    EXPECT_EQ(DirectoryNames().count("VELKO.N5"), 1u);
    EXPECT_EQ(DirectoryNames().size(), 6u);
  }
  EXPECT_FALSE(DirectoryNames().count("VELKO.N5"));
  EXPECT_EQ(Admin({"nodes"}).out, "No call in progress.\n");
}

TEST_F(NodeFileTest, AFileNobodyHoldsIsNoCall) {
  GameFilesWith(ThreePlayers());
  // What a door killed in its call leaves behind.
  WriteFile("VELKO.N3", "node 3\ncaller JOHN SMITH\nminutes 30\nwritten 0\nbank 1\n");
  EXPECT_EQ(Admin({"--json", "nodes"}).out, "{\"nodes\":[]}\n");
  EXPECT_EQ(Admin({"set", "JOHN SMITH", "bank", "1"}).status, 0);
  // A door on the same node later takes the name over.
  NodeFile node{clock_};
  node.Publish(3, "ALICE", 10, 0);
  EXPECT_EQ(node.Name(), "VELKO.N3");
  EXPECT_NE(ReadFile("VELKO.N3").find("caller ALICE"), std::string::npos);
}

TEST_F(NodeFileTest, MinutesCountDownFromTheLastWrite) {
  // The door last wrote its file three minutes ago.
  clock_.unixStart -= 185;
  NodeFile node{clock_};
  node.Publish(2, "EVE", 30, 0);
  EXPECT_EQ(Admin({"--json", "nodes"}).out, "{\"nodes\":[{\"node\":2,\"caller\":\"EVE\",\"minutesLeft\":27,\"bank\":0}]}\n");
}

TEST_F(NodeFileTest, TwoDoorsOnOneNodeDoNotHideEachOther) {
  NodeFile first{clock_}, second{clock_};
  first.Publish(1, "EVE", 30, 0);
  second.Publish(1, "TRUDY", 30, 0);
  EXPECT_EQ(second.Name(), "VELKO.N1-2");
  EXPECT_EQ(Admin({"--json", "nodes"}).out,
            "{\"nodes\":[{\"node\":1,\"caller\":\"EVE\",\"minutesLeft\":30,\"bank\":0},"
            "{\"node\":1,\"caller\":\"TRUDY\",\"minutesLeft\":30,\"bank\":0}]}\n");
  // Each removes only its own.
  second.Remove();
  EXPECT_TRUE(IsPlainFile("VELKO.N1"));
}

TEST_F(NodeFileTest, ASymlinkInTheNodeFilesPlaceIsReplacedNotFollowed) {
  WriteFile("target", "keep");
  ASSERT_EQ(symlink("target", "VELKO.N4"), 0);
  {
    NodeFile node{clock_};
    node.Publish(4, "EVE", 30, 0);
    EXPECT_TRUE(IsPlainFile("VELKO.N4"));
  }
  EXPECT_EQ(ReadFile("target"), "keep");
  EXPECT_FALSE(DirectoryNames().count("VELKO.N4"));
}

// A node file that cannot be made (a directory in its place, a directory
// the door may not make files in) is a reason, never an end of the call.
TEST_F(NodeFileTest, APublishThatCannotBeMadeSaysWhy) {
  ASSERT_EQ(mkdir("VELKO.N1", 0755), 0);
  NodeFile node{clock_};
  platform::FileStatus status = node.Publish(1, "EVE", 30, 0);
  EXPECT_FALSE(status);
  EXPECT_EQ(status.file, "VELKO.N1");
  EXPECT_EQ(status.Reason(), "cannot be replaced: Is a directory");
  EXPECT_FALSE(node.Published());
  EXPECT_EQ(Admin({"nodes"}).out, "No call in progress.\n");
}

// A name's control bytes never reach the file, yet the tool gets the
// name's exact bytes back and finds the record the call is on (the sysop
// names it by what he can type: its first letters).
TEST_F(NodeFileTest, ANameWithControlBytesStillFindsItsRecord) {
  const std::string name("AB\0CD\r\n\\x41", 10);
  GameFilesWith({Player(name, 2), Player("ABX", 1)});
  NodeFile node{clock_};
  ASSERT_TRUE(node.Publish(6, name, 30, 2));
  const std::string contents = ReadFile("VELKO.N6");
  for (char c : contents) EXPECT_FALSE(text::IsControlByte(c) && c != '\n') << static_cast<int>(c);
  EXPECT_EQ(std::count(contents.begin(), contents.end(), '\n'), 5);
  Ran ran = Admin({"set", "AB", "bank", "5"});
  EXPECT_EQ(ran.status, 3) << ran.err;
  EXPECT_EQ(Admin({"set", "ABX", "bank", "5"}).status, 0);
}

using InCallTest = NodeFileTest;

TEST_F(InCallTest, APlayerInACallIsNotChanged) {
  GameFilesWith(ThreePlayers());
  NodeFile node{clock_};
  node.Publish(5, "JOHN SMITH", 44, 10000);
  auto before = Snapshot();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"set", "JOHN SMITH", "bank", "1"},
                                               {"set", "JOHN SMITH", "turns", "1"},
                                               {"set", "JOHN", "date", "01-01-1995"},
                                               {"delete", "JOHN SMITH"}}) {
    Ran ran = Admin(args);
    EXPECT_EQ(ran.status, 3) << args[0];
    EXPECT_EQ(ran.err, "velko-admin: JOHN SMITH is in a call on node 5; try again when the call has ended\n");
  }
  EXPECT_EQ(Snapshot(), before);
  // Another player changes while the call goes on.
  ASSERT_EQ(Admin({"set", "BOB", "bank", "4242"}).status, 0);
  EXPECT_EQ(PlayersOnDisk()[1].Bank, 4242);
}

// A delete replaces the file that every call has open: it waits until no
// call is in progress.
TEST_F(InCallTest, NoDeleteWhileAnyCallIsInProgress) {
  GameFilesWith(ThreePlayers());
  auto before = Snapshot();
  {
    NodeFile node{clock_};
    node.Publish(5, "JOHN SMITH", 44, 10000);
    auto withNode = Snapshot();
    for (const char* name : {"ALICE", "BOB"}) {
      Ran ran = Admin({"delete", name});
      EXPECT_EQ(ran.status, 3);
      EXPECT_EQ(ran.err,
                "velko-admin: no record is deleted while a call is in progress: node 5 (JOHN SMITH); try again when "
                "it has ended\n");
    }
    EXPECT_EQ(Snapshot(), withNode);
  }
  EXPECT_EQ(Admin({"delete", "ALICE"}).status, 0);
}

// The door's own match decides which record a call is on.
TEST_F(InCallTest, TheCallsRecordIsTheOneItsNameFinds) {
  GameFilesWith({Player("BOBBY", 1), Player("BOB", 2)});
  NodeFile node{clock_};
  node.Publish(7, "BOB", 30, 0);  // BOB's door plays on BOBBY's record, the first match
  EXPECT_EQ(Admin({"set", "BOBBY", "bank", "5"}).status, 3);
  NodeFile other{clock_};
  other.Publish(8, "BOBBY", 30, 0);
  EXPECT_EQ(Admin({"set", "BOBBY", "bank", "5"}).status, 3);
  node.Remove();
  other.Remove();
  EXPECT_EQ(Admin({"set", "BOBBY", "bank", "5"}).status, 0);
}

}  // namespace
}  // namespace admin_test
