// A call on a board of a league: the menu names L, the page comes at L
// and after the rankings, and the call sends its scores at the end. A
// board without LEAGUE.CFG plays as it always has.
#include <sys/stat.h>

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
    TempDir::Write("LEAGUE.DAT", league::EncodeData(data));
  }

  void WriteLeagueCfg(const std::string& league, const std::string& board) {
    const std::string here = std::filesystem::current_path().string();
    std::filesystem::create_directories("mail/in");
    std::filesystem::create_directories("mail/out");
    TempDir::Write("LEAGUE.CFG", league + "\r\n1:100/2\r\n" + board + "\r\n1:100/1\r\n" + here + "/mail/out\r\n" +
                                     here + "/mail/in\r\n" + std::string(64, 'b') + "\r\n");
    chmod("LEAGUE.CFG", 0600);
  }
  void WriteStandings(const league::Standings& s, const std::string& league = "TAVRO's League") {
    league::LeagueData data;
    data.league = league;
    data.standings = s;
    TempDir::Write("LEAGUE.DAT", league::EncodeData(data));
  }

  // The caller's screen as the bytes sent so far draw it.
  testing_support::Vt100Screen CallersScreen() const {
    testing_support::Vt100Screen screen;
    screen.Feed(fake.line.sent);
    return screen;
  }
};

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
  EXPECT_TRUE(std::filesystem::exists("LEAGUE.OUT/scores-1-100-2-0-1995-06.vlp"));
  EXPECT_NE(TempDir::Read("mail/out/00640001.flo").find("LEAGUE.OUT/scores-1-100-2-0-1995-06.vlp"), std::string::npos);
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
  EXPECT_FALSE(std::filesystem::exists("LEAGUE.OUT"));
}

// The kit's own exits end the call too: the sysop's F7 sends this board's
// scores as the caller's quit does.
TEST_F(LeagueGameTest, TheSysopsF7SendsTheScoresToo) {
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  AtWait([this] { fake.keyboard.Press(std::string{'\0', 65}); });
  EXPECT_TRUE(Call());
  EXPECT_TRUE(std::filesystem::exists("LEAGUE.OUT/scores-1-100-2-0-1995-06.vlp"));
  EXPECT_NE(TempDir::Read("mail/out/00640001.flo").find("LEAGUE.OUT/scores-1-100-2-0-1995-06.vlp"), std::string::npos);
  EXPECT_NE(TempDir::Read("SCORES.TXT").find("JOHN SMITH"), std::string::npos);
  EXPECT_TRUE(fake.console.logged.empty()) << fake.console.logged.front();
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
