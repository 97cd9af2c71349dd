// A league of three boards on files alone: scores go to the hub through
// the outbound, the hub tosses them and sends its standings back, and
// every board shows the same table. Whatever else lands in an inbound is
// refused with its reason and changes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "league/bulletins.h"
#include "league/data.h"
#include "tests/league/league_fixture.h"

namespace league_test {
namespace {

using league::Score;

std::vector<Score> DenPlayers() { return {{"CAROL", 99999.5, "12-24-2026"}, {"JOHN SMITH", 10000, "12-25-2026"}}; }
std::vector<Score> FarPlayers() { return {{"ANNA", 500, "12-20-2026"}, {"<b>&amp;", 400, "12-20-2026"}}; }

league::Key KeyOf(const Board& b) { return *league::ParseKey(b.key); }

// A scores packet as a board would write it for December.
league::Packet ScoresOf(const Board& from, const Board& hub, uint64_t sequence, std::vector<Score> players) {
  return ScoresPacket(from.address, hub.address, December, sequence, std::move(players));
}

TEST_F(LeagueTest, ScoresGoToTheHubAndEveryBoardGetsTheSameStandings) {
  ASSERT_EQ(Send(Den(), DenPlayers()), "");
  ASSERT_EQ(Send(Far(), FarPlayers()), "");
  ASSERT_EQ(Send(Hub(), {{"BOSS", 20000, "12-25-2026"}}), "") << "the hub takes its own";
  // Binkley-style: the hub's node in the outbound of the member's zone, or
  // of the hub's zone beside it; no busy flag left behind.
  EXPECT_EQ(Names(Den().outbound), std::vector<std::string>{"00640001.flo"});
  EXPECT_EQ(ReadFile(Den().outbound + "/00640001.flo"),
            "^" + Den().dir + "/LEAGUE.OUT/scores-1-100-2-0-2026-12.vlp\n");
  EXPECT_EQ(Names(Far().outbound + ".001"), std::vector<std::string>{"00640001.flo"});
  EXPECT_EQ(Carry(Den(), Hub()), 1);
  EXPECT_EQ(Carry(Far(), Hub()), 1);

  league::TossResult hub = Toss(Hub());
  EXPECT_EQ(hub.taken, 2) << (log_.empty() ? "" : log_[0]);
  EXPECT_EQ(hub.refused, 0);
  EXPECT_EQ(hub.sent, 2);
  EXPECT_TRUE(Names(Hub().inbound).empty()) << "taken packets go";
  EXPECT_EQ(Carry(Hub(), Den()), 1);
  EXPECT_EQ(Carry(Hub(), Far()), 1);
  EXPECT_EQ(Toss(Den()).taken, 1);
  EXPECT_EQ(Toss(Far()).taken, 1);

  std::vector<league::Standings> seen;
  for (const Board& b : boards_) {
    league::Shown shown = league::ReadStandings(Enter(b));
    ASSERT_TRUE(shown.standings) << b.name << ": " << shown.error;
    seen.push_back(*shown.standings);
    EXPECT_TRUE(fs::exists(b.dir + "/LEAGUE.ANS")) << b.name;
    EXPECT_TRUE(fs::exists(b.dir + "/LEAGUE.HTM")) << b.name;
  }
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
  std::vector<std::string> order;
  for (const league::LeaguePlayer& p : seen[0].players) order.push_back(p.name);
  EXPECT_EQ(order, (std::vector<std::string>{"CAROL", "BOSS", "JOHN SMITH", "ANNA", "<b>&amp;"}));
  // Markup in a name is text on the web page.
  std::string page = ReadFile(Far().dir + "/LEAGUE.HTM");
  EXPECT_NE(page.find("&lt;b&gt;&amp;amp;"), std::string::npos);
  EXPECT_EQ(page.find("<b>&amp;"), std::string::npos);
}

// A board whose mailer cannot reach the hub keeps one packet for it: each
// new one replaces the last in place, and its flow line stays one line.
TEST_F(LeagueTest, AnUnsentPacketIsReplacedNotPiledUp) {
  for (int day = 0; day < 10; ++day) {
    clock_.Advance(24 * 3600 * 1000);
    ASSERT_EQ(Send(Den(), {{"CAROL", 1000.0 + day, "12-25-2026"}}), "");
  }
  EXPECT_EQ(Names(Den().dir + "/LEAGUE.OUT"), std::vector<std::string>{"scores-1-100-2-0-2026-12.vlp"});
  EXPECT_EQ(ReadFile(Den().outbound + "/00640001.flo"),
            "^" + Den().dir + "/LEAGUE.OUT/scores-1-100-2-0-2026-12.vlp\n");
  // Back online after ten days: the hub takes the newest.
  EXPECT_EQ(Carry(Den(), Hub()), 1);
  EXPECT_EQ(Toss(Hub()).taken, 1);
  league::Shown shown = league::ReadStandings(Enter(Hub()));
  ASSERT_TRUE(shown.standings);
  ASSERT_EQ(shown.standings->players.size(), 1u);
  EXPECT_EQ(shown.standings->players[0].money, 1009);
}

TEST_F(LeagueTest, ABusyMailerIsNeverWrittenUnder) {
  const std::string busy = Den().outbound + "/00640001.bsy";
  WriteFile(busy, "4242\n");
  std::string error = Send(Den(), DenPlayers());
  EXPECT_NE(error.find("the mailer is busy with 1:100/1"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(Den().outbound + "/00640001.flo"));
  EXPECT_EQ(ReadFile(busy), "4242\n") << "another's flag is left alone";
  fs::remove(busy);
  EXPECT_EQ(Send(Den(), DenPlayers()), "");
}

TEST_F(LeagueTest, BadPacketsAreRefusedAndChangeNothing) {
  // One good packet first, so that LEAGUE.DAT has something to keep.
  const std::string good = league::EncodePacket(ScoresOf(Den(), Hub(), 1000, DenPlayers()), KeyOf(Den()));
  WriteFile(Hub().inbound + "/first.vlp", good);
  ASSERT_EQ(Toss(Hub()).taken, 1);
  const std::string data = ReadFile(Hub().dir + "/LEAGUE.DAT");
  ASSERT_FALSE(data.empty());

  auto signedBy = [&](const Board& by, league::Packet p) { return league::EncodePacket(p, KeyOf(by)); };
  std::string flipped = signedBy(Den(), ScoresOf(Den(), Hub(), 2000, DenPlayers()));
  flipped[flipped.size() / 2] ^= 0x01;
  league::Packet stranger = ScoresOf(Den(), Hub(), 2000, DenPlayers());
  stranger.from = {1, 100, 9, 0};
  league::Packet old = ScoresOf(Den(), Hub(), 2000, DenPlayers());
  old.month = *league::ParseMonth("2024-12");
  // Signed by Den's own key: a member that sends control bytes.
  league::Packet controlPacket = ScoresOf(Den(), Hub(), 2000, {{"CA\x1b[2J", 5, "12-25-2026"}});
  const std::string goodNewer = signedBy(Den(), ScoresOf(Den(), Hub(), 2000, DenPlayers()));
  const struct {
    const char* name;
    std::string bytes;  // empty: made by hand below
    std::string reason;
  } cases[] = {
      {"truncated.vlp", goodNewer.substr(0, goodNewer.size() - 30), "does not end its last line"},
      {"flipped.vlp", flipped, "does not carry its sender's signature"},
      {"wrongkey.vlp", signedBy(Far(), ScoresOf(Den(), Hub(), 2000, DenPlayers())), "does not carry its sender's signature"},
      {"stranger.vlp", signedBy(Den(), stranger), "is from 1:100/9, which is no member of the league"},
      {"replayed.vlp", good, "has sequence 1000, not newer than 1000"},
      {"twoyears.vlp", signedBy(Den(), old), "is of 2024-12, a month the league no longer (or not yet) takes"},
      {"huge.vlp", good + std::string(10 * 1024 * 1024, 'x'), "is larger than 262144 bytes"},
      {"control.vlp", league::EncodePacket(controlPacket, KeyOf(Den())), "gives no money, date and name"},
      {"link.vlp", "", "is a symbolic link"},
      {"fifo.vlp", "", "is not a plain file"},
  };
  for (const auto& c : cases) {
    const std::string path = Hub().inbound + "/" + c.name;
    if (std::string(c.name) == "link.vlp") {
      ASSERT_EQ(symlink((Hub().dir + "/LEAGUE.DAT").c_str(), path.c_str()), 0);
    } else if (std::string(c.name) == "fifo.vlp") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      WriteFile(path, c.bytes);
    }
    league::TossResult r = Toss(Hub());
    EXPECT_EQ(r.taken, 0) << c.name;
    EXPECT_EQ(r.refused, 1) << c.name;
    ASSERT_EQ(log_.size(), 1u) << c.name;
    EXPECT_TRUE(log_[0].starts_with(path + ": ")) << log_[0];
    EXPECT_NE(log_[0].find(c.reason), std::string::npos) << log_[0];
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << c.name << " left in the inbound";
    EXPECT_TRUE(fs::exists(fs::symlink_status(Hub().dir + "-mail/bad/" + c.name))) << c.name;
    EXPECT_EQ(ReadFile(Hub().dir + "/LEAGUE.DAT"), data) << c.name << " changed LEAGUE.DAT";
  }
  // The link's target was never written, nor read as a packet.
  EXPECT_EQ(ReadFile(Hub().dir + "/LEAGUE.DAT"), data);
  // Mail of other kinds in the inbound is the mailer's, not the league's.
  WriteFile(Hub().inbound + "/0001abcd.pkt", "netmail");
  EXPECT_EQ(Toss(Hub()).refused, 0);
  EXPECT_TRUE(fs::exists(Hub().inbound + "/0001abcd.pkt"));
}

// Even a LEAGUE.DAT whose names hold control bytes (a file changed by
// hand) draws them as text.
TEST_F(LeagueTest, TheAnsiPageNeverCarriesControlBytesOfANameAsCommands) {
  league::Config c = Enter(Den());
  league::Standings s;
  s.month = *league::ParseMonth("2026-12");
  s.players = {{"EVE\x1b[2J\x07", Hub().address, 5}};
  s.boards = {{Hub().address, "Hub\x1b]0;X", 1, 1, 1}};
  ASSERT_EQ(league::WriteLeagueBulletins(c, s, clock_), "");
  const std::string ansi = ReadFile(Den().dir + "/LEAGUE.ANS");
  EXPECT_EQ(ansi.find("\x1b[2J\x07"), std::string::npos);
  EXPECT_EQ(ansi.find("\x1b]"), std::string::npos);
  EXPECT_NE(ansi.find("EVE?[2J?"), std::string::npos);
}

TEST_F(LeagueTest, ALeagueCfgOthersCanReadIsRefused) {
  chmod((Den().dir + "/LEAGUE.CFG").c_str(), 0644);
  ASSERT_EQ(chdir(Den().dir.c_str()), 0);
  league::Membership m = league::LoadMembership();
  EXPECT_FALSE(m.config);
  EXPECT_NE(m.error.find("LEAGUE.CFG: can be read by others than its owner (mode 0644); chmod 600 it"),
            std::string::npos)
      << m.error;
  EXPECT_EQ(m.error.find(Den().key.substr(0, 12)), std::string::npos);
  fs::remove(Den().dir + "/LEAGUE.CFG");
  m = league::LoadMembership();
  EXPECT_FALSE(m.config);
  EXPECT_EQ(m.error, "") << "no file: no league, nothing said";
}

}  // namespace
}  // namespace league_test
