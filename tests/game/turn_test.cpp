// The turn: the turn screen, the stops for a broke player or one out of
// turns, the exempt names, and the loop of turns.
#include "tests/game/game_fixture.h"
#include "text/text.h"

namespace game_test {
namespace {

// The script is laid down before Call plays it: a bank of 10000.75, turn 1, Tavro's bank of 12345,
// and two Enters to pass the title screens. The checks sit inside the wait because the turn screen
// has to be read while it is still up.
TEST_F(GameTest, TurnScreenShowsTheBanksTheTurnAndTheMenu) {
  Seed(10000.75, 1, 12345);
  Keys("\r\r");
  TurnDraws(2);
  AtWait([&] {
    EXPECT_EQ(Text(2, 25, 32), "\xC4\xC4\xCD\xCD TAVRO's VOLKASH! v1.30 \xCD\xCD\xC4\xC4");
    EXPECT_EQ(RowText(6), "Welcome JOHN SMITH...");
    EXPECT_EQ(Attr(6, 1), 0x0F);
    // Each color is read at the first character of its piece. "Welcome " takes 8 columns, so the
    // name starts at 9, and JOHN SMITH takes 10 more, so the dots start at 19. New wording moves
    // these columns.
    EXPECT_EQ(Attr(6, 9), 0x09);
    EXPECT_EQ(Attr(6, 19), 0x07);
    EXPECT_EQ(RowText(7), "Tavro's Bank now stands at $ 12345");
    EXPECT_EQ(Attr(7, 28), 0x0A);
    EXPECT_EQ(RowText(8), "3 WINS In A Row, Earns A Chance At It!    -    Current Wins in a Row: 0");
    EXPECT_EQ(Attr(8, 43), 0x0C);
    EXPECT_EQ(Attr(8, 48), 0x09);
    EXPECT_EQ(Attr(8, 71), 0x02);
    EXPECT_EQ(Text(16, 34, 13), " Player Info ");
    EXPECT_EQ(Attr(16, 1), 0x0F);
    EXPECT_EQ(Attr(16, 79), 0x07);
    // The fraction of the bank is not shown.
    ExpectShown({
        {17, 5, "Your Bank = $ 10000 "},
        {18, 5, "Turn # 1 of 20 "},
        {21, 10, "(Q)=Quit, (0)=Shuffle, (C)=Check Last Tavro Winner, (H)=Help! "},
        {19, 5, "Enter Amount to Gamble?  ([ENTER] = $ 10000) "},
    });
    EXPECT_EQ(Attr(17, 17), 0x02);
    EXPECT_EQ(Attr(17, 19), 0x0A);
    EXPECT_EQ(Attr(18, 5), 0x0E);
    EXPECT_EQ(Attr(18, 10), 0x0C);
    EXPECT_EQ(Attr(21, 10), 0x03);
    EXPECT_EQ(Attr(21, 11), 0x0F);
    EXPECT_EQ(Attr(19, 5), 0x0B);
    EXPECT_EQ(Attr(19, 32), 0x0C);
    // The money card is drawn along with the screen, before any pick: it is already the 2 given to
    // TurnDraws, while PickedCard is still 0.
    EXPECT_EQ(state().MoneyCard, 2);
    EXPECT_EQ(state().PickedCard, 0);
  });
  EXPECT_TRUE(Call());
}

// An empty bank stops the player even though turn 5 is within the 20. No turn is played, so the
// record must keep both its bank and its turn number.
TEST_F(GameTest, BankOfExactlyZeroIsBustedWithTurnsLeft) {
  Seed(0, 5, 10000);
  Keys("\r\r");
  AtWait([&] {
    ExpectShown({
        {1, 24, "\xC4\xC4\xCD\xCD TAVRO's VOLKASH! v1.30 \xCD\xCD\xC4\xC4"},
        {4, 24, "1"},
        {11, 36, " BUSTED! "},
        {16, 30, " \xFE QX-SOFTWARE LTD. \xFE "},
        {13, 5, "Sorry JOHN SMITH... "},
        {14, 5, "But We Got Ya! <EG> Try again tomorrow if ya have the NERVE! "},
        {21, 34, " Hit [ENTER] "},
    });
    EXPECT_EQ(Attr(1, 29), 0x0D);
    EXPECT_EQ(Attr(5, 22), 0x40);
    EXPECT_EQ(Attr(5, 37), 0x70);
    EXPECT_EQ(Attr(5, 52), 0x10);
    EXPECT_EQ(Attr(11, 36), 0x4F);
    EXPECT_EQ(Attr(13, 5), 0x4F);
  });
  EXPECT_TRUE(Call());
  EXPECT_EQ(ReadPlayers().at(0).Bank, 0);
  EXPECT_EQ(ReadPlayers().at(0).Turn, 5);
}

// The stop comes at turn 21, not 20: turn 20 is still offered, and finishing it stores 21. The
// bank goes from 500 to 499 by the one dollar lost.
TEST_F(GameTest, TurnTwentyIsTheLastOfTheDay) {
  Seed(500, 20, 10000);
  Keys("\r\r");
  TurnDraws(1);
  AtWait([&] { EXPECT_EQ(Text(18, 5, 16), "Turn # 20 of 20 "); });
  // Wager 1, then pick card 2 while the money card is 1; the last Enter leaves the result.
  Keys("1\r2\r");  // a loss ends turn 20
  AtWait([&] {
    ExpectShown({
        {11, 33, " OUT OF TURNS! "},
        {13, 5, "Sorry JOHN SMITH... "},
        {14, 5, "But Yer Outta Turns!  Try again tomorrow if ya have the NERVE!"},
    });
    EXPECT_EQ(Attr(11, 33), 0x1C);
    EXPECT_EQ(Attr(13, 5), 0x1F);
  });
  EXPECT_TRUE(Call());
  EXPECT_EQ(ReadPlayers().at(0).Turn, 21);
  EXPECT_EQ(ReadPlayers().at(0).Bank, 499);
}

TEST_F(GameTest, ExemptNamesComeFromTheSetting) {
  struct Case {
    const char* name;
    std::array<std::string, 2> setting;
    std::string player;
    bool exempt;
  } cases[] = {
      {"no setting exempts nobody", {"", ""}, "", false},
      {"line 5", {Caller, ""}, Caller, true},
      {"line 6", {"SYSOP", Caller}, Caller, true},
      {"letter case counts", {"john smith", ""}, Caller, false},
      {"blanks around the setting do not count", {"  JOHN SMITH  ", ""}, Caller, true},
      {"a prefix is not the name", {"JOHN", ""}, Caller, false},
      {"a blank setting exempts no empty name", {"   ", ""}, "", false},
  };
  for (const Case& c : cases) {
    // Both the setting and the player's name are set anew for each case, so no case leans on the
    // one before it.
    kit.info.ExemptNames = c.setting;
    files().Player.Name = Field(c.player, 23);
    EXPECT_EQ(probe.ExemptFromTurnLimit(), c.exempt) << c.name;
  }
}

// Hundreds of turns in one call: the turn loop does not grow the stack, and
// every turn and every lost dollar is on disk.
TEST_F(GameTest, ExemptPlayerPlaysPastTheLimit) {
  WriteConfig("", Caller);
  Seed(10000, 20, 10000);
  Keys("\r\r");
  // The totals below follow from this count: turn 20 + 300 = 320, bank 10000 - 300 = 9700, and
  // Tavro's bank 10000 + 300 = 10300.
  const int turns = 300;
  for (int i = 0; i < turns; ++i) {
    TurnDraws(2);
    Keys("1\r1\r");
  }
  // The turn screen after the last loss draws a card too, though the player quits there, so it
  // needs its own draws.
  TurnDraws(2);
  AtWait([&] {
    EXPECT_EQ(Text(18, 5, 17), "Turn # 320 of 20 ");
    EXPECT_EQ(Text(17, 5, 18), "Your Bank = $ 9700");
  });
  // Quitting at the wager uses up no turn, so 320 is stored as shown. The two keys after it pass
  // the closing screens.
  Keys("Q\r");
  Keys("x");
  Keys("x");
  EXPECT_TRUE(Call());
  EXPECT_EQ(ReadPlayers().at(0).Turn, 320);
  EXPECT_EQ(ReadPlayers().at(0).Bank, 9700);
  EXPECT_EQ(ReadTavroBank(), 10300);
}

TEST_F(GameTest, TwoWinsBannerReplacesTheWelcome) {
  Seed(10000, 3, 10000, "BOB JONES");
  OpenDirectly("BOB JONES");
  state().WinsInARow = 2;
  // Cleared first, so that the 3 checked below can only come from the draw made by DrawTurnScreen.
  state().MoneyCard = 0;
  rng.values = {game::ScriptedRandom::For(3, 3)};
  probe.DrawTurnScreen();
  EXPECT_TRUE(state().TwoWinsShown);
  EXPECT_EQ(state().MoneyCard, 3);
  // A visible greeting of 17 characters starts at column 32.
  EXPECT_EQ(ColumnOf(5, "Hey! BOB JONES..."), 32);
  // The greeting starts at 32, the name 5 columns on at 37, and the dots at 46, after the 9
  // characters of BOB JONES.
  EXPECT_EQ(Attr(5, 32), 0x0F);
  EXPECT_EQ(Attr(5, 37), 0x0C);
  EXPECT_EQ(Attr(5, 46), 0x07);
  // The welcome is still written, but black on black.
  EXPECT_EQ(Text(6, 1, 20), "Welcome BOB JONES...");
  for (int col = 1; col <= 39; ++col) EXPECT_EQ(Attr(6, col), 0x00) << col;
  EXPECT_EQ(Text(8, 2, 77),
            "      Current Wins in a Row: 2 !   Pick This One Right And Your There!       ");
  // The corners of a box over rows 7 to 9, columns 1 to 79; the 77 characters checked in row 8
  // fill it from side to side.
  EXPECT_EQ(Text(7, 1, 1), "\xDA");
  EXPECT_EQ(Text(9, 79, 1), "\xD9");
}

}  // namespace
}  // namespace game_test
