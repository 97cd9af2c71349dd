// LEAGUE.DAT and the hub's tables: what is written reads back the same, a
// packet is taken only when it is newer than the last from its board for
// its month and its month is still open, and every board gets the same
// standings in the same order.
#include "league/data.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/league/league_fixture.h"

namespace league {

namespace {

using league_test::December;
// Runs the hub's tables in memory, without packets on disk. TakeScores files a board's scores
// under its month and returns an empty string, or a reason when it refuses them. Recompute then
// derives standings and winners from what was taken, so it has to come after the scores.
// EncodeData and DecodeData turn the result into file text and back. Months are plain counts, so
// December - 1 is November.
const Address Hub{1, 100, 1, 0};
const Address Den{1, 100, 2, 0};
const Address Far{2, 5, 7, 0};

Config HubConfig() {
  Config c;
  c.league = "TAVRO's League";
  // A hub is a board whose own address is the hub address; it is not repeated among the members.
  c.self = c.hub = Hub;
  c.board = "Hub Central";
  c.members = {{Den, {}, "The Gamblers Den"}, {Far, {}, "Far Away BBS"}};
  return c;
}

Packet ScoresFrom(const Address& from, uint64_t sequence, int month, std::vector<Score> players) {
  return league_test::ScoresPacket(from, Hub, month, sequence, std::move(players));
}

TEST(LeagueData, WhatIsWrittenReadsBackTheSame) {
  LeagueData d;
  d.league = "TAVRO's League";
  EXPECT_EQ(TakeScores(d, ScoresFrom(Den, 5, December, {{"CAROL", 99999.5, "12-24-2026"}}), 1766700000, December), "");
  EXPECT_EQ(TakeScores(d, ScoresFrom(Far, 9, December - 1, {{"MERLIN", 5, "11-30-2026"}}), 1766700001, December), "");
  // The hub's own scores come in by another call than a member's packet. The leading blanks of the
  // winner line must survive the round trip too.
  TakeOwnScores(d, {Hub, 3, "12-25-2026 22:00:00", 1766700002, 777, "  1.) BOSS", {{"BOSS", 12000, "12-25-2026"}}},
                December);
  Recompute(d, HubConfig(), December);
  // Set by hand to a value other than the default, so that a field lost in writing would show in
  // the comparison.
  d.lastSequence = 42;
  std::string bytes = EncodeData(d);
  DataResult back = DecodeData(bytes);
  ASSERT_TRUE(back.data) << back.error << "\n" << bytes;
  EXPECT_EQ(*back.data, d);
  // The standings are written ahead of the months, so the text up to "months " is enough to read
  // them, and the months then stay empty.
  DataResult front = DecodeStandings(bytes.substr(0, bytes.find("months ")));
  ASSERT_TRUE(front.data) << front.error;
  EXPECT_EQ(front.data->standings, d.standings);
  EXPECT_TRUE(front.data->months.empty());
  EXPECT_TRUE(DecodeData("").data) << "an empty file is a league that has begun";
}

TEST(LeagueData, ADamagedFileIsRefusedWithItsLine) {
  LeagueData d;
  d.league = "L";
  TakeScores(d, ScoresFrom(Den, 5, December, {{"CAROL", 1, "12-24-2026"}}), 1, December);
  std::string bytes = EncodeData(d);
  // One byte short, half the file, and a cut inside the first line. size_t{10} gives the braced
  // list one element type, without which the loop does not compile.
  for (size_t cut : {bytes.size() - 1, bytes.size() / 2, size_t{10}}) {
    DataResult r = DecodeData(bytes.substr(0, cut));
    EXPECT_FALSE(r.data) << cut;
    EXPECT_TRUE(r.error.starts_with("line ")) << r.error;
  }
  EXPECT_FALSE(DecodeData(bytes + "more\n").data);
  std::string otherVersion = bytes;
  // The replacement has the same length, so nothing but the version digit changes.
  otherVersion.replace(otherVersion.find("DATA 1"), 6, "DATA 2");
  EXPECT_EQ(DecodeData(otherVersion).error, "line 1 is no LEAGUE.DAT of this version");
}

// Older and replayed packets change nothing; a late packet of a closed
// month still goes into that month; two years off is refused.
TEST(LeagueData, OnlyNewerPacketsOfOpenMonthsAreTaken) {
  LeagueData d;
  ASSERT_EQ(TakeScores(d, ScoresFrom(Den, 100, December, {{"A", 1, "12-01-2026"}}), 1, December), "");
  // The whole table is compared after the refusals, so a refused packet may not leave even a
  // partial change.
  const LeagueData before = d;
  EXPECT_EQ(TakeScores(d, ScoresFrom(Den, 100, December, {{"B", 2, "12-01-2026"}}), 2, December),
            "has sequence 100, not newer than 100, the last taken from 1:100/2 for 2026-12 (replayed or old)");
  EXPECT_EQ(TakeScores(d, ScoresFrom(Den, 99, December, {{"B", 2, "12-01-2026"}}), 2, December),
            "has sequence 99, not newer than 100, the last taken from 1:100/2 for 2026-12 (replayed or old)");
  // Sequence 200 is newer than 100, so the month alone must cause this refusal and the next: 24
  // months back is 2024-12, two ahead is 2027-02.
  EXPECT_EQ(TakeScores(d, ScoresFrom(Den, 200, December - 24, {}), 2, December),
            "is of 2024-12, a month the league no longer (or not yet) takes");
  EXPECT_EQ(TakeScores(d, ScoresFrom(Den, 200, December + 2, {}), 2, December),
            "is of 2027-02, a month the league no longer (or not yet) takes");
  EXPECT_EQ(d, before);
  // November's last packet, written before December's, arrives late.
  EXPECT_EQ(TakeScores(d, ScoresFrom(Den, 50, December - 1, {{"LATE", 9, "11-30-2026"}}), 3, December), "");
  ASSERT_NE(FindEntry(d, December - 1, Den), nullptr);
  EXPECT_EQ(FindEntry(d, December, Den)->sequence, 100u);
}

TEST(LeagueData, TheStandingsRankEveryBoardsPlayersAlike) {
  LeagueData d;
  TakeScores(d, ScoresFrom(Den, 1, December, {{"CAROL", 500, "12-24-2026"}, {"ZED", 100, "12-24-2026"}}), 1, December);
  TakeScores(d, ScoresFrom(Far, 1, December, {{"ANNA", 500, "12-24-2026"}, {"BOB", 900, "12-24-2026"}}), 1, December);
  // 1:100/9 is not in HubConfig, so its 99999 must not lead the table although the packet itself
  // was taken.
  TakeScores(d, ScoresFrom({1, 100, 9, 0}, 1, December, {{"GONE", 99999, "12-24-2026"}}), 1, December);
  TakeScores(d, ScoresFrom(Far, 1, December - 1, {{"MERLIN", 7, "11-24-2026"}}), 1, December);
  Recompute(d, HubConfig(), December);
  ASSERT_TRUE(d.standings);
  const Standings& s = *d.standings;
  // Equal money: the board of the lower address first.
  std::vector<LeaguePlayer> expected = {{"BOB", Far, 900}, {"CAROL", Den, 500}, {"ANNA", Far, 500}, {"ZED", Den, 100}};
  EXPECT_EQ(s.players, expected) << "a board that left the league is not ranked";
  ASSERT_EQ(s.boards.size(), 2u);
  // Far holds places 1 and 3, Den 2 and 4. Each has two players, and the board with the best
  // player stands first.
  EXPECT_EQ(s.boards[0], (BoardPlace{Far, "Far Away BBS", 1, 2, 1}));
  EXPECT_EQ(s.boards[1], (BoardPlace{Den, "The Gamblers Den", 2, 2, 2}));
  ASSERT_TRUE(s.lastWinner);
  EXPECT_EQ(s.lastWinner->player.name, "MERLIN");
  // The revision marks a change of the tables, so computing the same month again from the same
  // scores must leave it alone.
  uint64_t revision = d.revision;
  Recompute(d, HubConfig(), December);
  EXPECT_EQ(d.revision, revision) << "nothing changed";
  // A new year: November's table closes for good, its winner stays.
  Recompute(d, HubConfig(), December + 4);
  EXPECT_TRUE(d.months.empty());
  ASSERT_EQ(d.winners.size(), 2u);
  EXPECT_EQ(d.winners[0].player.name, "MERLIN");
  EXPECT_EQ(d.winners[1].player.name, "BOB");
}

// The sequence is the clock in milliseconds, or the last one plus 1 if that is larger. A second
// call in the same second gives 1766700000001, and a clock set back still continues from the last
// number.
TEST(LeagueData, SequencesOnlyGrow) {
  EXPECT_EQ(NextSequence(0, 1766700000), 1766700000000u);
  EXPECT_EQ(NextSequence(1766700000000, 1766700000), 1766700000001u);
  EXPECT_EQ(NextSequence(1766800000000, 1766700000), 1766800000001u) << "a clock set back";
}

}  // namespace
}  // namespace league
