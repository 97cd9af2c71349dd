// velko-admin league: a member and its hub in two directories of this
// test, the mailer's part played by moving the packets by hand.
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "tests/admin/admin_fixture.h"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

// Both keys have the 64 hex digits LEAGUE.CFG asks for. Each repeats a digit of its own, so a
// search of the output tells one board's key from the other's.
const std::string MemberKey(64, '2');
const std::string HubKey(64, '1');

// Sets up two boards, the member den and the hub, each with its game files, a LEAGUE.CFG and a
// mail directory beside it. The tests name a board as the directory the tool runs in, and reach
// the files themselves by paths from the test's own directory.
class AdminLeague : public AdminTest {
 protected:
  AdminLeague() {
    // Kept as a full path because LEAGUE.CFG names the mail directories and the tool runs inside
    // den or hub, where a path from here would lead elsewhere.
    root_ = fs::current_path().string();
    for (const char* d : {"hub", "den", "hub-mail/in", "hub-mail/out", "den-mail/in", "den-mail/out"}) {
      fs::create_directories(d);
    }
    Cfg("den", "1:100/2", "The Gamblers Den", MemberKey, "");
    // Only the hub lists members, one to a line: address, key, name. The key must be the one in
    // den's own file.
    Cfg("hub", "1:100/1", "Hub Central", HubKey, "1:100/2 " + MemberKey + " The Gamblers Den\r\n");
    for (const char* board : {"den", "hub"}) {
      for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
               {"PLAYERS.DAT", PlayersBytes(ThreePlayers())}, {"BANK.DAT", EncodeBank(54321)},
               {"LMNTHWIN.DAT", "  1.) NEMO               $12,345\r\n"}}) {
        WriteFile(std::string(board) + "/" + name, bytes);
      }
    }
  }

  void Cfg(const std::string& board, const std::string& address, const std::string& name, const std::string& key,
           const std::string& members) {
    const std::string mail = root_ + "/" + board + "-mail";
    WriteFile(board + "/LEAGUE.CFG", "TAVRO's League\r\n" + address + "\r\n" + name + "\r\n1:100/1\r\n" + mail +
                                         "/out\r\n" + mail + "/in\r\n" + key + "\r\n" + members);
    // The file holds the board's key, so only its owner may read it.
    chmod((board + "/LEAGUE.CFG").c_str(), 0600);
  }

  // Moves every packet of from's spool into to's inbound.
  int Carry(const std::string& from, const std::string& to) {
    int moved = 0;
    std::error_code ec;
    // With an error code given, a LEAGUE.OUT that does not exist yields an empty loop and a count
    // of 0 instead of an exception.
    for (const auto& e : fs::directory_iterator(from + "/LEAGUE.OUT", ec)) {
      if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
      // A rename takes the packet out of the spool, so a later call does not carry it twice.
      fs::rename(e.path(), to + "-mail/in/" + e.path().filename().string());
      ++moved;
    }
    return moved;
  }

  std::string root_;
};

TEST_F(AdminLeague, KeysAreNewEachTime) {
  std::set<std::string> keys;
  for (int k = 0; k < 3; ++k) {
    Ran ran = Admin({"league", "key"}, "den");
    ASSERT_EQ(ran.status, 0) << ran.err;
    // 64 digits and the line end.
    ASSERT_EQ(ran.out.size(), 65u);
    // The first character that is not a lower-case hex digit must be at index 64, the line end.
    EXPECT_EQ(ran.out.find_first_not_of("0123456789abcdef"), 64u);
    keys.insert(ran.out);
  }
  EXPECT_EQ(keys.size(), 3u);
  Ran json = Admin({"--json", "league", "key"}, "den");
  EXPECT_TRUE(json.out.starts_with("{\"key\":\"")) << json.out;
}

// One full round: den's scores go to the hub, and the hub's standings come back. Each step needs
// the packet that the step before made and Carry moved.
TEST_F(AdminLeague, SendTossAndStatus) {
  Ran sent = Admin({"league", "send"}, "den");
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "This board's scores wait in LEAGUE.OUT for the mailer to take them to 1:100/1.\n");
  // The name is the hub's net and node as four hex digits each: for 1:100/1, 100 is 0064 and 1 is
  // 0001.
  EXPECT_TRUE(fs::exists("den-mail/out/00640001.flo"));
  ASSERT_EQ(Carry("den", "hub"), 1);

  Ran tossed = Admin({"--json", "league", "toss"}, "hub");
  ASSERT_EQ(tossed.status, 0) << tossed.err;
  // The one standings packet is for den, the only member besides the hub itself, and is what Carry
  // moves next.
  EXPECT_EQ(tossed.out, "{\"taken\":1,\"refused\":0,\"standingsSent\":1,\"changed\":true}\n");
  ASSERT_EQ(Carry("hub", "den"), 1);
  tossed = Admin({"league", "toss"}, "den");
  EXPECT_EQ(tossed.out, "1 taken, 0 refused (moved to " + root_ + "/den-mail/bad)\n");

  Ran status = Admin({"--json", "league", "status"}, "hub");
  ASSERT_EQ(status.status, 0) << status.err;
  // The hub stands first in its own list, with null for a packet since it sends itself none. The
  // comparison stops there, and the searches below pick out den's entry and the end of the list.
  EXPECT_TRUE(status.out.starts_with("{\"league\":\"TAVRO's League\",\"board\":\"1:100/1\",\"hub\":\"1:100/1\","
                                     "\"isHub\":true,\"members\":[{\"address\":\"1:100/1\",\"name\":\"Hub Central\","
                                     "\"lastPacket\":null"))
      << status.out;
  EXPECT_NE(status.out.find("{\"address\":\"1:100/2\",\"name\":\"The Gamblers Den\",\"lastPacket\":1"), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("\"silent\":false}],\"bad\":[]}"), std::string::npos) << status.out;
  Ran text = Admin({"league", "status"}, "den");
  EXPECT_NE(text.out.find("TAVRO's League: board 1:100/2 (The Gamblers Den), a member of the hub 1:100/1"),
            std::string::npos)
      << text.out;
  // Nothing of either board's key in what the tool printed.
  for (const Ran& r : {sent, tossed, status, text}) {
    // Sixteen digits are enough to find a key even if it were printed cut short.
    EXPECT_EQ(r.out.find(MemberKey.substr(0, 16)), std::string::npos);
    EXPECT_EQ(r.out.find(HubKey.substr(0, 16)), std::string::npos);
  }
}

TEST_F(AdminLeague, ARefusedPacketIsLoggedAndTheToolSaysSo) {
  WriteFile("hub-mail/in/junk.vlp", "VELKO LEAGUE PACKET 1\nleague TAVRO's League\nkind scores\nfrom 1:100/2\n");
  Ran tossed = Admin({"league", "toss"}, "hub");
  // A refused packet does not fail the toss: the status is 0 and the standings still go out.
  EXPECT_EQ(tossed.status, 0);
  EXPECT_EQ(tossed.out, "0 taken, 1 refused (moved to " + root_ + "/hub-mail/bad); standings sent to 1 member\n");
  EXPECT_NE(tossed.err.find("junk.vlp: line 5 ends before its to line; moved to"), std::string::npos) << tossed.err;
  // The reason given on standard error is also kept in the hub's log, there with the packet's full
  // path.
  const std::string log = ReadFile("hub/VELKO.LOG");
  EXPECT_NE(log.find(" velko-admin: " + root_ + "/hub-mail/in/junk.vlp: line 5 ends before its to line"), std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists("hub-mail/bad/junk.vlp"));
}

TEST_F(AdminLeague, NoLeagueOrABadOneIsAnError) {
  fs::remove("den/LEAGUE.CFG");
  Ran none = Admin({"league", "status"}, "den");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "velko-admin: no LEAGUE.CFG here: this board plays in no league\n");
  // Dropping one character leaves 63 digits, one too few, and the message must name the line the
  // key is on.
  Cfg("den", "1:100/2", "The Gamblers Den", MemberKey.substr(1), "");
  Ran bad = Admin({"league", "send"}, "den");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("line 7: this board's key must be 64 hex digits"), std::string::npos) << bad.err;
  // The LEAGUE.CFG with the short key is still there, yet the status is 2 and not 1: an unknown
  // command is refused as such.
  EXPECT_EQ(Admin({"league", "dance"}, "den").status, 2);
}

}  // namespace
}  // namespace admin_test
