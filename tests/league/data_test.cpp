// LEAGUE.DAT and the hub's tables: what is written reads back the same,
// read as strictly as a packet; the page reads the front alone; and every
// board's players are ranked alike from the tables on disk.
#include "league/data.h"

#include <gtest/gtest.h>

#include <string>

#include "league/league.h"
#include "league/internal/table.h"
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

Standings SomeStandings() {
  Standings s;
  s.month = December;
  s.players = {{"BOB", Far, 900}, {"CAROL", Den, 500.5}, {"ANNA", Far, 500}};
  s.boards = {{Far, "Far Away BBS", 1, 2, 1}, {Den, "The Gamblers Den", 2, 1, 2}};
  s.lastWinner = Winner{December - 1, {"MERLIN", Far, 7}};
  return s;
}

LeagueData SomeData() {
  LeagueData d;
  d.league = "TAVRO's League";
  d.revision = 12;
  d.bulletinsRevision = 11;
  d.standings = SomeStandings();
  d.standingsSequence = 1798235125000;
  d.standingsTaken = 1798235126;
  d.winners = {{December - 2, {"OLD", Den, 3}}, {December - 1, {"MERLIN", Far, 7}}};
  d.placed = {{Den, 1798235125000}, {Far, 1798235000000}};
  d.membersSeen = std::string(32, 'a');
  return d;
}

TEST(LeagueData, WhatIsWrittenReadsBackTheSame) {
  const LeagueData d = SomeData();
  std::string bytes = EncodeData(d, Den);
  Result<DataRead> back = DecodeData(bytes);
  ASSERT_TRUE(back.value) << back.error << "\n" << bytes;
  EXPECT_EQ(back.value->data, d);
  EXPECT_EQ(EncodeData(back.value->data, Den), bytes);
  EXPECT_TRUE(DecodeData("").value) << "an empty file is a league that has begun";
  // The page: its digest at the front, all of it within its limit.
  const size_t digest = bytes.find("\nstandings ");
  ASSERT_LT(digest, MaxPageBytes);
  Result<PageView> page = DecodePage(bytes.substr(0, digest + 1));
  ASSERT_TRUE(page.value) << page.error;
  EXPECT_EQ(*page.value, ViewOf(d.standings.value(), Den));
  EXPECT_EQ(page.value->own->place, 2u);
  EXPECT_EQ(page.value->ownBest, "CAROL");
  EXPECT_EQ(page.value->BoardName(Far), "Far Away BBS");
  // No standings yet: no page, and nothing wrong.
  LeagueData empty;
  empty.league = "L";
  Result<PageView> none = DecodePage(EncodeData(empty, Den));
  EXPECT_FALSE(none.value);
  EXPECT_EQ(none.error, "");
}

TEST(LeagueData, ADamagedFileIsRefusedWithItsLine) {
  const std::string bytes = EncodeData(SomeData(), Den);
  for (size_t cut : {bytes.size() - 1, bytes.size() / 2, size_t{10}}) {
    Result<DataRead> r = DecodeData(bytes.substr(0, cut));
    EXPECT_FALSE(r.value) << cut;
    EXPECT_TRUE(r.error.starts_with("line ")) << r.error;
  }
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = bytes;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"a line too many", bytes + "more\n", "is followed by more lines"},
      {"another version", with("DATA 2", "DATA 3"), "line 1 is of a LEAGUE.DAT version this door does not know"},
      {"a winner's board written otherwise", with("won 2026-10 3 1:100/2 OLD", "won 2026-10 3 01:100/2 OLD"),
       "gives no month, money, board and name"},
      {"a winner's name ending in a blank", with("won 2026-10 3 1:100/2 OLD", "won 2026-10 3 1:100/2 OLD "),
       "gives no month, money, board and name"},
      {"winners out of order", with("won 2026-10", "won 2026-12"), "is out of the months' order"},
      {"a key with a blank and nothing", with("\nend\n", "\nend \n"), "has a blank after its end and nothing after it"},
      {"a page of too many rows", with("shown 3", "shown 18"), "shows more players than the page has rows"},
      {"a members' stamp too short", with("members aaaa", "members aaa"), "gives no stamp of the member list"},
  };
  for (const auto& c : cases) {
    Result<DataRead> r = DecodeData(c.bytes);
    EXPECT_FALSE(r.value) << c.name;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
  }
}

// An entry's file, as strict as the packet it came in.
TEST(LeagueTable, AnEntryReadsBackAndNothingElseDoes) {
  Entry e{Den, 5, "12-25-2026 21:30:00", 1798235123, 54321.5, "  1.) OLD WINNER       $12,345",
          {{"CAROL", 99999.5, "12-24-2026"}, {"JOHN SMITH", 10000, "12-25-2026"}}};
  const std::string bytes = EncodeEntry(e);
  Result<Entry> back = DecodeEntry(bytes);
  ASSERT_TRUE(back.value) << back.error;
  EXPECT_EQ(*back.value, e);
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = bytes;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  for (const std::string& bad : {with("21:30:00", "21:3x:00"), with("entry 1:100/2", "entry 1:100/02"),
                                 with(" 5 ", " 0 "), with("JOHN SMITH", "JOHN SMITH "), bytes + "x\n",
                                 bytes.substr(0, bytes.size() - 4)}) {
    EXPECT_FALSE(DecodeEntry(bad).value) << bad;
  }
}

// LEAGUE.DAT of the league's first version: what it held is read, the
// hub's tables and its sequence with it.
TEST(LeagueData, TheFirstVersionIsReadForWhatItHeld) {
  const std::string v1 =
      "VELKO LEAGUE DATA 1\nleague TAVRO's League\nrevision 4\nsent 4\nsequence 1798235125000\n"
      "standings 2026-12 0 1798235126\nlastwinner 2026-11 7 2:5/7 MERLIN\nboards 1\n"
      "board 1:100/2 1 1 1 The Gamblers Den\nplayers 1\nplayer 500 1:100/2 CAROL\nendstandings\n"
      "months 1\nmonth 2026-12\nentries 1\nentry 1:100/2 17 1798235123 54321.5 12-25-2026 21:30:00\nwinner\n"
      "players 1\nplayer 500 12-24-2026 CAROL\nwinners 1\nwon 2026-11 7 2:5/7 MERLIN\nend\n";
  Result<DataRead> r = DecodeData(v1);
  ASSERT_TRUE(r.value) << r.error;
  EXPECT_EQ(r.value->data.revision, 4u);
  ASSERT_TRUE(r.value->data.standings);
  EXPECT_EQ(r.value->data.standings->players.size(), 1u);
  ASSERT_EQ(r.value->data.winners.size(), 1u);
  EXPECT_EQ(r.value->data.winners[0].player.name, "MERLIN");
  ASSERT_EQ(r.value->firstVersionTables.size(), 1u);
  EXPECT_EQ(r.value->firstVersionTables[0].entries[0].sequence, 17u);
  EXPECT_EQ(r.value->firstVersionSequence, 1798235125000u);
}

// The tables on disk: every member's players ranked alike, a board that
// left the league not at all, an entry that cannot be read told and left out.
class Tables : public ::testing::Test {
 protected:
  testing_support::TempDir temp_;
};

TEST_F(Tables, TheStandingsRankEveryBoardsPlayersAlike) {
  auto put = [](const Address& board, std::vector<Score> players, int month = December) {
    ASSERT_TRUE(WriteTableEntry(month, {board, 1, "12-25-2026 10:00:00", 1, 0, "", std::move(players)}, false));
  };
  put(Den, {{"CAROL", 500, "12-24-2026"}, {"ZED", 100, "12-24-2026"}});
  put(Far, {{"ANNA", 500, "12-24-2026"}, {"BOB", 900, "12-24-2026"}});
  put({1, 100, 9, 0}, {{"GONE", 99999, "12-24-2026"}});
  put(Far, {{"MERLIN", 7, "11-24-2026"}}, December - 1);
  testing_support::TempDir::Write("LEAGUE.MON/2026-12/1-100-1-0", "entry damaged\n");
  std::vector<std::string> told;
  Ranking ranked = RankedTable(December, HubConfig(), [&](const std::string& l) { told.push_back(l); });
  std::vector<LeaguePlayer> players;
  for (size_t k = 0; k < ranked.Players().size(); ++k) players.push_back(ranked.At(k));
  // Equal money: the board of the lower address first.
  std::vector<LeaguePlayer> expected = {{"BOB", Far, 900}, {"CAROL", Den, 500}, {"ANNA", Far, 500}, {"ZED", Den, 100}};
  EXPECT_EQ(players, expected) << "a board that left the league is not ranked";
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("LEAGUE.MON/2026-12/1-100-1-0: line 1 gives no board"), std::string::npos) << told[0];
  Standings s = StandingsOf(December, ranked, HubConfig(), Winner{December - 1, {"MERLIN", Far, 7}});
  ASSERT_EQ(s.boards.size(), 2u);
  EXPECT_EQ(s.boards[0], (BoardPlace{Far, "Far Away BBS", 1, 2, 1}));
  EXPECT_EQ(s.boards[1], (BoardPlace{Den, "The Gamblers Den", 2, 2, 2}));
  EXPECT_EQ(TableMonths(), (std::vector<int>{December - 1, December}));
  RemoveTableMonth(December - 1);
  EXPECT_EQ(TableMonths(), (std::vector<int>{December}));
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

namespace league {
namespace {

// The month a board's scores are of is its records' month: a call across
// a month's midnight sends the old month's players as the old month's.
TEST(LeagueMonth, TheRecordsMonthNotTodays) {
  const struct {
    const char* records;
    const char* today;
    const char* month;
  } cases[] = {
      {"12-01-2026", "12-25-2026", "2026-12"},
      {"12-01-2026", "01-01-2027", "2026-12"},  // the call began on New Year's Eve
      {"03-02-1995", "03-28-1996", "1996-03"},  // NUMONTH.DAT's year is an earlier one's
      {"", "01-01-2027", "2027-01"},
      {"x", "01-01-2027", "2027-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(MonthText(RecordsMonth(c.records, c.today)), c.month) << c.records;
}

}  // namespace
}  // namespace league
