// A call on a board of a league: the menu names L, the page comes at L
// and after the rankings, and the call sends its scores at the end. A
// board without LEAGUE.CFG plays as it always has.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "game/screen_text.h"
#include "league/data.h"
#include "league/league.h"
#include "tests/game/game_fixture.h"
#include "tests/support/vt100_screen.h"
#include "text/text.h"

namespace game_test {
namespace {

class LeagueGameTest : public GameTest {
 protected:
  LeagueGameTest() {
    WriteLeagueCfg("TAVRO's League", "The Gamblers Den");
    league::LeagueData data;
    data.league = "TAVRO's League";
    league::Standings s;
    s.month = *league::ParseMonth("1995-06");
    s.players = {{"CAROL", {1, 100, 2, 0}, 99999.5}, {"MERLIN", {2, 5, 7, 0}, 500}};
    s.boards = {{{1, 100, 2, 0}, "The Gamblers Den", 1, 1, 1}, {{2, 5, 7, 0}, "Far Away BBS", 2, 1, 2}};
    data.standings = s;
    TempDir::Write("LEAGUE.DAT", league::EncodeData(data, {1, 100, 2, 0}));
  }

  void WriteLeagueCfg(const std::string& league, const std::string& board) {
    const std::string here = std::filesystem::current_path().string();
    std::filesystem::create_directories("mail/in");
    std::filesystem::create_directories("mail/out");
    TempDir::Write("LEAGUE.CFG", league + "\r\n1:100/2\r\n" + board + "\r\n1:100/1\r\n" + here + "/mail/out\r\n" +
                                     here + "/mail/in\r\n" + std::string(64, 'b') + "\r\n" + std::string(64, 'c') +
                                     "\r\n");
    chmod("LEAGUE.CFG", 0600);
  }
  void WriteStandings(const league::Standings& s, const std::string& league = "TAVRO's League") {
    league::LeagueData data;
    data.league = league;
    data.standings = s;
    TempDir::Write("LEAGUE.DAT", league::EncodeData(data, {1, 100, 2, 0}));
  }

  // The caller's screen as the bytes sent so far draw it.
  testing_support::Vt100Screen CallersScreen() const {
    testing_support::Vt100Screen screen;
    screen.Feed(fake.line.sent);
    return screen;
  }
};

// Every row of a page, as the caller's terminal shows it, inside the box
// from column 3 to 78 and row 2 to 23, with its corners and sides where
// the frame puts them and two blanks before each side.
void ExpectInsideTheBox(const testing_support::Vt100Screen& screen, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(screen.Row(2).substr(2, 1), "\xDA");
  EXPECT_EQ(screen.Row(2).substr(77, 1), "\xBF");
  for (int row = 3; row <= 22; ++row) {
    std::string shown = screen.Row(row);
    EXPECT_EQ(shown.substr(0, 2), "  ") << "row " << row << ": [" << shown << "]";
    EXPECT_EQ(shown.substr(2, 1), "\xB3") << "row " << row << ": [" << shown << "]";
    EXPECT_EQ(shown.substr(75, 3), "  \xB3") << "row " << row << ": [" << shown << "]";
    EXPECT_EQ(shown.substr(78), "  ") << "row " << row << ": [" << shown << "]";
  }
  std::string bottom = screen.Row(23);
  EXPECT_EQ(bottom.substr(2, 1), "\xC0") << bottom;
  EXPECT_EQ(bottom.substr(77, 1), "\xD9") << bottom;
  EXPECT_NE(bottom.find(" Hit [ENTER] "), std::string::npos) << bottom;
  EXPECT_EQ(bottom.find_first_not_of("\xC4", 3), bottom.find(" Hit [ENTER] ")) << bottom;
  EXPECT_EQ(screen.Row(24), std::string(80, ' ')) << "nothing wrapped below the box";
}

TEST(LeagueMenu, TheMenuLineKeepsItsWidth) {
  EXPECT_EQ(text::VisibleLength(game::LeagueMenuLine), text::VisibleLength(game::MenuLine));
}

TEST_F(LeagueGameTest, LShowsTheLeagueAndEnterGoesBackToTheTurn) {
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  AtWait([&] {
    EXPECT_EQ(Text(21, 10, 61), "(Q)=Quit, (0)=Shuffle, (C)=Last Winner, (L)=League, (H)=Help!");
    EXPECT_EQ(Attr(21, 11), 0x0F);  // the key letters white, as in the old line
  });
  Keys("L\r");
  AtWait([&] {
    ExpectShown({
        {2, 30, " * TAVRO's League * "},
        {3, 6, "Place  Player                  Board"},
        {3, 67, "June 1995"},
        {4, 8, "1). CAROL"},
        {4, 36, "The Gamblers Den"},
        {4, 69, "$99,999"},
        {5, 8, "2). MERLIN"},
        {5, 36, "Far Away BBS"},
        {22, 6, "This board is #1 of 2; its best player, CAROL, is in place 1."},
        {23, 34, " Hit [ENTER] "},
    });
  });
  Keys("x\r");  // only ENTER goes back
  ShuffleDraws();
  AtWait([&] {
    // The same turn: its money card was not drawn again.
    EXPECT_EQ(rng.draws, 1 + 2 * 15);
    EXPECT_EQ(RowText(6), "Welcome JOHN SMITH...");
    EXPECT_EQ(Text(17, 5, 19), "Your Bank = $ 10000");
    EXPECT_EQ(Text(19, 5, 23), "Enter Amount to Gamble?");
  });
  Keys("Q\r");
  AtWait([&] { EXPECT_NE(Row(3).find("TAVRO MONEY MONGER(S)"), std::string::npos); });
  Keys("x");
  // After the rankings, the league's page.
  AtWait([&] { EXPECT_EQ(Text(2, 30, 20), " * TAVRO's League * "); });
  Keys("x");
  Keys("x");
  EXPECT_TRUE(Call());
  // The call's scores wait in the spool, named in the hub's flow file.
  const std::string packet = "mail/league.out/scores-" + league::LeagueTag("TAVRO's League") + "-1-100-2-0-1995-06.vlp";
  EXPECT_TRUE(std::filesystem::exists(packet));
  EXPECT_NE(TempDir::Read("mail/out/00640001.flo").find(packet), std::string::npos);
  EXPECT_TRUE(fake.console.logged.empty()) << fake.console.logged.front();
}

// A LEAGUE.CFG the league cannot run on: the call plays as without one,
// and the sysop reads why.
TEST_F(LeagueGameTest, ABadLeagueCfgIsLoggedAndPlaysOn) {
  chmod("LEAGUE.CFG", 0644);
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  AtWait([&] { EXPECT_EQ(Text(21, 10, 61), "(Q)=Quit, (0)=Shuffle, (C)=Check Last Tavro Winner, (H)=Help!"); });
  Keys("Q\r");
  Keys("x");
  Keys("x");
  EXPECT_TRUE(Call());
  ASSERT_EQ(fake.console.logged.size(), 1u);
  EXPECT_NE(fake.console.logged[0].find("LEAGUE.CFG: can be read by others than its owner"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("mail/league.out"));
}

// The longest of everything the records and the league's format allow,
// as a caller sees the page at L: every row stays inside its box, and
// this board's line says where its best player stands on one line or two.
TEST_F(LeagueGameTest, ThePageFitsItsBoxForTheLongestNamesAndMoney) {
  const std::string longest23 = "ABCDEFGHIJKLMNOPQRSTUVW";  // a PLAYERS.DAT name
  const std::string board60(60, 'B');
  const std::string words60 = "The Very Long Named Bulletin Board System Of North West Isle";
  ASSERT_EQ(words60.size(), 60u);
  const league::Address self{1, 100, 2, 0};
  struct Case {
    std::string name;
    std::string best;       // this board's best player
    uint64_t boards;        // in the league
    bool lastWinner;
    double money;
    std::vector<std::string> ownLines;  // this board's line(s), from column 6
  } cases[] = {
      {"a short name on one line", "CAROL", 2, false, 99999.5,
       {"This board is #1 of 2; its best player, CAROL, is in place 1."}},
      {"an 18-letter name", "ABCDEFGHIJKLMNOPQR", 12, true, 1e15,
       {"This board is #1 of 12; its best player, ABCDEFGHIJKLMNOPQR,", "is in place 1."}},
      {"a 23-letter name, a thousand boards", longest23, 1000, true, -1e15,
       {"This board is #1 of 1000; its best player, " + longest23 + ",", "is in place 1."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    league::Standings s;
    s.month = *league::ParseMonth("1995-09");
    for (int k = 0; k < 20; ++k) {
      std::string player = k == 0 ? c.best : longest23.substr(0, 22) + static_cast<char>('a' + k);
      s.players.push_back({player, k % 2 == 0 ? self : league::Address{2, 5, static_cast<uint16_t>(k), 0},
                           k == 0 ? c.money : -1e15 + k});
    }
    s.boards.push_back({self, words60, 1, 10, 1});
    for (uint64_t b = 1; b < c.boards; ++b) {
      s.boards.push_back({{2, 5, static_cast<uint16_t>(b), 0}, board60, b + 1, 1, b + 1});
    }
    if (c.lastWinner) s.lastWinner = league::Winner{*league::ParseMonth("1995-08"), {longest23, {2, 5, 1, 0}, 1e15}};
    WriteLeagueCfg(std::string(40, 'L'), words60);
    WriteStandings(s, std::string(40, 'L'));
    fake.line.sent.clear();
    OpenDirectly();
    probe.JoinLeague();
    AtWait([&] {
      testing_support::Vt100Screen screen = CallersScreen();
      ExpectInsideTheBox(screen, "the page at L");
      int first = 23 - static_cast<int>(c.ownLines.size());
      for (size_t i = 0; i < c.ownLines.size(); ++i) {
        EXPECT_EQ(screen.Row(first + static_cast<int>(i)).substr(5, c.ownLines[i].size()), c.ownLines[i]);
      }
      if (c.lastWinner) {
        EXPECT_EQ(screen.Row(first - 1).substr(5, 12), "Last month: ");
      }
      // The table keeps the rows above: 17 players, or 16 under three lines.
      int rows = std::min(17, first - (c.lastWinner ? 1 : 0) - 4);
      EXPECT_EQ(screen.Row(3 + rows).substr(6, 4), std::to_string(rows) + ").") << screen.Row(3 + rows);
      // Money as wide as the format allows, whole, beside a board's name cut for it.
      EXPECT_EQ(screen.Row(4).find("%"), std::string::npos);
      EXPECT_NE(screen.Row(5).find("-$999,999,999,999,999"), std::string::npos) << screen.Row(5);
    });
    Keys("\r");
    EXPECT_FALSE(Step([&] { probe.ShowLeague(); }));
  }
}

// The kit's own exits end the call too: the sysop's F7 sends this board's
// scores as the caller's quit does.
TEST_F(LeagueGameTest, TheSysopsF7SendsTheScoresToo) {
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  AtWait([this] { fake.keyboard.Press(std::string{'\0', 65}); });
  EXPECT_TRUE(Call());
  const std::string packet = "mail/league.out/scores-" + league::LeagueTag("TAVRO's League") + "-1-100-2-0-1995-06.vlp";
  EXPECT_TRUE(std::filesystem::exists(packet));
  EXPECT_NE(TempDir::Read("mail/out/00640001.flo").find(packet), std::string::npos);
  EXPECT_NE(TempDir::Read("SCORES.TXT").find("JOHN SMITH"), std::string::npos);
  EXPECT_TRUE(fake.console.logged.empty()) << fake.console.logged.front();
}

// With the sysop's trace on, a call says which league it joined and what
// the toss at its start took, and at its end what it sent to whom; never
// a line of LEAGUE.CFG's secret key.
TEST_F(LeagueGameTest, ATracedCallSaysTheLeagueItJoinedAndWhatItSent) {
  TempDir::Write("VELKO.CFG", "Test BBS\r\nSam Sysop\r\n\r\n2\r\n\r\n\r\nTRACE\r\n");
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  Keys("Q\r");
  Keys("x");
  Keys("x");
  Keys("x");
  EXPECT_TRUE(Call());
  std::vector<std::string> traced;
  for (const std::string& line : fake.console.logged) {
    ASSERT_NE(line.find(" node 1: trace: "), std::string::npos) << "nothing went wrong: " << line;
    EXPECT_EQ(line.find(std::string(64, 'b')), std::string::npos) << line;
    traced.push_back(line.substr(line.find("trace: ") + 7));
  }
  const std::string packet = "scores-" + league::LeagueTag("TAVRO's League") + "-1-100-2-0-1995-06.vlp";
  const std::string here = std::filesystem::current_path().string();
  const std::vector<std::string> league = {
      "LEAGUE.CFG: the league TAVRO's League, this board 1:100/2, a member of the hub 1:100/1",
      "the toss at the start: 0 taken, 0 refused",
      "the league's scores of 1995-06: 1 player from the records, TAVRO's bank $10000",
      packet + ": this board's scores of 1995-06 (1 player), sequence ",
      packet + ": placed for 1:100/1 in " + here + "/mail/out/00640001.flo",
      "this board's scores wait in the hub's flow file for the mailer",
  };
  auto at = traced.begin();
  for (const std::string& line : league) {
    at = std::find_if(at, traced.end(), [&](const std::string& t) { return t.starts_with(line); });
    ASSERT_NE(at, traced.end()) << line << " in order, in " << ::testing::PrintToString(traced);
  }
}

// A flood of another league's packets in the inbound: each is left alone,
// and the trace of them stops at its bound, saying so.
TEST_F(LeagueGameTest, AFloodOfPacketsCannotFloodTheLog) {
  TempDir::Write("VELKO.CFG", "Test BBS\r\nSam Sysop\r\n\r\n2\r\n\r\n\r\nTRACE\r\n");
  // Another league's standings as its hub writes them: the league's name
  // is as far as this board reads.
  const std::string bytes =
      "VELKO LEAGUE PACKET 2\n"
      "league Another League\n"
      "kind standings\n"
      "from 1:100/1\n"
      "month 1995-06\n"
      "sequence 1\n"
      "written 06-15-1995 10:00:00\n"
      "lastwinner\n"
      "boards 0\n"
      "players 0\n"
      "end\n"
      "signature 463a7f94502ff026a5950f060a6179e1bff3c0d5a896e527b54c2a3afc81325f1a8e78ad7d9122a7162977dee5051a4d865d110f1249370705f1dc0d009b6701\n";
  const int flood = 1500;
  for (int i = 0; i < flood; ++i) TempDir::Write("mail/in/other" + std::to_string(i) + ".vlp", bytes);
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  AtWait([&] {
    ASSERT_EQ(fake.console.logged.size(), platform::MaxTraceLines + 1);
    EXPECT_TRUE(fake.console.logged.back().ends_with("trace: 1000 lines; the rest of this run is not traced"));
  });
  EXPECT_TRUE(Call());
  EXPECT_EQ(fake.console.logged.size(), platform::MaxTraceLines + 1);
  EXPECT_EQ(testing_support::NamesIn("mail/in").size(), static_cast<size_t>(flood)) << "all left for their league";
}

// A data file that fails only at the end of the call (NUMONTH.DAT, read
// for the league's month) is the sysop's to hear of: the end goes on, and
// the call ends as any call does.
TEST_F(LeagueGameTest, ADataFileFailingAtTheEndIsLoggedAndTheEndGoesOn) {
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  AtWait([] {
    std::filesystem::remove("NUMONTH.DAT");
    std::filesystem::create_directory("NUMONTH.DAT");
  });
  Keys("Q\r");
  Keys("x");
  Keys("x");
  EXPECT_TRUE(Call());
  ASSERT_FALSE(fake.console.logged.empty());
  const std::string& last = fake.console.logged.back();
  EXPECT_NE(last.find("NUMONTH.DAT: "), std::string::npos) << last;
  EXPECT_NE(last.find("; the end of the call goes on"), std::string::npos) << last;
  const std::string packet = "mail/league.out/scores-" + league::LeagueTag("TAVRO's League") + "-1-100-2-0-1995-06.vlp";
  EXPECT_FALSE(std::filesystem::exists(packet)) << "no scores of an unknown month";
}

// At the end of a call the league's page is wider than last month's box:
// the screen is cleared between them, so no row of the page shows beside it.
TEST_F(LeagueGameTest, LastMonthsBoxAfterThePageStandsOnACleanScreen) {
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  Keys("Q\r");
  Keys("x");  // past the rankings, to the league's page
  Keys("x");  // past the league's page, to last month's box
  AtWait([&] {
    testing_support::Vt100Screen screen = CallersScreen();
    EXPECT_NE(screen.Row(10).find("LAST MONTHS HIGH SCORER!"), std::string::npos) << screen.Row(10);
    for (int row = 1; row <= 23; ++row) {
      std::string shown = screen.Row(row);
      bool box = row >= 10 && row <= 14;
      EXPECT_EQ(box ? shown.substr(0, 7) + shown.substr(72) : shown, box ? std::string(15, ' ') : std::string(80, ' '))
          << "row " << row << ": [" << shown << "]";
    }
  });
  Keys("x");
  EXPECT_TRUE(Call());
}

}  // namespace
}  // namespace game_test
