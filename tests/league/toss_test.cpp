// A league of three boards on files alone: scores go to the hub through
// the outbound, the hub tosses them and sends its standings back, one
// signed file for every member, and every board shows the same table.
// Whatever else lands in an inbound is refused with its reason and changes
// nothing; what a mailer's busy flag kept back goes with the next toss.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "league/data.h"
#include "league/internal/table.h"
#include "platform/storage/lock_file.h"
#include "tests/league/league_fixture.h"

namespace league_test {
namespace {

using league::Score;

std::vector<Score> DenPlayers() { return {{"CAROL", 99999.5, "12-24-2026"}, {"JOHN SMITH", 10000, "12-25-2026"}}; }
std::vector<Score> FarPlayers() { return {{"ANNA", 500, "12-20-2026"}, {"<b>&amp;", 400, "12-20-2026"}}; }

// A scores packet as a board would write it for December.
league::Packet ScoresOf(const Board& from, const Board& hub, uint64_t sequence, std::vector<Score> players) {
  return ScoresPacket(from.address, hub.address, December, sequence, std::move(players));
}

std::string ScoresName(const Board& b) {
  return "scores-" + Tag() + "-" + league::EntryName(b.address) + "-2026-12.vlp";
}
std::string StandingsName(const Board& b) { return "standings-" + Tag() + "-" + league::EntryName(b.address) + ".vlp"; }

// A process id that is nobody's: a child that has ended and been reaped.
pid_t GonePid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

TEST_F(LeagueTest, ScoresGoToTheHubAndEveryBoardGetsTheSameStandings) {
  ASSERT_EQ(Send(Hub(), {{"BOSS", 20000, "12-25-2026"}}), "") << "the hub takes its own";
  ASSERT_EQ(Send(Den(), DenPlayers()), "");
  ASSERT_EQ(Send(Far(), FarPlayers()), "");
  // Binkley-style: the hub's node in the outbound of the member's zone, or
  // of the hub's zone beside it; no busy flag left behind.
  EXPECT_EQ(Names(Den().outbound), std::vector<std::string>{"00640001.flo"});
  EXPECT_EQ(ReadFile(Den().outbound + "/00640001.flo"), "^" + Den().Spool() + "/" + ScoresName(Den()) + "\n");
  EXPECT_EQ(Names(Far().outbound + ".001"), std::vector<std::string>{"00640001.flo"});
  EXPECT_EQ(Carry(Den(), Hub()), 1);
  EXPECT_EQ(Carry(Far(), Hub()), 1);

  league::TossResult hub = Toss(Hub());
  EXPECT_EQ(hub.taken, 2) << (log_.empty() ? "" : log_[0]);
  EXPECT_EQ(hub.refused, 0);
  EXPECT_TRUE(Names(Hub().inbound).empty()) << "taken packets go";
  // One signed file, a name of it for each member's flow line.
  const std::string den = Hub().Spool() + "/" + StandingsName(Den());
  const std::string far = Hub().Spool() + "/" + StandingsName(Far());
  ASSERT_TRUE(fs::exists(den));
  ASSERT_TRUE(fs::exists(far));
  EXPECT_TRUE(fs::equivalent(den, far)) << "the same file for every member";
  EXPECT_EQ(ReadFile(Hub().outbound + "/00640002.flo"), "^" + den + "\n");
  EXPECT_EQ(Carry(Hub(), Den()), 1);
  EXPECT_EQ(Carry(Hub(), Far()), 1);
  // A call's page, looked at before the standings came and after.
  league::PageReader calls;
  league::Result<league::PageView> before = calls.Read(Enter(Den()));
  EXPECT_EQ(Toss(Den()).taken, 1);
  EXPECT_EQ(Toss(Far()).taken, 1);

  std::vector<league::Standings> seen;
  for (const Board& b : boards_) {
    league::Result<league::Standings> shown = league::ReadStandings(Enter(b));
    ASSERT_TRUE(shown.value) << b.name << ": " << shown.error;
    seen.push_back(*shown.value);
    EXPECT_TRUE(fs::exists(b.dir + "/LEAGUE.ANS")) << b.name;
    EXPECT_TRUE(fs::exists(b.dir + "/LEAGUE.HTM")) << b.name;
  }
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
  std::vector<std::string> order;
  for (const league::LeaguePlayer& p : seen[0].players) order.push_back(p.name);
  EXPECT_EQ(order, (std::vector<std::string>{"CAROL", "BOSS", "JOHN SMITH", "ANNA", "<b>&amp;"}));
  // The page reads the front of LEAGUE.DAT alone, and shows what the
  // standings hold.
  league::Result<league::PageView> front = league::ReadPage(Enter(Den()));
  ASSERT_TRUE(front.value) << front.error;
  EXPECT_EQ(*front.value, league::ViewOf(seen[1], Den().address));
  EXPECT_EQ(front.value->own->place, 1u);
  EXPECT_EQ(front.value->ownBest, "CAROL");
  league::Result<league::PageView> after = calls.Read(Enter(Den()));
  EXPECT_EQ(after.value, front.value) << "the page kept by a call sees the new LEAGUE.DAT";
  EXPECT_NE(after.value, before.value);
  EXPECT_EQ(calls.Read(Enter(Den())).value, front.value);
  // Nothing new: nothing is sent again.
  league::TossResult again = Toss(Hub());
  EXPECT_EQ(again.sent, 0);
  EXPECT_FALSE(again.changed);
  EXPECT_FALSE(fs::exists(Hub().outbound + "/00640002.flo"));
}

// A board whose mailer cannot reach the hub keeps one packet for it: each
// new one replaces the last in place, and its flow line stays one line.
TEST_F(LeagueTest, AnUnsentPacketIsReplacedNotPiledUp) {
  for (int day = 0; day < 10; ++day) {
    clock_.Advance(24 * 3600 * 1000);
    ASSERT_EQ(Send(Den(), {{"CAROL", 1000.0 + day, "12-25-2026"}}), "");
  }
  EXPECT_EQ(Names(Den().Spool()), std::vector<std::string>{ScoresName(Den())});
  EXPECT_EQ(ReadFile(Den().outbound + "/00640001.flo"), "^" + Den().Spool() + "/" + ScoresName(Den()) + "\n");
  // Back online after ten days: the hub takes the newest.
  EXPECT_EQ(Carry(Den(), Hub()), 1);
  EXPECT_EQ(Toss(Hub()).taken, 1);
  league::Result<league::Standings> shown = league::ReadStandings(Enter(Hub()));
  ASSERT_TRUE(shown.value);
  ASSERT_EQ(shown.value->players.size(), 1u);
  EXPECT_EQ(shown.value->players[0].money, 1009);
}

// The mailer's flag is up: nothing waits for it, the packet waits in the
// spool, and the next toss (or send) places it.
TEST_F(LeagueTest, ABusyFlagKeepsThePacketBackForTheNextToss) {
  const std::string busy = Den().outbound + "/00640001.bsy";
  const std::string mine = std::to_string(getpid()) + "\n";  // a live process's flag
  WriteFile(busy, mine);
  EXPECT_EQ(Send(Den(), DenPlayers()), "");
  EXPECT_FALSE(fs::exists(Den().outbound + "/00640001.flo"));
  EXPECT_EQ(ReadFile(busy), mine) << "another's flag is left alone";
  EXPECT_EQ(Names(Den().Spool()), std::vector<std::string>{"." + ScoresName(Den())});
  EXPECT_EQ(Toss(Den()).waiting, 1);
  fs::remove(busy);
  league::TossResult toss = Toss(Den());
  EXPECT_EQ(toss.waiting, 0);
  EXPECT_EQ(Names(Den().Spool()), std::vector<std::string>{ScoresName(Den())});
  EXPECT_EQ(ReadFile(Den().outbound + "/00640001.flo"), "^" + Den().Spool() + "/" + ScoresName(Den()) + "\n");
  EXPECT_FALSE(fs::exists(busy));
}

// With the sysop's trace on, a toss says each decision it made: what it
// took, another league's packet it left alone (which it does silently
// otherwise), and for whom it placed the standings or why it could not;
// none of it is an error, and no secret key is ever in it.
TEST_F(LeagueTest, TheTraceSaysWhatATossTookLeftAndPlaced) {
  tracing_ = true;
  ASSERT_EQ(Send(Den(), DenPlayers()), "");
  ASSERT_EQ(Carry(Den(), Hub()), 1);
  league::Packet other = ScoresOf(Far(), Hub(), 1000, FarPlayers());
  other.league = "Another League";
  WriteFile(Hub().inbound + "/scores-other.vlp", league::EncodePacket(other, Far().Secret()));
  // A live process's flag on Far's outbound: its standings wait.
  const std::string busy = Hub().outbound + ".002/00050007.bsy";
  fs::create_directories(Hub().outbound + ".002");
  WriteFile(busy, std::to_string(getpid()) + "\n");

  trace_.clear();
  league::TossResult toss = Toss(Hub());
  EXPECT_EQ(toss.taken, 1);
  EXPECT_EQ(toss.waiting, 1);
  EXPECT_TRUE(log_.empty()) << log_[0];
  const std::string inbound = Hub().inbound + "/";
  const std::vector<std::string> said = {
      inbound + "scores-other.vlp: a packet of another league (Another League), left for it",
      inbound + ScoresName(Den()) + ": taken: the scores of 1:100/2 for 2026-12, sequence ",
      "the standings of 2026-12 are new: signed for every member",
      StandingsName(Den()) + ": placed for 1:100/2 in " + Hub().outbound + "/00640002.flo",
      busy + ": the mailer's busy flag is up; " + StandingsName(Far()) + " waits for the next send or toss",
  };
  ASSERT_EQ(trace_.size(), said.size()) << ::testing::PrintToString(trace_);
  for (size_t i = 0; i < said.size(); ++i) EXPECT_EQ(trace_[i].substr(0, said[i].size()), said[i]) << i;
  for (const std::string& line : trace_) {
    for (const Board& b : boards_) EXPECT_EQ(line.find(b.secret), std::string::npos) << line;
  }
  EXPECT_TRUE(fs::exists(inbound + "scores-other.vlp")) << "left for its own league";

  // The send says what it wrote, for whom.
  trace_.clear();
  ASSERT_EQ(Send(Den(), DenPlayers()), "");
  ASSERT_EQ(trace_.size(), 2u) << ::testing::PrintToString(trace_);
  const std::string wrote = ScoresName(Den()) + ": this board's scores of 2026-12 (2 players), sequence ";
  EXPECT_EQ(trace_[0].substr(0, wrote.size()), wrote);
  EXPECT_NE(trace_[0].find(", for the hub 1:100/1"), std::string::npos) << trace_[0];
  EXPECT_EQ(trace_[1], ScoresName(Den()) + ": placed for 1:100/1 in " + Den().outbound + "/00640001.flo");
}

// A flag a killed process left (its process is gone, or it is older than
// any session) is taken over, with a line in the log; a live one never.
TEST_F(LeagueTest, AFlagLeftByACrashIsTakenOver) {
  const std::string busy = Den().outbound + "/00640001.bsy";
  const struct {
    const char* name;
    std::string contents;
    int64_t age;
    std::string reason;
  } cases[] = {
      {"its process is gone", std::to_string(GonePid()) + "\n", 0, "which is gone; taken over"},
      {"older than twelve hours", std::to_string(getpid()) + "\n", 13 * 3600, "older than 12 hours; taken over"},
      {"no process named, and old", "", 13 * 3600, "older than 12 hours; taken over"},
  };
  for (const auto& c : cases) {
    fs::remove(Den().outbound + "/00640001.flo");
    WriteFile(busy, c.contents);
    struct timespec times[2] = {{time(nullptr) - c.age, 0}, {time(nullptr) - c.age, 0}};
    utimensat(AT_FDCWD, busy.c_str(), times, 0);
    EXPECT_EQ(Send(Den(), DenPlayers()), "") << c.name;
    EXPECT_TRUE(fs::exists(Den().outbound + "/00640001.flo")) << c.name;
    EXPECT_FALSE(fs::exists(busy)) << c.name;
    ASSERT_EQ(log_.size(), 1u) << c.name;
    EXPECT_TRUE(log_[0].starts_with(busy + ": ")) << log_[0];
    EXPECT_NE(log_[0].find(c.reason), std::string::npos) << log_[0];
  }
}

// A member whose flag was up when the standings changed gets them at the
// next toss, though nothing changed since; the others get nothing twice.
TEST_F(LeagueTest, StandingsAMemberMissedGoWithTheNextToss) {
  ASSERT_EQ(Send(Den(), DenPlayers()), "");
  ASSERT_EQ(Carry(Den(), Hub()), 1);
  const std::string busy = Hub().outbound + "/00640002.bsy";
  WriteFile(busy, std::to_string(getpid()) + "\n");
  league::TossResult first = Toss(Hub());
  EXPECT_EQ(first.sent, 1) << "Far Away";
  EXPECT_EQ(first.waiting, 1) << "the Den";
  EXPECT_FALSE(fs::exists(Hub().outbound + "/00640002.flo"));
  EXPECT_EQ(Carry(Hub(), Far()), 1);
  fs::remove(busy);
  league::TossResult second = Toss(Hub());
  EXPECT_FALSE(second.changed);
  EXPECT_EQ(second.sent, 1);
  EXPECT_EQ(second.waiting, 0);
  EXPECT_EQ(Carry(Hub(), Den()), 1);
  EXPECT_EQ(Carry(Hub(), Far()), 0) << "Far Away has them already";
  EXPECT_EQ(Toss(Den()).taken, 1);
}

// Only names that end in the league's suffix (or binkd's renaming of one)
// are the league's: a mailer's partial file and other mail are never read.
TEST_F(LeagueTest, OnlyTheLeaguesNamesAreRead) {
  const std::string packet = league::EncodePacket(ScoresOf(Den(), Hub(), 1000, DenPlayers()), Den().Secret());
  const std::string newer = league::EncodePacket(ScoresOf(Den(), Hub(), 2000, DenPlayers()), Den().Secret());
  WriteFile(Hub().inbound + "/1a2b3c4d.dt", packet.substr(0, 200));
  WriteFile(Hub().inbound + "/1a2b3c4e.dt", packet);
  WriteFile(Hub().inbound + "/notes.vlp.txt", packet);
  WriteFile(Hub().inbound + "/0000ffff.vlpz", packet);
  WriteFile(Hub().inbound + "/0000ffff.vlp.1a", packet);
  league::TossResult r = Toss(Hub());
  EXPECT_EQ(r.taken + r.refused, 0) << (log_.empty() ? "" : log_[0]);
  EXPECT_EQ(Names(Hub().inbound),
            (std::vector<std::string>{"0000ffff.vlp.1a", "0000ffff.vlpz", "1a2b3c4d.dt", "1a2b3c4e.dt", "notes.vlp.txt"}));
  // The whole packet under its real name, and the next under binkd's
  // renaming of a name that was taken.
  WriteFile(Hub().inbound + "/" + ScoresName(Den()), packet);
  WriteFile(Hub().inbound + "/" + ScoresName(Den()) + ".1", newer);
  r = Toss(Hub());
  EXPECT_EQ(r.taken, 2) << (log_.empty() ? "" : log_[0]);
  EXPECT_EQ(r.refused, 0);
  EXPECT_EQ(league::ReadTableEntry(December, Den().address).value->sequence, 2000u);
}

TEST_F(LeagueTest, BadPacketsAreRefusedAndChangeNothing) {
  // One good packet first, so that the hub has something to keep.
  const std::string good = league::EncodePacket(ScoresOf(Den(), Hub(), 1000, DenPlayers()), Den().Secret());
  WriteFile(Hub().inbound + "/first.vlp", good);
  ASSERT_EQ(Toss(Hub()).taken, 1);
  const std::string data = ReadFile(Hub().dir + "/LEAGUE.DAT");
  const std::string entry = Hub().dir + "/LEAGUE.MON/2026-12/1-100-2-0";
  const std::string table = ReadFile(entry);
  ASSERT_FALSE(data.empty());
  ASSERT_FALSE(table.empty());

  auto signedBy = [&](const Board& by, league::Packet p) { return league::EncodePacket(p, by.Secret()); };
  std::string flipped = signedBy(Den(), ScoresOf(Den(), Hub(), 2000, DenPlayers()));
  flipped[flipped.size() / 2] ^= 0x01;
  league::Packet stranger = ScoresOf(Den(), Hub(), 2000, DenPlayers());
  stranger.from = {1, 100, 9, 0};
  league::Packet old = ScoresOf(Den(), Hub(), 2000, DenPlayers());
  old.month = *league::ParseMonth("2024-12");
  league::Packet claimsHub = ScoresOf(Den(), Hub(), 2000, DenPlayers());
  claimsHub.from = Hub().address;
  league::Packet standings = ScoresOf(Den(), Hub(), 2000, {});
  standings.kind = league::PacketKind::Standings;
  standings.from = Hub().address;
  std::string firstVersion = good;
  firstVersion.replace(firstVersion.find("PACKET 2"), 8, "PACKET 1");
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
      {"hubkey.vlp", signedBy(Hub(), ScoresOf(Den(), Hub(), 2000, DenPlayers())), "does not carry its sender's signature"},
      {"claimshub.vlp", signedBy(Den(), claimsHub), "is from 1:100/1, which is no member of the league"},
      {"standings.vlp", signedBy(Hub(), standings), "is a standings packet; the hub takes scores"},
      {"stranger.vlp", signedBy(Den(), stranger), "is from 1:100/9, which is no member of the league"},
      {"replayed.vlp", good, "has sequence 1000, not newer than 1000"},
      {"twoyears.vlp", signedBy(Den(), old), "is of 2024-12, a month the league no longer (or not yet) takes"},
      {"firstversion.vlp", firstVersion, "line 1 is of format version 1, not 2"},
      {"huge.vlp", good + std::string(10 * 1024 * 1024, 'x'), "is larger than 262144 bytes"},
      {"control.vlp", league::EncodePacket(controlPacket, Den().Secret()), "gives no money, date and name"},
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
    EXPECT_TRUE(fs::exists(fs::symlink_status(Hub().Bad() + "/" + c.name))) << c.name;
    EXPECT_EQ(ReadFile(Hub().dir + "/LEAGUE.DAT"), data) << c.name << " changed LEAGUE.DAT";
    EXPECT_EQ(ReadFile(entry), table) << c.name << " changed the Den's entry";
  }
  // The link's target was never written, nor read as a packet.
  EXPECT_EQ(ReadFile(Hub().dir + "/LEAGUE.DAT"), data);
  // Mail of other kinds in the inbound is the mailer's, not the league's.
  WriteFile(Hub().inbound + "/0001abcd.pkt", "netmail");
  EXPECT_EQ(Toss(Hub()).refused, 0);
  EXPECT_TRUE(fs::exists(Hub().inbound + "/0001abcd.pkt"));
}

// A member takes standings from its hub alone, signed with the hub's key.
TEST_F(LeagueTest, AMemberTakesOnlyItsHubsStandings) {
  league::Packet p = ScoresOf(Hub(), Hub(), 5000, {});
  p.kind = league::PacketKind::Standings;
  p.standings.month = December;
  p.standings.players = {{"EVE", Far().address, 5}};
  p.standings.boards = {{Far().address, "Far Away BBS", 1, 1, 1}};
  league::Packet fromMember = p;
  fromMember.from = Far().address;
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"member.vlp", league::EncodePacket(fromMember, Far().Secret()), "is from 2:5/7, not from the hub (1:100/1)"},
      {"memberkey.vlp", league::EncodePacket(p, Far().Secret()), "does not carry its sender's signature"},
      {"scores.vlp", league::EncodePacket(ScoresOf(Far(), Den(), 9, {}), Far().Secret()),
       "is a scores packet; members take the hub's standings"},
  };
  for (const auto& c : cases) {
    WriteFile(Den().inbound + "/" + c.name, c.bytes);
    league::TossResult r = Toss(Den());
    EXPECT_EQ(r.refused, 1) << c.name;
    ASSERT_EQ(log_.size(), 1u) << c.name;
    EXPECT_NE(log_[0].find(c.reason), std::string::npos) << log_[0];
    EXPECT_FALSE(fs::exists(Den().dir + "/LEAGUE.DAT")) << c.name;
  }
  WriteFile(Den().inbound + "/hub.vlp", league::EncodePacket(p, Hub().Secret()));
  EXPECT_EQ(Toss(Den()).taken, 1);
  WriteFile(Den().inbound + "/hub.vlp", league::EncodePacket(p, Hub().Secret()));
  league::TossResult replay = Toss(Den());
  EXPECT_EQ(replay.refused, 1);
  EXPECT_NE(log_[0].find("has sequence 5000, not newer than 5000, the last standings taken"), std::string::npos) << log_[0];
}

// The reason of a refused packet is in the log before the file is in
// bad/, so that a kill between the two never leaves it unexplained; the
// same file refused again is not kept twice, and bad/ never fills up.
TEST_F(LeagueTest, RefusedFilesAreExplainedFirstAndNeverFillBad) {
  const std::string path = Hub().inbound + "/junk.vlp";
  bool inboundWhenLogged = false;
  league::Config hub = Enter(Hub());
  WriteFile(path, "VELKO LEAGUE PACKET 2\njunk\n");
  league::Toss(hub, clock_, [&](const std::string&) { inboundWhenLogged = fs::exists(path); }, league::AdminLockWaitMs, Bulletins());
  EXPECT_TRUE(inboundWhenLogged);
  EXPECT_TRUE(fs::exists(Hub().Bad() + "/junk.vlp"));
  // The same bytes again: the inbound is emptied, bad/ keeps one copy.
  WriteFile(path, "VELKO LEAGUE PACKET 2\njunk\n");
  Toss(Hub());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(Names(Hub().Bad()), std::vector<std::string>{"junk.vlp"});
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("removed: the same file is in " + Hub().Bad() + "/junk.vlp already"), std::string::npos) << log_[0];
  // Other bytes of the same name go beside it, up to a thousand.
  for (int k = 1; k < 1000; ++k) WriteFile(Hub().Bad() + "/junk.vlp." + std::to_string(k), std::to_string(k));
  WriteFile(path, "VELKO LEAGUE PACKET 2\nmore junk\n");
  Toss(Hub());
  EXPECT_FALSE(fs::exists(path)) << "the inbound is emptied all the same";
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("holds 1000 refused files of this name"), std::string::npos) << log_[0];
  EXPECT_EQ(Names(Hub().Bad()).size(), 1000u);
}

// LEAGUE.ANS and LEAGUE.HTM that could not be written are written again
// by the next toss, though the standings did not change.
TEST_F(LeagueTest, StaleBulletinsAreWrittenAgain) {
  ASSERT_EQ(Send(Den(), DenPlayers()), "");
  ASSERT_EQ(Carry(Den(), Hub()), 1);
  fs::create_directory(Hub().dir + "/LEAGUE.HTM");  // a write that fails, as a full disk's does
  league::TossResult first = Toss(Hub());
  EXPECT_TRUE(first.changed);
  EXPECT_TRUE(std::any_of(log_.begin(), log_.end(), [](const std::string& l) { return l.find("LEAGUE.HTM") != std::string::npos; }));
  fs::remove(Hub().dir + "/LEAGUE.HTM");
  league::TossResult second = Toss(Hub());
  EXPECT_FALSE(second.changed);
  EXPECT_TRUE(fs::is_regular_file(Hub().dir + "/LEAGUE.HTM"));
  EXPECT_NE(ReadFile(Hub().dir + "/LEAGUE.HTM").find("CAROL"), std::string::npos);
}

// Another process holds the league's lock: a call's send and toss give up
// at once, saying why, and nothing is half done.
TEST_F(LeagueTest, AHeldLockKeepsNoCallWaiting) {
  Enter(Den());
  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  pid_t holder = fork();
  if (holder == 0) {
    platform::LockFile lock;
    char c = lock.Take("LEAGUE.LCK", std::chrono::milliseconds(1000)) ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    (void)!read(hold[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  league::Config den = Enter(Den());
  league::BoardMonth month;
  month.players = DenPlayers();
  league::SendResult sent = league::SendScores(den, month, clock_, Logger(), league::CallLockWaitMs);
  EXPECT_NE(sent.error.find("LEAGUE.LCK: is locked by another process"), std::string::npos) << sent.error;
  league::TossResult toss = league::Toss(den, clock_, Logger(), league::CallLockWaitMs, Bulletins());
  EXPECT_TRUE(toss.busy);
  EXPECT_FALSE(fs::exists(Den().Spool()));
  (void)!write(hold[1], "x", 1);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(Send(Den(), DenPlayers()), "");
  // Nobody outside the door's user and group can open it to lock it.
  struct stat st;
  ASSERT_EQ(stat((Den().dir + "/LEAGUE.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 007, 0u);
}

TEST_F(LeagueTest, ALeagueCfgOthersCanReadIsRefused) {
  chmod((Den().dir + "/LEAGUE.CFG").c_str(), 0644);
  ASSERT_EQ(chdir(Den().dir.c_str()), 0);
  league::Result<league::Config> m = league::LoadMembership();
  EXPECT_FALSE(m.value);
  EXPECT_NE(m.error.find("LEAGUE.CFG: can be read by others than its owner (mode 0644); chmod 600 it"),
            std::string::npos)
      << m.error;
  EXPECT_EQ(m.error.find(Den().secret.substr(0, 12)), std::string::npos);
  fs::remove(Den().dir + "/LEAGUE.CFG");
  m = league::LoadMembership();
  EXPECT_FALSE(m.value);
  EXPECT_EQ(m.error, "") << "no file: no league, nothing said";
}

}  // namespace
}  // namespace league_test
