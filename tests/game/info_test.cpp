// The help page, the hit list and the closing sequence.
#include <filesystem>

#include "tests/game/game_fixture.h"
#include "text/text.h"

namespace game_test {
namespace {

// Nothing is seeded, so the turn screen drawn after the help shows a new player's figures: 10000
// in the bank and turn 1.
TEST_F(GameTest, HelpRedrawsItsOwnTurnScreen) {
  OpenDirectly();
  AtWait([&] {
    ExpectShown({
        {6, 36, " HELP ME "},
        {22, 38, " MENU "},
        {8, 35, "\xFE OBJECT \xFE"},
        {12, 3, "and will be able to CHALLENGE his BANK ACCOUNT with just a 25/75 Odds"},
        {14, 35, "\xFE BETTING \xFE"},
        {18, 32, "\xFE TAVRO's PLACE \xFE"},
    });
    EXPECT_EQ(Attr(6, 36), 0x02);
    EXPECT_EQ(Attr(6, 1), 0x03);
    EXPECT_EQ(Attr(6, 79), 0x08);
    EXPECT_EQ(Attr(8, 35), 0x0D);
    // The odds change colour within one word: 25 at columns 62 and 63, the slash at 64, 75 from
    // 65, and Odds from 68.
    EXPECT_EQ(Attr(12, 62), 0x0A);
    EXPECT_EQ(Attr(12, 64), 0x07);
    EXPECT_EQ(Attr(12, 65), 0x0C);
    EXPECT_EQ(Attr(12, 68), 0x0F);
    EXPECT_EQ(Attr(16, 18), 0x0C);
    EXPECT_EQ(Attr(16, 27), 0x0E);
    EXPECT_EQ(Attr(17, 3), 0x0E);
    EXPECT_EQ(Attr(20, 68), 0x0C);
  });
  Keys("x");  // any key
  EXPECT_FALSE(Step([&] { probe.ShowHelp(); }));
  EXPECT_EQ(RowText(6), "Welcome Back JOHN SMITH!");
  // The name fills columns 14 to 23, so column 24 is the exclamation mark, back in white.
  EXPECT_EQ(Attr(6, 14), 0x09);
  EXPECT_EQ(Attr(6, 24), 0x0F);
  EXPECT_EQ(RowText(7), "Tavro's Bank now stands at $ 10000");
  EXPECT_EQ(RowText(8), "3 WINS In A Row, Earns A Chance At It!");
  // Help text stood on some of these rows, so the redraw has to wipe them and not just write its
  // own lines.
  for (int row = 9; row <= 15; ++row) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
  ExpectShown({
      {16, 34, " Player Info "},
      {17, 5, "Your Bank = $ 10000"},
      {18, 5, "Turn # 1 of 20"},
      {21, 10, "(Q)=Quit,"},
  });
}

// The draws are all queued before the call starts, in the order the game will use them; the keys
// and checks wait for their prompts.
TEST_F(GameTest, HelpAndHitListAtTheAmountPromptShuffleAgain) {
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(1);
  Keys("H\r");
  AtWait([&] { EXPECT_EQ(Text(6, 36, 9), " HELP ME "); });
  Keys("x");
  ShuffleDraws();
  Keys("c\r");
  AtWait([&] { EXPECT_EQ(Text(10, 24, 32), " Last Person to BEAT TAVRO was: "); });
  Keys("x");
  ShuffleDraws();
  AtWait([&] {
    // One money card and three shuffles of 5 passes by 3 colours: 46 draws. A money card drawn
    // again after either page would make it more.
    EXPECT_EQ(rng.draws, 1 + 3 * 15);
    EXPECT_EQ(Text(19, 5, 26), "Enter Amount to Gamble?  (");
    EXPECT_EQ(ReadPlayers().at(0).Turn, 1);
  });
  EXPECT_TRUE(Call());
}

// A line starts at column 40 less half its length, rounded down: the 17 letters of the marker give
// 32, NEMO gives 38. The name is stored in a field of 23, which would start at 29 if its padding
// counted.
TEST_F(GameTest, HitListCentresTheLastWinner) {
  OpenDirectly();
  AtWait([&] {
    EXPECT_EQ(Text(10, 24, 32), " Last Person to BEAT TAVRO was: ");
    EXPECT_EQ(Attr(10, 24), 0x1E);
    EXPECT_EQ(Text(15, 34, 14), " * HIT LIST * ");
    // Nobody yet: the marker, and two columns right of where "on " would go.
    EXPECT_EQ(ColumnOf(12, "No Winners as of:"), 32);
    EXPECT_EQ(Attr(12, 32), 0x1C);
    EXPECT_EQ(ColumnOf(13, "06-15-1995"), 36);
    EXPECT_EQ(Attr(13, 36), 0x1B);
    EXPECT_EQ(ColumnOf(13, "on"), 0);
  });
  Keys("x");
  AtWait([&] {
    EXPECT_EQ(ColumnOf(12, "NEMO"), 38);
    EXPECT_EQ(ColumnOf(13, "on 05-14-1995"), 34);
    EXPECT_EQ(Attr(13, 34), 0x1C);
    EXPECT_EQ(Attr(13, 37), 0x1B);
  });
  Keys("x");
  EXPECT_FALSE(Step([&] { probe.ShowHitList(); }));
  // The script runs on from one Step to the next, so the second check queued above meets this
  // winner.
  files().Winner = {Field("NEMO", 23), "05-14-1995"};
  EXPECT_FALSE(Step([&] { probe.ShowHitList(); }));
  for (int row = 10; row <= 15; ++row) {
    EXPECT_EQ(Text(row, 2, 77), std::string(77, ' ')) << row;
    EXPECT_EQ(Attr(row, 40), 0x00) << row;
  }
}

// The first wait is the rankings page, so its checks show that the record and the scores file are
// written before the caller can hang up there. The half dollar shows that cents survive the save.
TEST_F(GameTest, EndGameSavesShowsTheRankingsAndSaysGoodbye) {
  OpenDirectly();
  kit.info.BbsName = "";
  files().Player.Bank = 1234.5;
  files().Player.Turn = 7;
  AtWait([&] {
    EXPECT_EQ(ReadPlayers().at(0).Bank, 1234.5);
    EXPECT_EQ(ReadPlayers().at(0).Turn, 7);
    EXPECT_TRUE(std::filesystem::exists("SCORES.TXT"));
  });
  Keys("x");
  Keys("x");
  EXPECT_TRUE(Step([&] { probe.EndGame(); }));
  // The goodbye is wiped before the program ends, as the blank rows below require, so its texts
  // and places are read from the bytes sent.
  const std::string& sent = fake.line.sent;
  EXPECT_NE(sent.find(" \xFE QX-Software Ltd. \xFE "), std::string::npos);
  EXPECT_NE(sent.find(" TAVRO's VOLKASH! v1.30 "), std::string::npos);
  EXPECT_NE(sent.find("\x1b[6;27HTavro "), std::string::npos);
  EXPECT_NE(sent.find("\x1b[10;32HSee You Tomorrow!"), std::string::npos);
  // An empty board name: the line and one blank, from column 29.
  EXPECT_NE(sent.find("\x1b[15;29HNow Returning You To:"), std::string::npos);
  EXPECT_EQ(fake.clock.sleptMs, 2000);
  EXPECT_TRUE(fake.line.input.empty());
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
  EXPECT_EQ(ReadPlayers().at(0).Bank, 1234.5);
}

}  // namespace
}  // namespace game_test
