// velko-admin league: a member and its hub in two directories of this
// test, the mailer's part played by moving the packets by hand.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/admin/admin_fixture.h"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

// Two boards stand side by side under root_, each with a mail tree beside it. A test calls Join()
// first when it needs a working league, runs the tool in a board's directory through Admin(), and
// calls Carry() between a send and the other side's toss, since nothing else here moves a packet
// across.
class AdminLeague : public AdminTest {
 protected:
  // The spool league.out and the bad directory are not made here: tests that look in them count on
  // the tool having made them.
  AdminLeague() {
    // The mail paths go into each board's LEAGUE.CFG while the tool runs in hub or den, so they
    // are built from an absolute root.
    root_ = fs::current_path().string();
    for (const char* d : {"hub", "den", "hub-mail/in", "hub-mail/out", "den-mail/in", "den-mail/out"}) {
      fs::create_directories(d);
    }
    // Both boards start from the same bytes, so each has scores of its own to put into the
    // standings.
    for (const char* board : {"den", "hub"}) {
      for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
               {"PLAYERS.DAT", PlayersBytes(ThreePlayers())}, {"BANK.DAT", EncodeBank(54321)},
               {"LMNTHWIN.DAT", "  1.) NEMO               $12,345\r\n"}}) {
        WriteFile(std::string(board) + "/" + name, bytes);
      }
    }
  }

  std::string Mail(const std::string& board, const std::string& dir) const { return root_ + "/" + board + "-mail/" + dir; }

  // The hub's league made, the Den joined and added, each by one command;
  // the public keys they printed.
  void Join() {
    // The order is forced by the keys: the join needs the hub's public key, and the add needs the
    // one the join printed. The keys go into members because ASSERT_EQ can stand only in a
    // function returning void.
    Ran hub = Admin({"league", "create", "TAVRO's League", "1:100/1", "Hub Central", Mail("hub", "out"), Mail("hub", "in")}, "hub");
    ASSERT_EQ(hub.status, 0) << hub.err;
    // The key is the first 64 characters of the output; whatever the tool prints after it is cut
    // off.
    hubKey_ = hub.out.substr(0, 64);
    Ran den = Admin({"league", "join", "TAVRO's League", "1:100/2", "The Gamblers Den", "1:100/1", hubKey_,
                     Mail("den", "out"), Mail("den", "in")},
                    "den");
    ASSERT_EQ(den.status, 0) << den.err;
    denKey_ = den.out.substr(0, 64);
    Ran added = Admin({"league", "add", "1:100/2", denKey_, "The Gamblers Den"}, "hub");
    ASSERT_EQ(added.status, 0) << added.err;
  }

  // The secret key of a board's LEAGUE.CFG (line 7).
  std::string SecretOf(const std::string& board) const {
    std::string text = ReadFile(board + "/LEAGUE.CFG");
    size_t at = 0;
    for (int line = 0; line < 6; ++line) at = text.find('\n', at) + 1;
    return text.substr(at, 64);
  }

  // Moves every packet of from's spool (not those still kept back) into
  // to's inbound.
  int Carry(const std::string& from, const std::string& to) {
    // The count lets a test assert that exactly one packet was waiting, not merely that the move
    // worked.
    int moved = 0;
    std::error_code ec;
    // With the error code given, a spool that does not exist yields an empty walk and a count of 0
    // instead of an exception.
    for (const auto& e : fs::directory_iterator(Mail(from, "league.out"), ec)) {
      // A leading dot marks a packet still kept back, which a mailer must not take yet.
      if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
      fs::rename(e.path(), Mail(to, "in/") + e.path().filename().string());
      ++moved;
    }
    return moved;
  }

  std::string root_, hubKey_, denKey_;
};

// No secret key ever travels or shows: each board makes its own key pair
// and prints its public key alone; the hub lists the members' public keys.
TEST_F(AdminLeague, JoiningTakesOneCommandAndNoSecretShows) {
  Join();
  // This check alone would pass on a key that is too short, so the length is checked beside it.
  EXPECT_EQ(hubKey_.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(hubKey_.size(), 64u);
  EXPECT_NE(hubKey_, denKey_);
  struct stat st;
  ASSERT_EQ(stat("hub/LEAGUE.CFG", &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions to
  // compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second create must not replace the key pair the members already know, even under another
  // league name.
  Ran again = Admin({"league", "create", "Another", "1:100/1", "Hub", Mail("hub", "out"), Mail("hub", "in")}, "hub");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("LEAGUE.CFG: exists already"), std::string::npos) << again.err;
  Ran pub = Admin({"league", "public"}, "den");
  ASSERT_EQ(pub.status, 0) << pub.err;
  EXPECT_EQ(pub.out, denKey_ + "\n") << "the public key alone on its line";
  // The fingerprint goes to the error stream, so the output can be redirected and hold nothing but
  // the key.
  EXPECT_NE(pub.err.find("fingerprint"), std::string::npos);
  const std::string hubCfg = ReadFile("hub/LEAGUE.CFG");
  EXPECT_NE(hubCfg.find("1:100/2 " + denKey_ + " The Gamblers Den"), std::string::npos) << hubCfg;
  EXPECT_NE(ReadFile("den/LEAGUE.CFG").find(hubKey_), std::string::npos);
  // The member list, changed safely.
  const struct {
    // Status 2 is for words that are wrong in themselves, such as a 4-digit key; status 1 is for a
    // well-formed request the league's present state forbids. Each row is refused, so the member
    // list is unchanged for the removal that follows.
    std::vector<std::string> words;
    const char* dir;
    int status;
    std::string says;
  } cases[] = {
      {{"league", "add", "1:100/2", denKey_, "Again"}, "hub", 1, "1:100/2 is a member already"},
      {{"league", "add", "1:100/3", "12ab", "Short"}, "hub", 2, "a public key is 64 hex digits"},
      {{"league", "add", "1:100/1", denKey_, "Self"}, "hub", 1, "that is the hub's own address"},
      {{"league", "add", "1:100/3", denKey_, "X"}, "den", 1, "only the hub lists members"},
      {{"league", "remove", "1:100/9"}, "hub", 1, "1:100/9 is no member of the league"},
      {{"league", "key"}, "den", 2, "keys are key pairs now"},
  };
  for (const auto& c : cases) {
    Ran ran = Admin(c.words, c.dir);
    EXPECT_EQ(ran.status, c.status) << c.says;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
  }
  Ran removed = Admin({"league", "remove", "1:100/2"}, "hub");
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(ReadFile("hub/LEAGUE.CFG").find(denKey_), std::string::npos);
  ASSERT_EQ(stat("hub/LEAGUE.CFG", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "replaced, still its owner's alone";
  // Nothing of either board's secret in what the tool printed.
  for (const Ran& r : {again, pub, removed}) {
    for (const char* board : {"hub", "den"}) {
      // Sixteen digits are enough to recognise the secret, and would also catch output that showed
      // just its first part.
      EXPECT_EQ(r.out.find(SecretOf(board).substr(0, 16)), std::string::npos);
      EXPECT_EQ(r.err.find(SecretOf(board).substr(0, 16)), std::string::npos);
    }
  }
}

// A hub with no members yet has nobody to send its standings to, and says
// that rather than that their mailers were busy.
TEST_F(AdminLeague, AHubAloneSaysItHasNoMembers) {
  Ran hub = Admin({"league", "create", "TAVRO's League", "1:100/1", "Hub Central", Mail("hub", "out"), Mail("hub", "in")}, "hub");
  ASSERT_EQ(hub.status, 0) << hub.err;
  Ran sent = Admin({"league", "send"}, "hub");
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "The hub's own scores are in its table; the standings changed, and the league has no members "
                      "yet to send them to.\n");
}

// One full round: the Den's scores go to the hub, the hub's standings come back, and then both
// boards' status must reflect the exchange.
TEST_F(AdminLeague, SendTossAndStatus) {
  Join();
  Ran sent = Admin({"league", "send"}, "den");
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "This board's scores wait in " + Mail("den", "league.out") + " for the mailer to take them to 1:100/1.\n");
  // The name is the hub's net and node in hex, four digits each: for 1:100/1, net 100 is 0064 and
  // node 1 is 0001.
  EXPECT_TRUE(fs::exists("den-mail/out/00640001.flo"));
  ASSERT_EQ(Carry("den", "hub"), 1);

  Ran tossed = Admin({"--json", "league", "toss"}, "hub");
  ASSERT_EQ(tossed.status, 0) << tossed.err;
  EXPECT_EQ(tossed.out, "{\"taken\":1,\"refused\":0,\"standingsSent\":1,\"waiting\":0,\"changed\":true}\n");
  ASSERT_EQ(Carry("hub", "den"), 1);
  // A member sends no standings on, so its line ends after the bad directory, where a hub's goes
  // on to say how many members were sent to.
  tossed = Admin({"league", "toss"}, "den");
  EXPECT_EQ(tossed.out, "1 taken, 0 refused (moved to " + root_ + "/den-mail/bad)\n");
  // Nothing changed: the hub says it sent nothing.
  Ran hubSend = Admin({"league", "send"}, "hub");
  ASSERT_EQ(hubSend.status, 0) << hubSend.err;
  // Only the opening words are checked, as they are the same whether or not this send found the
  // standings changed. The second send, with nothing done in between, must find them unchanged.
  EXPECT_NE(hubSend.out.find("The hub's own scores are in its table;"), std::string::npos) << hubSend.out;
  Ran nothing = Admin({"league", "send"}, "hub");
  EXPECT_NE(nothing.out.find("the standings did not change, so nothing was sent."), std::string::npos) << nothing.out;

  Ran status = Admin({"--json", "league", "status"}, "hub");
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_TRUE(status.out.starts_with("{\"league\":\"TAVRO's League\",\"board\":\"1:100/1\",\"hub\":\"1:100/1\","
                                     "\"isHub\":true,\"publicKey\":\"" + hubKey_ + "\",\"members\":[{\"address\":\"1:100/1\","
                                     "\"name\":\"Hub Central\",\"lastPacket\":"))
      << status.out;
  // The text stops after the digit 1, so any lastPacket value beginning with 1 matches; null or 0
  // does not.
  EXPECT_NE(status.out.find("{\"address\":\"1:100/2\",\"name\":\"The Gamblers Den\",\"lastPacket\":1"), std::string::npos)
      << status.out;
  // The closing bracket right after busyFlag ties this to the last member listed.
  EXPECT_NE(status.out.find("\"silent\":false,\"busyFlag\":null}],\"spool\":["), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("\"membersBehind\":0,\"bad\":[]}"), std::string::npos) << status.out;
  Ran text = Admin({"league", "status"}, "den");
  EXPECT_NE(text.out.find("TAVRO's League: board 1:100/2 (The Gamblers Den), a member of the hub 1:100/1"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Standings of 2027-"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("taken from the hub"), std::string::npos) << text.out;
  for (const Ran& r : {sent, tossed, status, text}) {
    for (const char* board : {"hub", "den"}) EXPECT_EQ(r.out.find(SecretOf(board).substr(0, 16)), std::string::npos);
  }
}

// A busy flag is the mailer's group's to write: what it holds is text in
// the status, never a command to the sysop's terminal.
TEST_F(AdminLeague, ABusyFlagsTextIsNoCommandInTheStatus) {
  Join();
  // The flag holds the pid of this running test, followed by the terminal sequences that clear the
  // screen and set the window title.
  WriteFile("den-mail/out/00640001.bsy", std::to_string(getpid()) + " \x1b[2J\x1b]0;X\x07\n");
  Ran status = Admin({"league", "status"}, "den");
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("the mailer's busy flag is up: "), std::string::npos) << status.out;
  // Without ESC and BEL the remaining characters are plain text to a terminal, so these two bytes
  // are what must not get through.
  EXPECT_EQ(status.out.find('\x1b'), std::string::npos) << status.out;
  EXPECT_EQ(status.out.find('\x07'), std::string::npos) << status.out;
}

// The mailer's flag up: the send keeps the packet back and says so, and
// the status shows the flag and what waits.
TEST_F(AdminLeague, StatusShowsWhatWaitsForTheMailer) {
  Join();
  WriteFile("den-mail/out/00640001.bsy", std::to_string(getpid()) + "\n");
  Ran sent = Admin({"league", "send"}, "den");
  // A packet kept back is no failure: it stays in the spool and the send still ends with 0.
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_NE(sent.out.find("for the mailer's busy flag on 1:100/1; they go with the next send or toss."), std::string::npos)
      << sent.out;
  Ran status = Admin({"league", "status"}, "den");
  EXPECT_NE(status.out.find("the mailer's busy flag is up: " + Mail("den", "out") + "/00640001.bsy (" +
                            std::to_string(getpid()) + ")"),
            std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("waits for the mailer's busy flag to come down"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("never"), std::string::npos) << "no standings from the hub yet: " << status.out;
  Ran json = Admin({"--json", "league", "status"}, "den");
  EXPECT_NE(json.out.find("\"waiting\":true"), std::string::npos) << json.out;
  // With the flag gone, a toss that takes nothing in must still release the waiting packet; the
  // .flo file shows that it did.
  fs::remove("den-mail/out/00640001.bsy");
  Ran tossed = Admin({"league", "toss"}, "den");
  EXPECT_EQ(tossed.out, "0 taken, 0 refused (moved to " + root_ + "/den-mail/bad)\n");
  EXPECT_TRUE(fs::exists("den-mail/out/00640001.flo"));
}

TEST_F(AdminLeague, ARefusedPacketIsLoggedAndTheToolSaysSo) {
  Join();
  WriteFile("hub-mail/in/junk.vlp", "VELKO LEAGUE PACKET 2\nleague TAVRO's League\nkind scores\nfrom 1:100/2\n");
  Ran tossed = Admin({"league", "toss"}, "hub");
  // A refused packet does not fail the toss: the hub goes on, and its standings still reach the
  // Den.
  EXPECT_EQ(tossed.status, 0);
  EXPECT_EQ(tossed.out, "0 taken, 1 refused (moved to " + root_ + "/hub-mail/bad); standings sent to 1 member\n");
  EXPECT_NE(tossed.err.find("junk.vlp: line 5 ends before its to line; moved to"), std::string::npos) << tossed.err;
  const std::string log = ReadFile("hub/VELKO.LOG");
  EXPECT_NE(log.find(" velko-admin: " + root_ + "/hub-mail/in/junk.vlp: line 5 ends before its to line"), std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists("hub-mail/bad/junk.vlp"));
}

// The trace is turned on where the door's is, in line 7 of the door's
// configuration here, whoever starts the tool (systemd's unit, cron): its
// decisions go to VELKO.LOG alone, the terminal sees what it always did.
TEST_F(AdminLeague, TheDoorsTraceSettingTracesTheToolToo) {
  Join();
  ASSERT_EQ(Admin({"league", "send"}, "den").status, 0);
  ASSERT_EQ(Carry("den", "hub"), 1);
  // The empty lines hold their places: TRACE counts only as the seventh line, after the name, Sam,
  // an empty line, 2 and two more empty lines.
  WriteFile("hub/VELKO.CFG", "Hub Central\r\nSam\r\n\r\n2\r\n\r\n\r\nTRACE\r\n");
  Ran tossed = Admin({"league", "toss"}, "hub");
  ASSERT_EQ(tossed.status, 0) << tossed.err;
  EXPECT_EQ(tossed.out, "1 taken, 0 refused (moved to " + root_ + "/hub-mail/bad); standings sent to 1 member\n");
  EXPECT_EQ(tossed.err, "");
  const std::string log = ReadFile("hub/VELKO.LOG");
  for (const std::string& said : {root_ + "/hub-mail/in/scores-", std::string(": taken: the scores of 1:100/2 for "),
                                  std::string(": placed for 1:100/2 in "),
                                  std::string("trace: the toss: 1 taken, 0 refused, standings placed for 1 member, 0 kept back by busy flags")}) {
    EXPECT_NE(log.find(said), std::string::npos) << said << " in " << log;
  }
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // Every line must be a trace line, so an ordinary toss that refuses nothing adds nothing else
    // to the log.
    EXPECT_NE(line.find(" velko-admin: trace: "), std::string::npos) << line;
    EXPECT_EQ(line.find(SecretOf("hub").substr(0, 16)), std::string::npos) << line;
  }
  // Without it, a toss writes no line.
  fs::remove("hub/VELKO.LOG");
  WriteFile("hub/VELKO.CFG", "Hub Central\r\nSam\r\n\r\n2\r\n");
  ASSERT_EQ(Admin({"league", "toss"}, "hub").status, 0);
  EXPECT_FALSE(fs::exists("hub/VELKO.LOG"));
}

TEST_F(AdminLeague, NoLeagueOrABadOneIsAnError) {
  Ran none = Admin({"league", "status"}, "den");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "velko-admin: no LEAGUE.CFG here: this board plays in no league\n");
  WriteFile("den/LEAGUE.CFG", "TAVRO's League\r\n1:100/2\r\nDen\r\n1:100/1\r\n/o\r\n/i\r\n" + std::string(63, 'a') + "\r\n");
  // The mode matches what the tool gives its own LEAGUE.CFG, so the key's length is left as the
  // thing to object to.
  chmod("den/LEAGUE.CFG", 0600);
  Ran bad = Admin({"league", "send"}, "den");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("line 7: this board's secret key must be 64 hex digits"), std::string::npos) << bad.err;
  // The broken LEAGUE.CFG is still in place, yet both give 2 and not 1: the words are judged
  // before the league is looked at.
  EXPECT_EQ(Admin({"league", "dance"}, "den").status, 2);
  EXPECT_EQ(Admin({"league", "create", "too few"}, "den").status, 2);
}

}  // namespace
}  // namespace admin_test
