// Wins in a row and the all-or-nothing offer.
#include "tests/game/game_fixture.h"
#include "text/text.h"

namespace game_test {
namespace {

// Three winning turns of $100 take the bank from 10000 to 10300, and the third win opens the hall
// only when the next turn begins. The keys, random draws and checks are queued in the order the
// game will use them, and Call() at the end plays them through. A queue entry out of place would
// therefore shift every later check.
TEST_F(GameTest, ThreeWinsLeadToTheHallAtTheNextTurn) {
  Seed(10000, 1, 50000);
  WinTwice();
  AtWait([&] {
    EXPECT_EQ(ColumnOf(5, "Hey! JOHN SMITH..."), 31);
    EXPECT_TRUE(state().TwoWinsShown);
  });
  Keys("100\r1");
  AtWait([&] {
    // The banner went when the card key was typed; the third win shows.
    for (int row = 5; row <= 9; ++row) EXPECT_EQ(Text(row, 1, 79), std::string(79, ' ')) << row;
    // Blank text alone would not show that the banner's colours went too, so one cell inside rows
    // 5 to 9 must be back to grey on black.
    EXPECT_EQ(Attr(7, 1), 0x07);
    EXPECT_EQ(Text(16, 36, 9), " WINNER! ");
    EXPECT_EQ(state().WinsInARow, 3);
  });
  Keys("\r");
  // The price checked below is a quarter of the bank after the third win: 10300 * 0.25 = 2575.
  HallDraws(2);
  AtWait([&] {
    ExpectShown({
        {6, 22, " WELCOME TO TAVRO'S 75/25 GAME HALL! "},
        {8, 10, "TAVRO's BANK : $ 50000"},
        {9, 10, "YOUR BANK    : $ 10300"},
        {19, 10, "A Chance Will Cost You $2575 Bucks! (25%)"},
        {20, 10, "Do You Chance Winning Tavro's Pot? (Y/n) "},
    });
  });
  // Refusing the chance still uses up the streak: the next turn shows 0 wins in a row, and
  // HallVisited stays set, which also rules out the all-or-nothing offer later.
  Keys("n");
  TurnDraws(1);
  AtWait([&] {
    EXPECT_EQ(RowText(8), "3 WINS In A Row, Earns A Chance At It!    -    Current Wins in a Row: 0");
    EXPECT_EQ(Text(18, 5, 15), "Turn # 3 of 20 ");
    EXPECT_EQ(ReadPlayers().at(0).Turn, 3);
    EXPECT_TRUE(state().HallVisited);
  });
  EXPECT_TRUE(Call());
}

// Key 9 names no card and costs half the bank: 10000 + 2 * 100 = 10200 becomes 5100. The streak
// stays at 2, so a single further win, to 5200, is enough to open the hall.
TEST_F(GameTest, KeypunchPenaltyDoesNotBreakTheStreak) {
  Seed(10000, 1, 50000);
  WinTwice();
  Keys("100\r9\r");
  TurnDraws(1);
  AtWait([&] {
    EXPECT_EQ(Text(8, 2, 31), "      Current Wins in a Row: 2 ");
    EXPECT_EQ(Text(17, 5, 18), "Your Bank = $ 5100");
  });
  Keys("100\r1\r");
  HallDraws(1);
  AtWait([&] {
    EXPECT_EQ(Text(6, 22, 37), " WELCOME TO TAVRO'S 75/25 GAME HALL! ");
    EXPECT_EQ(Text(9, 10, 21), "YOUR BANK    : $ 5200");
  });
  EXPECT_TRUE(Call());
}

TEST_F(GameTest, HelpStaysClosedOnceTwoWinsWereShown) {
  Seed(10000, 1, 50000);
  WinTwice();
  Keys("100\r2\r");  // lost: the streak is 0 again
  TurnDraws(1);
  Keys("h\r");
  ShuffleDraws();
  AtWait([&] {
    EXPECT_EQ(Text(8, 47, 25), " Current Wins in a Row: 0");
    EXPECT_EQ(Text(19, 5, 26), "Enter Amount to Gamble?  (");
    // Four turn screens took 16 draws each, one for the money card and 15 for five shuffle passes
    // of three colours. The h key adds only another shuffle, 15 draws, so the money card of the
    // turn is not drawn again.
    EXPECT_EQ(rng.draws, 4 * 16 + 15);
    EXPECT_EQ(fake.line.sent.find(" HELP ME "), std::string::npos);
  });
  EXPECT_TRUE(Call());
}

struct OfferCase {
  const char* name;
  double bank;
  int16_t turn;
  double tavro;
  bool hallVisited;
  bool offered;
};

void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

// Calls DrawTurnScreen directly on a state set by hand, so each condition of the offer can be
// tried without playing up to it.
class OfferTest : public GameTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(OfferTest, OfferOnlyAtTheLastTurnButOneAndNoRicherThanTavro) {
  const OfferCase& c = GetParam();
  OpenDirectly();
  files().Player.Bank = c.bank;
  files().Player.Turn = c.turn;
  // The bank is changed by a difference, so adding the target less the present amount leaves
  // exactly c.tavro whatever was there before.
  files().AddToTavroBank(c.tavro - files().TavroBank());
  state().HallVisited = c.hallVisited;
  fake.line.Type("n");
  EXPECT_FALSE(Step([&] { probe.DrawTurnScreen(); })) << c.name;
  EXPECT_EQ(fake.line.sent.find(" ALL or NOTHING ") != std::string::npos, c.offered) << c.name;
  // The typed n doubles as a probe: the offer's prompt consumes it, and without an offer it is
  // still waiting in the line.
  EXPECT_EQ(fake.line.input.empty(), c.offered) << c.name;
  EXPECT_EQ(Text(16, 34, 13), " Player Info ") << c.name;
  EXPECT_FALSE(state().AllOrNothing);
}

// The first case meets every condition, and the others vary from it. Equal banks still get the
// offer, while half a dollar more than TAVRO is already too rich.
INSTANTIATE_TEST_SUITE_P(
    Conditions, OfferTest,
    ::testing::Values(OfferCase{"turn 19, poorer", 8000, 19, 10000, false, true},
                      OfferCase{"turn 19, as rich", 10000, 19, 10000, false, true},
                      OfferCase{"turn 19, richer", 10000.5, 19, 10000, false, false},
                      OfferCase{"turn 18", 8000, 18, 10000, false, false},
                      OfferCase{"turn 20", 8000, 20, 10000, false, false},
                      OfferCase{"after the hall", 8000, 19, 10000, true, false}),
    [](const ::testing::TestParamInfo<OfferCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(GameTest, OfferShowsTheWholeBankAndEnterDeclines) {
  Seed(8000.5, 19, 10000);
  Keys("\r\r");
  // Only the money card is queued ahead of the offer, because it is drawn before the question is
  // asked. The shuffle draws follow once the offer is declined, and MoneyCard is still 1 then.
  rng.values.push_back(game::ScriptedRandom::For(1, 3));
  AtWait([&] {
    ExpectShown({
        {16, 32, " ALL or NOTHING "},
        {22, 36, " ROUND! "},
        {17, 3, "Tavro says... you only have one turn left after this one..."},
    });
    EXPECT_EQ(Attr(16, 32), 0x30);
    EXPECT_EQ(Attr(16, 1), 0x38);
    EXPECT_EQ(Attr(22, 79), 0x38);
    EXPECT_EQ(Attr(17, 3), 0x3F);
    EXPECT_EQ(Text(18, 3, 76),
              "Tell ya what I'm gonna do for ya!  For the REST OF YOUR REMAINING TURNS and ");
    // Column 46 is the R of REST: the text starts at column 3 and 43 characters come before it.
    EXPECT_EQ(Attr(18, 46), 0x34);
    EXPECT_EQ(Text(19, 3, 52), "$8000.5 bucks I will let ya take a stab at my bank! ");
    EXPECT_EQ(Attr(19, 3), 0x30);
    // "$8000.5" and its blank fill columns 3 to 10, so the white text starts at 11. An amount of
    // another length would move this column.
    EXPECT_EQ(Attr(19, 11), 0x3F);
    EXPECT_EQ(Text(21, 3, 40), "Do ya go for it...?  Yes or No? (Y/[N]) ");
    EXPECT_EQ(Attr(21, 3), 0x3B);
  });
  Keys("\r");
  ShuffleDraws();
  AtWait([&] {
    EXPECT_EQ(Text(16, 34, 13), " Player Info ");
    EXPECT_EQ(Text(18, 5, 16), "Turn # 19 of 20 ");
    EXPECT_FALSE(state().AllOrNothing);
    EXPECT_EQ(state().MoneyCard, 1);
  });
  EXPECT_TRUE(Call());
}

// The offer taken: every turn of the day is staked, on disk, before the
// card is picked; lost, the bank is TAVRO's, won, TAVRO's is the player's,
// and either way the day ends with him out of turns.
struct AcceptedCase {
  // Names the case in failure messages through PrintTo; the generated test name uses the index
  // instead.
  const char* name;
  double bank;
  const char* card;  // the winning card is 1
  std::vector<Shown> outcome;
  std::vector<ShownAttr> outcomeAttrs;
  double bankAfter;
  int16_t turnAfter;
  double tavroAfter;
  bool winner;       // TAVROWIN.DAT names the caller
  const char* told;  // in the call's last words
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class AcceptedOfferTest : public GameTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedOfferTest, EndsTheDay) {
  const AcceptedCase& c = GetParam();
  Seed(c.bank, 19, 10000);
  Keys("\r\r");
  rng.values.push_back(game::ScriptedRandom::For(1, 3));
  // Accepting goes straight to the hall, so no shuffle draws are queued for this turn.
  HallDraws(1);
  Keys("y");
  AtWait([&] {
    // The hall prints whole dollars, so 8000.5 is expected as 8000, although the bank on disk
    // keeps its fraction.
    EXPECT_EQ(Text(19, 10, 38), "Betting $ " + std::to_string(static_cast<int>(c.bank)) + " for a Chance at $ 10000");
    EXPECT_EQ(Text(20, 10, 19), "Select Your Card : ");
    // Turn 21 is one past the day's 20 and is already in PLAYERS.DAT while the card is still
    // unpicked, so ending the call here would not give the turns back.
    EXPECT_EQ(ReadPlayers().at(0).Turn, 21);
    EXPECT_TRUE(state().AllOrNothing);
  });
  Keys(c.card);
  AtWait([&] {
    ExpectShown(c.outcome);
    ExpectAttrs(c.outcomeAttrs);
    EXPECT_EQ(ReadPlayers().at(0).Bank, c.bankAfter);
    EXPECT_EQ(ReadPlayers().at(0).Turn, c.turnAfter);
    EXPECT_EQ(ReadTavroBank(), c.tavroAfter);
    // The whole file is compared: the name padded to 23 characters, then the date, with nothing
    // after it. A loss must leave it different from that.
    EXPECT_EQ(TempDir::Read("TAVROWIN.DAT") == Field(Caller, 23) + Today, c.winner);
  });
  Keys("\r");
  AtWait([&] { EXPECT_EQ(Text(11, 33, 15), " OUT OF TURNS! "); });
  Keys("\r");
  Keys("x");
  Keys("x");
  EXPECT_TRUE(Call());
  EXPECT_NE(fake.line.sent.find(c.told), std::string::npos);
  // The record and TAVRO's bank are read again after the call, since the closing screens must not
  // change what the hall settled.
  EXPECT_EQ(ReadPlayers().at(0).Bank, c.bankAfter);
  EXPECT_EQ(ReadPlayers().at(0).Turn, c.turnAfter);
  EXPECT_EQ(ReadTavroBank(), c.tavroAfter);
}

// Lost, 8000 moves over: TAVRO has 10000 + 8000 = 18000 and the player 0, with the turn stored as
// 20. Won, the player has 8000.5 + 10000 = 18000.5, shown as 18000, TAVRO starts again at 10000
// and the turn stays at 21.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, AcceptedOfferTest,
    ::testing::Values(
        AcceptedCase{"lost: nothing left",
                     8000,
                     "2",
                     {
                         {14, 23, " $ "},
                         {19, 10, "Sorry, Not This Time!!"},
                         {20, 10, "Now DEPOSITING Your $ 8000 Into Tavro's Bank!"},
                         {8, 10, "TAVRO's BANK : $ 18000"},
                         {9, 10, "YOUR BANK    : $ 0"},
                         {10, 10, std::string(24, ' ')},
                         {22, 33, " Hit [ENTER] "},
                     },
                     {{8, 10, 0x20}},
                     0,
                     20,
                     18000,
                     false,
                     "See You Tomorrow!"},
        AcceptedCase{"won: TAVRO's bank taken",
                     8000.5,
                     "1",
                     {
                         {19, 10, "Now Withdrawing $10000 From Tavro's Bank... :( "},
                         {20, 10, "You Win AGAIN!!!!!!"},
                         {8, 10, "RESETTING TAVRO's BANK TO: $ 10000"},
                         {9, 10, "YOUR CURRENT BANK TOTAL  : $ 18000"},
                         {10, 10, std::string(24, ' ')},
                     },
                     {{19, 10, 0x2A}},
                     18000.5,
                     21,
                     10000,
                     true,
                     " OUT OF TURNS! "}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace game_test
